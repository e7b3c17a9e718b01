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

// Each pair of neighbouring headings of a table shown as a table whose texts stand closer than
// 12 px: closer, two headings read as one phrase.
const HEADING_GAP = 12;
const closeHeadings = `return [...document.querySelectorAll('.workspace-content .table-responsive:not(.datatable-cards)')]
  .filter((wrapper) => wrapper.offsetParent !== null)
  .flatMap((wrapper) => {
    const headings = [...wrapper.querySelectorAll('thead th')].map((cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      const boxes = [...range.getClientRects()].filter((box) => box.width > 0);
      return { text: cell.textContent.trim(), left: Math.min(...boxes.map((box) => box.left)), right: Math.max(...boxes.map((box) => box.right)) };
    }).filter((heading) => heading.text !== '');
    // Right to left: each heading's text ends left of the one before it.
    return headings.slice(1).map((heading, index) => ({ pair: \`«\${headings[index].text}» «\${heading.text}»\`, gap: headings[index].left - heading.right }))
      .filter((pair) => pair.gap < ${HEADING_GAP});
  }).map((pair) => \`\${pair.pair}: \${Math.round(pair.gap)} px apart\`);`;

for (const width of [1180, 1000]) {
  test(`at ${width} px every table fits its card with every column shown, its headings apart`, async () => {
    await setWidth(width);
    const faults = [];
    for (const id of SECTIONS) {
      await openSection(id);
      for (const table of await app.execute(measure)) {
        if (table.over > 0 || !table.inside) faults.push(`${id} "${table.heading}": ${table.over} px too wide`);
      }
      for (const hint of await app.execute(cutHints)) faults.push(`${id}: the code field cuts "${hint}"`);
      for (const pair of await app.execute(closeHeadings)) faults.push(`${id}: ${pair}`);
    }
    assert.deepEqual(faults, []);
    assert.equal(await app.execute('return document.documentElement.scrollWidth <= document.documentElement.clientWidth;'), true);
  });
}

