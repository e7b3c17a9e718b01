// Keyboard and screen-reader use of the built screens in the real window against the sample
// server: where the focus goes after a section opens and after the cart's buttons, the
// palette's list box and its selected entry, dialog names, and an independent checker
// (axe-core, injected into the page) over every screen.
//
// Keys are real key presses through WebDriver. The window is never resized here: under Xvfb
// without a window manager a resize takes the keyboard focus away from the window.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { SampleServer, signInOnPage } from './sample.mjs';

const AXE = readFileSync(new URL('../../ui/node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');

const server = new SampleServer();
let app;

before(async () => {
  await server.start();
  app = await startApp();
  await signInOnPage(app);
  // The screens are drawn into the same document from now on, so the checker stays loaded.
  await app.execute(`${AXE}; return typeof axe.run;`);
});

after(async () => {
  await app?.close();
  await server.stop();
});

const press = (...names) => app.press(...names);
const pressCtrlK = () => app.chord('Control', 'k');
const typeIntoFocused = (text) => app.typeIntoFocused(text);

// What has the focus: enough to tell the heading, a sidebar entry, a cart button and the body apart.
const focused = () => app.execute(`
  const e = document.activeElement;
  return {
    tag: e?.tagName ?? null,
    text: e?.textContent.trim() ?? null,
    tabIndex: e?.getAttribute('tabindex') ?? null,
    heading: e === document.querySelector('.topbar h1'),
    inSidebar: !!e?.closest('.sidebar'),
    inWorkspace: !!e?.closest('.workspace'),
    cart: e?.matches('[data-cart-increase]') ? ['+', e.getAttribute('data-cart-increase')]
      : e?.matches('[data-cart-decrease]') ? ['−', e.getAttribute('data-cart-decrease')] : null,
    codeField: !!e?.matches('[data-pos-barcode]'),
  };`);

const settled = `!!document.querySelector('.app-shell') && !document.querySelector('.loading-inline')`;

// The sections that have a screen: opening one draws its content anew at once (every screen
// draws its loading line before it waits for anything); the others do nothing.
async function openFromSidebar(id) {
  await app.execute(`
    document.querySelector('.workspace-content').setAttribute('data-previous-drawing', '');
    document.querySelector('.nav-item[data-section="${id}"]').focus();`);
  // The actions answer once the page has handled the key, so the drawing is there already.
  await press('Enter');
  const drawn = await app.execute(`return !document.querySelector('.workspace-content[data-previous-drawing]');`);
  if (drawn) await app.waitFor(settled, 20000);
  return drawn;
}

const navSections = () => app.execute(`return [...document.querySelectorAll('.nav-item')].map((item) => item.dataset.section);`);

test('after a section opens the focus is on its heading, and Tab goes on inside the screen', async () => {
  const opened = [];
  for (const id of await navSections()) {
    if (!(await openFromSidebar(id))) continue;
    opened.push(id);
    const { tag, tabIndex, heading, inSidebar } = await focused();
    assert.deepEqual({ tag, tabIndex, heading, inSidebar }, { tag: 'H1', tabIndex: '-1', heading: true, inSidebar: false }, id);
    await press('Tab');
    const next = await focused();
    assert.equal(next.inWorkspace && !next.heading, true, `${id}: Tab from the heading went to ${JSON.stringify(next)}`);
  }
  for (const id of ['overview', 'pos', 'inventory', 'sync', 'backups']) assert.ok(opened.includes(id), id);

  // From the palette: Enter on the chosen entry.
  await pressCtrlK();
  await app.waitFor(`document.querySelector('dialog.command-palette')?.open === true`);
  await typeIntoFocused('المزامنة');
  await press('Enter');
  await app.waitFor(`document.querySelector('.topbar h1').textContent === 'المزامنة' && ${settled}`, 20000);
  const shown = await focused();
  assert.equal(shown.heading, true, JSON.stringify(shown));
  assert.equal(shown.text, 'المزامنة');
});

test('the cart keeps the focus on the pressed "+" or "−" of the row, or gives it to the code field', async () => {
  assert.equal((await app.invoke('sync_pos', {})).ok, true);
  assert.equal(await openFromSidebar('pos'), true);
  await app.execute(`
    const field = document.querySelector('[data-pos-barcode]');
    for (const code of ['CH-25W-C', 'CB-CC-1M']) {
      field.value = code;
      document.querySelector('[data-pos-barcode-form]').requestSubmit();
    }`);
  const ids = await app.execute(`return [...document.querySelectorAll('[data-cart-increase]')].map((b) => b.getAttribute('data-cart-increase'));`);
  assert.equal(ids.length, 2);
  const [first, second] = ids;
  const quantities = () => app.execute(`return [...document.querySelectorAll('.cart-row .quantity-control span')].map((s) => s.textContent);`);

  await app.execute(`document.querySelector('[data-cart-increase="${first}"]').focus();`);
  // Each press goes to whatever has the focus after the previous one: the left arrow from the
  // first row's "+" reaches the second row's "−" only when the focus stayed on that "+".
  const steps = [
    { keys: ['Enter'], quantities: ['2', '1'], focus: { cart: ['+', first], codeField: false } },
    { keys: [' '], quantities: ['3', '1'], focus: { cart: ['+', first], codeField: false } },
    { keys: ['\uE012', 'Enter'], quantities: ['3'], focus: { cart: null, codeField: true } },
  ];
  for (const step of steps) {
    await press(...step.keys);
    const shown = await focused();
    assert.deepEqual({ cart: shown.cart, codeField: shown.codeField }, step.focus, JSON.stringify(step.keys));
    assert.deepEqual(await quantities(), step.quantities);
  }
  assert.equal(await app.execute(`return document.querySelectorAll('[data-cart-increase="${second}"]').length;`), 0);

  await app.execute(`document.querySelector('[data-cart-decrease="${first}"]').focus();`);
  await press('Enter');
  assert.deepEqual((await focused()).cart, ['−', first]);
  assert.deepEqual(await quantities(), ['2']);
});

test('the focus ring of the cart\'s "+" shows whole inside the scrolling cart list', async () => {
  await app.execute(`
    const field = document.querySelector('[data-pos-barcode]');
    field.value = 'CH-25W-C';
    document.querySelector('[data-pos-barcode-form]').requestSubmit();
    document.querySelector('[data-cart-increase]').focus();`);
  // A key press, so that the button's focus counts as keyboard focus and draws its ring.
  await press('Enter');
  const ring = await app.execute(`
    const button = document.activeElement;
    const style = getComputedStyle(button);
    const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
    const box = button.getBoundingClientRect();
    const cut = [];
    for (let clip = button.parentElement; clip; clip = clip.parentElement) {
      const own = getComputedStyle(clip);
      if (own.overflowX === 'visible' && own.overflowY === 'visible') continue;
      const r = clip.getBoundingClientRect();
      const left = r.left + clip.clientLeft;
      const top = r.top + clip.clientTop;
      const sides = {
        left: box.left - reach - left, right: left + clip.clientWidth - (box.right + reach),
        top: box.top - reach - top, bottom: top + clip.clientHeight - (box.bottom + reach),
      };
      for (const [side, room] of Object.entries(sides)) if (room < -0.5) cut.push([clip.className, side, room]);
    }
    return { isPlus: button.matches('[data-cart-increase]'), visible: button.matches(':focus-visible'), outline: style.outlineStyle, reach, cut };`);
  assert.equal(ring.isPlus, true);
  assert.equal(ring.visible, true);
  assert.equal(ring.outline, 'solid');
  assert.equal(ring.reach, 5);
  assert.deepEqual(ring.cut, []);
});

test('the palette names its list, points its field at the selected entry and shows the field focus', async () => {
  // The focus look of an ordinary field, to compare with.
  assert.equal(await openFromSidebar('backups'), true);
  const look = `const s = getComputedStyle(document.activeElement);
    return { border: s.borderTopColor, width: s.borderTopWidth, ring: s.boxShadow, outline: s.outlineStyle };`;
  await app.execute(`document.querySelector('.datatable-search input').focus();`);
  const fieldLook = await app.execute(look);
  assert.notEqual(fieldLook.ring, 'none');

  await pressCtrlK();
  await app.waitFor(`document.querySelector('dialog.command-palette')?.open === true`);
  assert.equal(await app.execute(`return document.activeElement.matches('.palette-search input');`), true);
  assert.deepEqual(await app.execute(look), fieldLook);
  // The entries are chosen by the arrows from the field, not by Tab.
  await press('Tab');
  assert.equal(await app.execute(`return document.activeElement.matches('.palette-item');`), false);
  await app.execute(`document.querySelector('.palette-search input').focus();`);

  const selection = () => app.execute(`
    const input = document.querySelector('.palette-search input');
    const options = [...document.querySelectorAll('#palette-list [role="option"]')];
    const target = input.getAttribute('aria-activedescendant');
    return {
      list: document.querySelector('#palette-list').getAttribute('aria-label'),
      target,
      pointsAt: options.findIndex((o) => o.id === target),
      selected: options.flatMap((o, i) => (o.getAttribute('aria-selected') === 'true' ? [i] : [])),
      ids: new Set(options.map((o) => o.id)).size === options.length && options.every((o) => o.id !== ''),
      count: options.length,
    };`);
  const start = await selection();
  assert.equal(start.list, 'الأقسام');
  assert.deepEqual([start.pointsAt, start.selected, start.ids, start.count], [0, [0], true, 18]);
  await press('ArrowDown', 'ArrowDown');
  assert.deepEqual(await selection().then((s) => [s.pointsAt, s.selected]), [2, [2]]);
  await press('ArrowUp', 'ArrowUp', 'ArrowUp');
  assert.deepEqual(await selection().then((s) => [s.pointsAt, s.selected]), [17, [17]]);

  await typeIntoFocused('zzz');
  const none = await selection();
  assert.deepEqual([none.target, none.count], [null, 0]);
  await press('Escape');
  await app.waitFor(`!document.querySelector('dialog.command-palette')`);
});

// Every rule of axe-core's WCAG 2.0/2.1 A and AA sets and its best practice. The only findings
// let through are those the look and the screens' layout prescribe, each by its exact value:
// colour pairs of the design's own palette, the two controls whose visible text is a part of
// their prescribed name, and the empty last headings of tables whose last column holds a button.
const ALLOWED_COLOURS = [
  ['#8792a9', '#fefeff'], // top-bar eyebrow on the translucent top bar
  ['#8792a9', '#ffffff'], // sync summary captions, card-view captions
  ['#8490a5', '#fbfcff'], // data-table toolbar captions
  ['#8994a9', '#ffffff'], // section heading lines
  ['#8994aa', '#ffffff'], // form captions
  ['#8a95a9', '#ffffff'], // quick actions' small lines
  ['#8b96aa', '#ffffff'], // status card labels
  ['#8590a4', '#ffffff'], // the code editor's hint
  ['#667085', '#f0f1f4'], // the support chip of a closed ticket
  ['#66738b', '#f1ebff'], // the caption of the repair's highlighted total
  ['#7650e8', '#f1ebff'], // the palette's selected entry
  ['#7650e8', '#2a2150'], // the same in the dark theme, whose accent tokens keep the light value
  ['#929caf', '#fefeff'], // the top bar's date on the translucent top bar
  ['#8994a9', '#f5f7fc'], // the reports' source line
  ['#66738b', '#f5f7fc'], // the backups' footnote
];
// The pager's buttons carry the names "الصفحة السابقة" and "الصفحة التالية" beside their short
// texts. axe checks them (and the three colours last in the list above) on the screens below
// the fold of the sidebar only once the sidebar's list is scrolled to their entry.
const ALLOWED_NAME_MISMATCH = ['.sidebar > a.brand-heading', '.topbar .palette-trigger', '.datatable-pagination > .quiet-button'];
const EMPTY_LAST_HEADING = [
  ['التاريخ', 'المورد', 'المستخدم', 'الإجمالي', 'المدفوع', 'المتبقي', 'الحالة', ''],
  ['القطعة', 'المصدر', 'الكمية', 'السعر', 'المجموع', ''],
];

// axe checks a dialog's name only when it carries the dialog role itself; a native dialog is
// checked here with axe's own name computation: its name must be its heading.
const CHECK = `
  const [scope, names, mismatch, done] = arguments;
  const root = scope ? document.querySelector(scope) : document;
  const dialogs = [...document.querySelectorAll('dialog[open]')];
  axe.setup();
  const dialogNames = dialogs.map((dialog) => {
    const heading = document.getElementById(dialog.getAttribute('aria-labelledby') ?? '');
    return {
      dialog: dialog.className,
      name: axe.commons.text.accessibleText(dialog),
      heading: heading && dialog.contains(heading) && /^H[1-6]$/.test(heading.tagName) ? heading.textContent.trim() : null,
    };
  });
  axe.teardown();
  const describe = (rule, node) => {
    const element = document.querySelector(node.target.join(' '));
    if (rule === 'color-contrast') {
      const data = node.any[0]?.data ?? {};
      return [data.fgColor, data.bgColor];
    }
    if (rule === 'label-content-name-mismatch') return mismatch.find((selector) => element?.matches(selector)) ?? node.target.join(' ');
    if (rule === 'empty-table-header') {
      const row = element?.parentElement;
      const last = row?.lastElementChild === element;
      return last ? [...row.cells].map((cell) => cell.textContent.trim()) : node.target.join(' ');
    }
    return node.target.join(' ');
  };
  axe.run(root, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
    resultTypes: ['violations'],
  }).then(
    (result) => done({
      names: dialogNames,
      found: result.violations.flatMap((v) => v.nodes.map((node) => [v.id, describe(v.id, node), node.html.slice(0, 120)])),
    }),
    (error) => done({ error: String(error) }),
  );`;

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
function allowed([rule, value]) {
  if (rule === 'color-contrast') return ALLOWED_COLOURS.some((pair) => same(pair, value));
  if (rule === 'label-content-name-mismatch') return ALLOWED_NAME_MISMATCH.includes(value);
  if (rule === 'empty-table-header') return EMPTY_LAST_HEADING.some((headings) => same(headings, value));
  return false;
}

// Findings beyond the exceptions, gathered over the whole run so that one run names them all.
const faults = [];

async function check(what, scope = null) {
  const found = await app.executeAsync(CHECK, [scope, null, ALLOWED_NAME_MISMATCH]);
  assert.equal(found.error, undefined, `${what}: ${found.error}`);
  for (const finding of found.found) if (!allowed(finding)) faults.push([what, ...finding]);
  for (const dialog of found.names) {
    assert.ok(dialog.name !== '' && dialog.name === dialog.heading, `${what}: ${JSON.stringify(dialog)}`);
  }
  return found.names;
}

const openDialog = `document.querySelector('dialog[open]')`;

// Clicks the first element of the content that matches, then waits for a dialog or a new drawing.
async function openFirst(selector, text = null) {
  const clicked = await app.execute(`
    const found = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
    if (!found) return false;
    document.querySelector('.workspace-content').setAttribute('data-previous-drawing', '');
    found.click();
    return true;`, [selector, text]);
  if (clicked) await app.waitFor(`!!${openDialog} || (!document.querySelector('.workspace-content[data-previous-drawing]') && ${settled})`, 20000);
  return clicked;
}

async function closeDialog() {
  await app.execute(`${openDialog}?.close();`);
  await app.waitFor(`!${openDialog}`);
}

// The screen, each of its create dialogs, its first record editor and the dialogs and views
// that its buttons open.
const OPENED_FROM = {
  invoices: [['[data-invoice-details]', null]],
  repairs: [['[data-repair-view]', null]],
  purchases: [['.workspace-content table button', 'التفاصيل']],
};

async function checkSection(id, theme) {
  const what = `${theme} ${id}`;
  await check(what);
  const triggers = await app.execute(`return document.querySelectorAll('.create-modal-trigger').length;`);
  for (let index = 0; index < triggers; index += 1) {
    await app.execute(`document.querySelectorAll('.create-modal-trigger')[${index}].click();`);
    const names = await check(`${what}: create dialog ${index + 1}`, 'dialog[open]');
    assert.equal(names.length, 1);
    await closeDialog();
  }
  if (await openFirst('.workspace-content table button', 'تعديل')) {
    if (await app.execute(`return !!${openDialog};`)) {
      await check(`${what}: editor`, 'dialog[open]');
      await closeDialog();
    } else {
      await check(`${what}: after تعديل`);
    }
  }
  for (const [opener, text] of OPENED_FROM[id] ?? []) {
    assert.equal(await openFromSidebar(id), true);
    assert.equal(await openFirst(opener, text), true, `${what}: ${opener}`);
    const dialog = await app.execute(`return !!${openDialog};`);
    await check(`${what}: ${opener}`, dialog ? 'dialog[open]' : null);
    if (dialog) await closeDialog();
  }
}

test('axe: the whole rule set on every screen in both themes and on their dialogs finds only the prescribed exceptions', async () => {
  // A long support thread, so that its message area scrolls.
  const tickets = await app.invoke('api_request', { method: 'GET', path: '/api/v1/support/tickets', body: null });
  const ticket = tickets.value.tickets[0].id;
  for (let reply = 1; reply <= 14; reply += 1) {
    const sent = await app.invoke('api_request', { method: 'POST', path: `/api/v1/support/tickets/${ticket}/messages`, body: { body: `رسالة ${reply}\nسطر ثان\nسطر ثالث` } });
    assert.equal(sent.ok, true, JSON.stringify(sent));
  }

  for (const theme of ['light', 'dark']) {
    await app.execute(`localStorage.setItem('quorvel.theme', arguments[0]); document.documentElement.dataset.theme = arguments[0];`, [theme]);
    let opened = 0;
    for (const id of await navSections()) {
      if (!(await openFromSidebar(id))) continue;
      assert.equal(await app.execute(`return document.documentElement.dataset.theme;`), theme);
      opened += 1;
      await checkSection(id, theme);
    }
    assert.equal(opened, 18);

    await pressCtrlK();
    await app.waitFor(`document.querySelector('dialog.command-palette')?.open === true`);
    assert.deepEqual(await check(`${theme} palette`, 'dialog.command-palette'), [
      { dialog: 'command-palette', name: 'الانتقال السريع', heading: 'الانتقال السريع' },
    ]);
    await press('Escape');
    await app.waitFor(`!document.querySelector('dialog.command-palette')`);

    assert.equal(await openFromSidebar('backups'), true);
    await app.execute(`document.querySelector('[data-restore-backup]').click();`);
    await app.waitFor(`document.querySelector('dialog.record-editor')?.open === true`);
    const [restore] = await check(`${theme} restore dialog`, 'dialog.record-editor');
    assert.match(restore.name, /^استعادة نسخة /);
    await press('Escape');
    await app.waitFor(`!document.querySelector('dialog.record-editor')`);
  }
  await app.execute(`localStorage.removeItem('quorvel.theme'); document.documentElement.dataset.theme = 'light';`);
  assert.deepEqual(faults, []);
});
