// Every section against the sample server at the default window (1180 px), at 1000 px and at
// the narrowest window (760 px): each table fits its card, or at 760 px shows its rows as
// cards, so that no cell is ever out of sight behind a scroll bar.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { RelayedShop } from './sample.mjs';

const SECTIONS = ['overview', 'pos', 'invoices', 'expenses', 'card-recharges', 'repairs', 'inventory', 'products', 'catalog',
  'suppliers', 'purchases', 'attendance', 'users', 'payrolls', 'reports', 'sync', 'backups', 'support'];

// Each code field of the content whose hint is wider than the room it leaves for text.
const cutHints = `return [...document.querySelectorAll('.workspace-content .pos-barcode-form input[placeholder]')].filter((input) => {
  const style = getComputedStyle(input);
  const context = document.createElement('canvas').getContext('2d');
  context.font = \`\${style.fontWeight} \${style.fontSize} \${style.fontFamily}\`;
  const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return context.measureText(input.placeholder).width > room;
}).map((input) => input.placeholder);`;

const shop = new RelayedShop();
let app;

before(async () => {
  await shop.open();
  app = shop.app;
});

after(() => shop.close());

async function setWidth(width) {
  await app.setWindowRect({ x: 0, y: 0, width, height: 780 });
  await app.waitFor(`window.innerWidth === ${width}`);
}

async function openSection(id) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(`document.querySelector('.nav-item.active')?.dataset.section === ${JSON.stringify(id)}
    && !document.querySelector('.workspace-content .loading-inline')`, 30000);
  await app.executeAsync(`const done = arguments[arguments.length - 1];
    document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
}

// Each table wrapper of the content: its overflow, whether it is in the card view, and
// whether its cells all lie inside the workspace.
const measure = `return [...document.querySelectorAll('.workspace-content .table-responsive')]
  .filter((wrapper) => wrapper.offsetParent !== null)
  .map((wrapper) => {
    const box = wrapper.getBoundingClientRect();
    return {
      heading: wrapper.closest('section')?.querySelector('h2, h3')?.textContent.trim() ?? '',
      over: wrapper.scrollWidth - wrapper.clientWidth,
      cards: wrapper.classList.contains('datatable-cards'),
      inside: box.left >= 0 && box.right <= document.documentElement.clientWidth + 1,
    };
  });`;

for (const width of [1180, 1000]) {
  test(`at ${width} px every table fits its card with every column shown`, async () => {
    await setWidth(width);
    const faults = [];
    for (const id of SECTIONS) {
      await openSection(id);
      for (const table of await app.execute(measure)) {
        if (table.over > 0 || !table.inside) faults.push(`${id} "${table.heading}": ${table.over} px too wide`);
      }
      for (const hint of await app.execute(cutHints)) faults.push(`${id}: the code field cuts "${hint}"`);
    }
    assert.deepEqual(faults, []);
    assert.equal(await app.execute('return document.documentElement.scrollWidth <= document.documentElement.clientWidth;'), true);
  });
}

test('at 760 px every table fits or shows its rows as cards', async () => {
  await setWidth(760);
  const faults = [];
  for (const id of SECTIONS) {
    await openSection(id);
    for (const table of await app.execute(measure)) {
      if (!table.inside || (table.over > 0 && !table.cards)) faults.push(`${id} "${table.heading}": ${table.over} px hidden`);
      if (table.cards && table.over > 0) faults.push(`${id} "${table.heading}": cards ${table.over} px too wide`);
    }
    for (const hint of await app.execute(cutHints)) faults.push(`${id}: the code field cuts "${hint}"`);
  }
  assert.deepEqual(faults, []);
  assert.equal(await app.execute('return document.documentElement.scrollWidth <= document.documentElement.clientWidth;'), true);
});