// A window made narrower once a section is drawn (un-maximised, resized): its tables choose
// their layout again in place, the screen not drawn again.
test('a window narrowed after drawing, 1920 then 1180 and 1000 px, keeps every table within its card', async () => {
  const faults = [];
  for (const id of ['card-recharges', 'repairs', 'invoices', 'expenses', 'purchases', 'products']) {
    await setWidth(1920);
    await openSection(id);
    await app.execute(`document.querySelector('.workspace-content').dataset.drawnAt = '1920';`);
    for (const width of [1180, 1000]) {
      await setWidth(width);
      await app.executeAsync(`const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
      assert.equal(await app.execute(`return document.querySelector('.workspace-content').dataset.drawnAt;`), '1920', `${id} was drawn again`);
      for (const table of await app.execute(measure)) {
        if (table.over > 0 || !table.inside) faults.push(`${id} "${table.heading}" at ${width} px: ${table.over} px too wide`);
      }
    }
  }
  assert.deepEqual(faults, []);
});

// The point of sale's code row: the field and both buttons on one row from 1000 px up, the
// buttons down to their icons where their names leave the field too narrow for its hint; in the
// narrowest catalog column (900 px, beside the checkout) the field above both buttons, never one
// button on a row of its own. No button out of the form; the hint whole, but at 900 px, where
// the column is narrower than the hint.
test('the code row keeps its field and two buttons on one row from 1000 px up, the hint whole, else the two buttons together below the field', async () => {
  const rows = [];
  for (const width of [1920, 1280, 1180, 1000, 900, 760]) {
    await setWidth(width);
    await openSection('pos');
    rows.push([width, ...await app.execute(`const form = document.querySelector('[data-pos-barcode-form]');
      const box = form.getBoundingClientRect();
      const parts = [...form.querySelectorAll(':scope > :is(input, button)')].map((element) => element.getBoundingClientRect());
      const buttons = [...form.querySelectorAll('button')];
      return [new Set(parts.map((part) => Math.round(part.top))).size, Math.round(parts[1].top) === Math.round(parts[2].top),
        parts.every((part) => part.left >= box.left - 0.5 && part.right <= box.right + 0.5),
        buttons.map((button) => button.querySelector('svg').getBoundingClientRect().width > 0 ? 'icon' : button.textContent.trim()).join(' | ')];`),
    width === 900 ? [] : await app.execute(cutHints)]);
  }
  const names = 'إضافة الرمز | فتح الكاميرا';
  assert.deepEqual(rows, [
    [1920, 1, true, true, names, []], [1280, 1, true, true, names, []], [1180, 1, true, true, names, []],
    [1000, 1, true, true, 'icon | icon', []], [900, 2, true, true, 'icon | icon', []], [760, 1, true, true, 'icon | icon', []],
  ]);
  // Shown as icons, the buttons keep their names, and those names as their titles.
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('[data-pos-barcode-form] button')].map((button) => [button.textContent.trim(), button.title]);`),
    [['إضافة الرمز', 'إضافة الرمز'], ['فتح الكاميرا', 'فتح الكاميرا']]);
});

test('at 760 px every table fits or shows its rows as cards', async () => {
  await setWidth(760);
  const faults = [];
  for (const id of SECTIONS) {
    await openSection(id);
    for (const table of await app.execute(measure)) {
      if (!table.inside || (table.over > 0 && !table.cards)) faults.push(`${id} "${table.heading}": ${table.over} px hidden`);
      if (table.cards && table.over > 0) faults.push(`${id} "${table.heading}": cards ${table.over} px too wide`);
    }
    for (const pair of await app.execute(closeHeadings)) faults.push(`${id}: ${pair}`);
    for (const hint of await app.execute(cutHints)) faults.push(`${id}: the code field cuts "${hint}"`);
  }
  assert.deepEqual(faults, []);
  assert.equal(await app.execute('return document.documentElement.scrollWidth <= document.documentElement.clientWidth;'), true);
});

// The rows of the list under a heading as a person reads them: the buttons a row stacks, and the
// cells whose text takes more than one line (boxes of one line differ in top by a few px at most,
// as Latin and Arabic runs do).
const rowsRead = (heading) => `const section = [...document.querySelectorAll('.workspace-content section')]
    .find((candidate) => candidate.querySelector('h2')?.textContent.trim() === ${JSON.stringify(heading)});
  const wrapper = section.querySelector('.table-responsive');
  const spread = (tops) => (tops.length === 0 ? 0 : Math.max(...tops) - Math.min(...tops));
  const textTops = (cell) => {
    const tops = [];
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.parentElement.closest('button, select') || node.nodeValue.trim() === '') continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const box of range.getClientRects()) if (box.width > 0) tops.push(box.top);
    }
    return tops;
  };
  const rows = [...wrapper.querySelectorAll('tbody tr')];
  return {
    cards: wrapper.classList.contains('datatable-cards'),
    most: Math.max(...rows.map((row) => row.querySelectorAll('button').length)),
    faults: rows.flatMap((row) => [
      ...(spread([...row.querySelectorAll('button')].map((button) => button.getBoundingClientRect().top)) > 1 ? [\`buttons stacked: \${row.cells[0].textContent.trim()}\`] : []),
      ...[...row.cells].filter((cell) => spread(textTops(cell)) > 6).map((cell) => \`\${cell.dataset.label}: "\${cell.textContent.trim()}" wraps\`),
    ]),
  };`;

// From the default window up: the widths just past each step of the layout (1281 px, where the
// window's compact spacing used to stop) and up to the widest screens.
test('from 1180 px up the card-recharge and repair lists keep each row on one line: its dates, codes, states and buttons', async () => {
  const faults = [];
  for (const width of [1180, 1281, 1300, 1320, 1345, 1366, 1600, 1920]) {
    await setWidth(width);
    for (const [id, heading, buttons] of [['card-recharges', 'عمليات الشحن', 3], ['repairs', 'طلبات الصيانة', 3]]) {
      await openSection(id);
      const list = await app.execute(rowsRead(heading));
      assert.equal(list.cards, false, `${id} shows cards at ${width} px`);
      assert.ok(list.most >= buttons, `${id}: no row with ${buttons} buttons`);
      faults.push(...list.faults.map((fault) => `${width} px ${id}: ${fault}`));
    }
  }
  assert.deepEqual(faults, []);
});

// The point of sale's cards by row: how many heights their names take, and how far apart the
// tops of their prices and of their buttons lie.
const cardRows = `const rows = new Map();
  for (const card of document.querySelectorAll('.workspace-content .product-card')) {
    const top = Math.round(card.getBoundingClientRect().top);
    if (!rows.has(top)) rows.set(top, []);
    rows.get(top).push(card);
  }
  const spread = (cards, selector) => {
    const tops = cards.map((card) => card.querySelector(selector).getBoundingClientRect().top);
    return Math.max(...tops) - Math.min(...tops);
  };
  return [...rows.values()].filter((cards) => cards.length > 1).map((cards) => ({
    names: new Set(cards.map((card) => Math.round(card.querySelector('.product-name').getBoundingClientRect().height))).size,
    prices: spread(cards, '.product-price'),
    buttons: spread(cards, '[data-add-product]'),
  }));`;

test('the point of sale\'s cards line up their prices and «إضافة» along each row, when a name takes two lines too', async () => {
  const rows = [];
  for (const width of [1280, 1600, 1920]) {
    await setWidth(width);
    // The first opening may show the catalog from before its background sync: then once more.
    for (let tries = 0; tries < 2 && !(await app.execute(`return !!document.querySelector('.product-card');`)); tries += 1) {
      await openSection('pos');
      await app.waitFor(`!document.querySelector('[data-sync]').disabled`, 30000);
    }
    rows.push(...(await app.execute(cardRows)).map((row) => ({ width, ...row })));
  }
  assert.ok(rows.some((row) => row.names > 1), 'no row has names of one and of two lines');
  assert.deepEqual(rows.filter((row) => row.prices > 1 || row.buttons > 1), []);
});

// Whether anything covers the notes field: across the part of it that its scrolling boxes
// leave in sight, the element drawn is the field itself.
const notesClear = `const notes = document.querySelector('[data-sale-form] textarea');
  let [top, bottom] = [0, innerHeight];
  let [left, right] = [0, innerWidth];
  for (let box = notes.parentElement; box; box = box.parentElement) {
    if (!/(auto|scroll)/.test(getComputedStyle(box).overflowY)) continue;
    const clip = box.getBoundingClientRect();
    [top, bottom, left, right] = [Math.max(top, clip.top), Math.min(bottom, clip.bottom), Math.max(left, clip.left), Math.min(right, clip.right)];
  }
  const own = notes.getBoundingClientRect();
  [top, bottom, left, right] = [Math.max(top, own.top + 1), Math.min(bottom, own.bottom - 1), Math.max(left, own.left + 1), Math.min(right, own.right - 1)];
  if (top >= bottom || left >= right) return true;
  // Clear of the field's rounded corners.
  const points = [0.1, 0.5, 0.9].flatMap((across) => [0.1, 0.5, 0.9].map((down) => [left + (right - left) * across, top + (bottom - top) * down]));
  return points.every(([x, y]) => notes.contains(document.elementFromPoint(x, y)));`;

test('at 1180 x 800 with two items the notes field stands whole above the save button', async () => {
  await app.setWindowRect({ x: 0, y: 0, width: 1180, height: 800 });
  await app.waitFor('window.innerWidth === 1180 && window.innerHeight === 800');
  await openSection('pos');
  await app.execute(`
    for (const code of ['PH-NX5-128', 'CH-25W-C']) {
      document.querySelector('[data-pos-barcode]').value = code;
      document.querySelector('[data-pos-barcode-form]').requestSubmit();
    }`);
  await app.waitFor(`document.querySelectorAll('.cart-row').length === 2`);
  // Scrolled to the checkout, as the cashier sees it: its top below the top bar.
  await app.execute(`window.scrollTo(0, document.querySelector('.pos-checkout').getBoundingClientRect().top + scrollY
    - document.querySelector('.topbar').getBoundingClientRect().bottom - 18);`);
  await app.executeAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  assert.equal(await app.execute(notesClear), true, 'the save button covers the notes');
  // Reached by keys, the field shows whole above the button.
  await app.execute(`document.querySelector('[data-sale-form] [name="sale_type"]').focus();`);
  await app.press('Tab');
  await app.waitFor(`(() => {
    const box = document.activeElement.getBoundingClientRect();
    return document.activeElement.name === 'notes' && box.top >= document.querySelector('.topbar').getBoundingClientRect().bottom
      && box.bottom <= document.querySelector('[data-save-sale]').getBoundingClientRect().top;
  })()`, 5000);
  assert.equal(await app.execute(notesClear), true, 'the save button covers the focused notes');
  // The next test starts from a point of sale of its own.
  await openSection('overview');
});

test('at 1180 x 780 a six-line debt sale shows its total and save button together, and focus stops below the top bar', async () => {
  await app.setWindowRect({ x: 0, y: 0, width: 1180, height: 780 });
  await app.waitFor('window.innerWidth === 1180 && window.innerHeight === 780');
  // The first opening may show the catalog from before its background sync: then once more.
  for (let tries = 0; tries < 2 && !(await app.execute(`return !!document.querySelector('.product-card');`)); tries += 1) {
    await openSection('pos');
    await app.waitFor(`!document.querySelector('[data-sync]').disabled`, 30000);
  }
  await app.execute(`
    for (const code of ['PH-NX5-128', 'PH-NX5-256', 'PH-LM2-64', 'CH-25W-C', 'CH-CAR-2', 'CB-CC-1M']) {
      document.querySelector('[data-pos-barcode]').value = code;
      document.querySelector('[data-pos-barcode-form]').requestSubmit();
    }
    const form = document.querySelector('[data-sale-form]');
    form.elements.sale_type.value = 'debt';
    form.elements.sale_type.dispatchEvent(new Event('change', { bubbles: true }));`);
  await app.waitFor(`document.querySelectorAll('.cart-row').length === 6 && !document.querySelector('[data-due-date]').hidden`);
  const inView = (selector) => `(() => {
    const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    const bar = document.querySelector('.topbar').getBoundingClientRect().bottom;
    return box.top >= bar && box.bottom <= innerHeight;
  })()`;
  // Scrolled to the checkout, and further down the catalog while the checkout sticks.
  const start = await app.execute(`return document.querySelector('.pos-checkout').getBoundingClientRect().top + scrollY
    - document.querySelector('.topbar').getBoundingClientRect().bottom - 18;`);
  for (const scroll of [start, start + 300]) {
    await app.execute(`window.scrollTo(0, ${scroll});`);
    await app.waitFor(`${inView('[data-cart-total]')} && ${inView('[data-save-sale]')}`);
  }
  assert.ok(await app.execute(`return document.querySelector('[data-sale-form] textarea').getBoundingClientRect().height;`) >= 88);
  assert.equal(await app.execute(notesClear), true, 'the save button covers the notes');
  // Scrolled down, the last unit of a row goes: the focus moves to the code field.
  await app.execute(`window.scrollTo(0, 10000); document.querySelector('[data-cart-decrease]').click();`);
  await app.waitFor(`document.querySelectorAll('.cart-row').length === 5 && document.activeElement === document.querySelector('[data-pos-barcode]')`);
  await app.waitFor(inView('[data-pos-barcode]'));
});

test('at 800 px the support ticket panel scrolls within its height with the new-ticket form open', async () => {
  await setWidth(800);
  await openSection('support');
  await app.execute(`document.querySelector('[data-support-new]')?.click();`);
  await app.waitFor(`!!document.querySelector('.support-new-ticket:not([hidden])')`);
  const panel = await app.execute(`const panel = document.querySelector('.support-tickets');
    const send = panel.querySelector('.support-new-ticket [type="submit"]');
    send.scrollIntoView({ block: 'nearest' });
    const box = send.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return { height: panel.getBoundingClientRect().height, scrolls: panel.scrollHeight > panel.clientHeight,
      list: panel.querySelector('.support-ticket-list').getBoundingClientRect().height, reachable: send.contains(hit) };`);
  assert.ok(panel.height <= 341, `panel ${panel.height} px`);
  assert.equal(panel.scrolls, true);
  assert.ok(panel.list > 40, `list ${panel.list} px`);
  assert.equal(panel.reachable, true);
});

test('a create dialog taller than the window scrolls as one, its bar clear of the fields and of the close button\'s ring', async () => {
  await app.setWindowRect({ x: 0, y: 0, width: 1180, height: 640 });
  await app.waitFor('window.innerWidth === 1180 && window.innerHeight === 640');
  await openSection('products');
  await app.execute(`document.querySelector('.create-modal-trigger').click();`);
  await app.waitFor(`!!document.querySelector('dialog.create-dialog[open]')`);
  const dialog = await app.execute(`const dialog = document.querySelector('dialog.create-dialog[open]');
    const box = dialog.getBoundingClientRect();
    const style = getComputedStyle(dialog);
    // The overlay bar runs along the inline end (the left) inside the border.
    const barEnd = box.left + parseFloat(style.borderLeftWidth) + 12;
    const close = dialog.querySelector('.section-heading button').getBoundingClientRect();
    const scrollers = [...dialog.querySelectorAll('*')].filter((element) => ['auto', 'scroll'].includes(getComputedStyle(element).overflowY)
      && element.scrollHeight > element.clientHeight && !element.matches('textarea, select'));
    const fields = [...dialog.querySelectorAll('input, select, textarea, button')].filter((element) => element.offsetParent !== null);
    return { scrolls: dialog.scrollHeight > dialog.clientHeight, inner: scrollers.length,
      clear: fields.every((element) => element.getBoundingClientRect().left >= barEnd),
      ring: close.left - 5 >= box.left + parseFloat(style.borderLeftWidth) && close.top - 5 >= box.top + parseFloat(style.borderTopWidth) };`);
  await app.execute(`document.querySelector('dialog.create-dialog[open]').close();`);
  assert.deepEqual(dialog, { scrolls: true, inner: 0, clear: true, ring: true });
});
