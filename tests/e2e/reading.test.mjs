// Screens that read right in both directions and keep the keyboard's place, in the real window
// against the sample server: card-view captions on the reading side whatever their value's
// direction, product names shortened without reordering, the current section's entry in sight
// in the sidebar, the top bar's title whole, empty date fields that look empty, and the focus:
// on the sign-in field, never on a dialog itself, on named headings only, and wholly in view
// after a Tab.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { RelayedShop, SAMPLE_EMAIL, signInOnPage } from './sample.mjs';

const shop = new RelayedShop();
let app;

before(async () => {
  await shop.open();
  app = shop.app;
});

after(() => shop.close());

async function setSize(width, height = 900) {
  await app.setWindowRect({ x: 0, y: 0, width, height });
  await app.waitFor(`window.innerWidth === ${width} && window.innerHeight === ${height}`);
}

const settled = `!!document.querySelector('.app-shell') && !document.querySelector('.workspace-content .loading-inline')`;

// The point of sale: its first opening may show the catalog from before its background sync.
async function openPos() {
  for (let tries = 0; tries < 3; tries += 1) {
    await openSection('pos', `!!document.querySelector('[data-sale-form]')`);
    await app.waitFor(`!document.querySelector('[data-sync]').disabled`, 30000);
    if (await app.execute(`return !!document.querySelector('.product-card');`)) return;
  }
  throw new Error('the point of sale shows no products');
}

async function openSection(id, ready = 'true') {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(`document.querySelector('.nav-item.active')?.dataset.section === ${JSON.stringify(id)} && ${settled} && (${ready})`, 30000);
  await app.executeAsync(`const done = arguments[arguments.length - 1];
    document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
}

const focusIs = (selector) => app.execute(`
  const e = document.activeElement;
  return e?.matches(arguments[0]) ? true : (e?.outerHTML.slice(0, 160) ?? null);`, [selector]);

test('in the card view every caption stays on the right, and an e-mail or phone stays one run in order', async () => {
  await setSize(760);
  for (const section of ['suppliers', 'card-recharges', 'reports', 'inventory', 'sync']) {
    await openSection(section);
    // Each shown cell of a card: its content's box against the cell's, right-hand room kept
    // for the caption (78 px at least).
    const misplaced = await app.execute(`
      const out = [];
      for (const cell of document.querySelectorAll('.workspace-content .datatable-cards tbody tr:not([hidden]) td:not(:only-child)')) {
        if (cell.textContent.trim() === '' || !cell.getAttribute('data-label')) continue;
        const range = document.createRange();
        range.selectNodeContents(cell);
        const content = range.getBoundingClientRect();
        const box = cell.getBoundingClientRect();
        if (content.width === 0) continue;
        if (content.right > box.right - 78 + 1) out.push(cell.getAttribute('data-label') + ': ' + cell.textContent.trim().slice(0, 40));
      }
      return out;`);
    assert.deepEqual(misplaced, [], `${section}: values in the caption's place`);
  }

  await openSection('suppliers', `!!document.querySelector('.datatable-cards tbody tr')`);
  // The e-mail and the phone: their characters left to right on one line, as written.
  const runs = await app.execute(`
    const out = {};
    for (const cell of document.querySelectorAll('.workspace-content .datatable-cards tbody tr td')) {
      const text = cell.textContent.trim();
      if (text !== 'sales@alamal-tel.sy' && text !== '0944123456') continue;
      const boxes = [];
      const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let index = 0; index < node.data.length; index += 1) {
          const range = document.createRange();
          range.setStart(node, index);
          range.setEnd(node, index + 1);
          const box = range.getBoundingClientRect();
          if (box.width > 0) boxes.push({ character: node.data[index], top: Math.round(box.top), left: box.left });
        }
      }
      boxes.sort((a, b) => a.top - b.top || a.left - b.left);
      out[text] = { shown: boxes.map((box) => box.character).join(''), lines: new Set(boxes.map((box) => box.top)).size };
    }
    return out;`);
  assert.deepEqual(runs, {
    'sales@alamal-tel.sy': { shown: 'sales@alamal-tel.sy', lines: 1 },
    '0944123456': { shown: '0944123456', lines: 1 },
  });
});

test('at 1920 px a long product name shows its first characters in order, the whole name on hover', async () => {
  await setSize(1920, 1080);
  await openPos();
  for (const name of ['شاحن سريع 25 واط USB-C', 'كابل USB-C إلى USB-C 1 متر']) {
    const seen = await app.execute(`
      const heading = [...document.querySelectorAll('.product-name')].find((h) => h.textContent === arguments[0]);
      const frame = heading.getBoundingClientRect();
      const shown = [];
      let at = 0;
      const walker = document.createTreeWalker(heading, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let index = 0; index < node.data.length; index += 1, at += 1) {
          const range = document.createRange();
          range.setStart(node, index);
          range.setEnd(node, index + 1);
          const box = range.getBoundingClientRect();
          const inside = box.width > 0 && box.left >= frame.left - 0.5 && box.right <= frame.right + 0.5 && box.bottom <= frame.bottom + 0.5;
          if (inside) shown.push({ at, top: Math.round(box.top), left: box.left, character: node.data[index] });
        }
      }
      // Each code run (USB-C) whose characters show: left to right as written.
      const latin = [];
      for (const run of heading.querySelectorAll('.code-text')) {
        const boxes = [...run.textContent].map((_, index) => {
          const range = document.createRange();
          range.setStart(run.firstChild, index);
          range.setEnd(run.firstChild, index + 1);
          return range.getBoundingClientRect();
        });
        if (boxes.every((box) => box.bottom <= frame.bottom + 0.5)) latin.push(boxes.every((box, index) => index === 0 || box.left >= boxes[index - 1].left) ? 'in order' : run.textContent);
      }
      return { indexes: shown.map((c) => c.at), title: heading.title, latin, lines: new Set(shown.map((c) => c.top)).size };`, [name]);
    // Only the name's tail may be cut off: what shows is its beginning, with no gap.
    const visible = seen.indexes.filter((at) => name[at] !== ' ');
    const expected = [...name].map((_, at) => at).filter((at) => at <= Math.max(...seen.indexes) && name[at] !== ' ');
    assert.deepEqual(visible, expected, `${name}: the characters shown are its beginning`);
    assert.ok(seen.lines <= 2, `${name}: ${seen.lines} lines`);
    assert.ok(seen.latin.length > 0 && seen.latin.every((run) => run === 'in order'), `${name}: code runs ${seen.latin}`);
    assert.equal(seen.title, name);
  }
});

test('the current section\'s entry shows inside the sidebar, after opening and after a resize', async () => {
  const inSight = `(() => {
    const nav = document.querySelector('.sidebar-nav').getBoundingClientRect();
    const entry = document.querySelector('.nav-item.active').getBoundingClientRect();
    return entry.top >= Math.max(nav.top, 0) && entry.bottom <= Math.min(nav.bottom, innerHeight);
  })()`;
  await setSize(1180, 900);
  for (const section of ['sync', 'backups', 'reports', 'support', 'users', 'overview']) {
    await openSection(section);
    assert.ok(await app.execute(`return ${inSight};`), `${section} at 1180 x 900`);
  }
  await setSize(1920, 1080);
  await openSection('reports');
  assert.ok(await app.execute(`return ${inSight};`), 'reports at 1920 x 1080');
  await openSection('support');
  await setSize(1366, 620);
  await app.waitFor(inSight, 5000);
});

test('the top bar keeps the section title whole at 760 and 800 px with the sidebar open', async () => {
  for (const width of [760, 800]) {
    await setSize(width);
    for (const section of ['backups', 'card-recharges', 'purchases', 'attendance']) {
      await openSection(section);
      const title = await app.execute(`const h = document.querySelector('.topbar h1');
        const actions = document.querySelector('.topbar-actions').getBoundingClientRect();
        return { cut: h.scrollWidth > h.clientWidth + 1, text: h.textContent, clear: h.getBoundingClientRect().left >= actions.right - 1,
          inside: actions.left >= 0 };`);
      assert.deepEqual(title, { cut: false, text: title.text, clear: true, inside: true }, `${section} at ${width} px`);
    }
  }
});

test('at 1180 px the recharge and repair rows keep their dates on one line and two actions side by side', async () => {
  await setSize(1180, 900);
  for (const [section, marker] of [['card-recharges', '.recharge-phone'], ['repairs', '.repair-orders tbody tr']]) {
    await openSection(section, `!!document.querySelector('${marker}')`);
    const rows = await app.execute(`
      const found = document.querySelector(arguments[0]);
      const wrapper = found.closest('.table-responsive') ?? found.querySelector('.table-responsive');
      const lineHeight = (cell) => parseFloat(getComputedStyle(cell).lineHeight) || 20;
      return {
        cards: wrapper.classList.contains('datatable-cards'),
        rows: [...wrapper.querySelectorAll('tbody tr:not([hidden])')].map((row) => {
          const dates = [...row.cells].filter((cell) => new RegExp(arguments[1]).test(cell.textContent));
          const range = document.createRange();
          const wrapped = dates.filter((cell) => {
            range.selectNodeContents(cell);
            return range.getBoundingClientRect().height > 1.5 * lineHeight(cell);
          }).length;
          const buttons = [...row.cells].at(-1).querySelectorAll('button');
          const tops = [...buttons].map((b) => b.getBoundingClientRect().top);
          return { dates: dates.length, wrapped, stacked: buttons.length === 2 && Math.abs(tops[0] - tops[1]) > 4 };
        }),
      };`, [marker, '[0-9\u0660-\u0669]\u200f?/[0-9\u0660-\u0669]']);
    assert.equal(rows.cards, false, `${section}: the table view`);
    assert.ok(rows.rows.length > 0 && rows.rows.every((row) => row.dates > 0), `${section}: every row has its date`);
    for (const [index, row] of rows.rows.entries()) assert.deepEqual({ wrapped: row.wrapped, stacked: row.stacked }, { wrapped: 0, stacked: false }, `${section}, row ${index + 1}`);
  }
});

test('an empty due date shows what it is for, never a date', async () => {
  await setSize(1180, 900);
  await openSection('pos', `!!document.querySelector('[data-sale-form]')`);
  await app.execute(`const form = document.querySelector('[data-sale-form]');
    form.elements.sale_type.value = 'debt';
    form.elements.sale_type.dispatchEvent(new Event('change', { bubbles: true }));`);
  await app.waitFor(`!document.querySelector('[data-due-date]').hidden`);
  const shown = () => app.execute(`const input = document.querySelector('[data-sale-form] [name="debt_due_date"]');
    return { value: input.value, placeholder: getComputedStyle(input.parentElement, '::after').content, empty: input.hasAttribute('data-date-empty') };`);
  assert.deepEqual(await shown(), { value: '', placeholder: '"بلا تاريخ"', empty: true });
  await app.execute(`const input = document.querySelector('[data-sale-form] [name="debt_due_date"]');
    input.value = '2027-01-15';
    input.dispatchEvent(new Event('input', { bubbles: true }));`);
  assert.deepEqual(await shown(), { value: '2027-01-15', placeholder: 'none', empty: false });
});

// The engine writes a date field's parts in its own language's order and digits, which would be
// the process locale's (month first here, in C.UTF-8). Where each part stands: the window is shot
// with the report's «من» field holding a date and then that date with one part changed, and the
// page finds the columns of the field's pixels that changed between the two shots.
test('a date field writes the day first, at its right edge, then the month and the year, as the lists write dates', async () => {
  await setSize(1180, 900);
  await openSection('reports', `!!document.querySelector('input[name="from"]')`);
  const field = `document.querySelector('input[name="from"]')`;
  await app.execute('document.activeElement?.blur();');
  const shot = async (value) => {
    await app.executeAsync(`const done = arguments[1];
      ${field}.value = arguments[0];
      requestAnimationFrame(() => requestAnimationFrame(() => done()));`, [value]);
    return app.cmd('GET', '/screenshot');
  };
  // From the field's left edge, in px: the first and last columns where the shots differ.
  const changed = (before, after) => app.executeAsync(`const [shots, done] = arguments;
    const box = ${field}.getBoundingClientRect();
    const pixels = async (png) => {
      const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], { type: 'image/png' }));
      const canvas = document.createElement('canvas');
      [canvas.width, canvas.height] = [bitmap.width, bitmap.height];
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const scale = bitmap.width / innerWidth;
      const [x, y, width, height] = [box.left, box.top, box.width, box.height].map((length) => Math.round(length * scale));
      return { scale, image: context.getImageData(x, y, width, height) };
    };
    Promise.all(shots.map(pixels)).then(([a, b]) => {
      const { width, height } = a.image;
      const columns = [];
      for (let x = 0; x < width; x += 1) {
        for (let y = 0; y < height; y += 1) {
          const at = (y * width + x) * 4;
          if ([0, 1, 2].some((channel) => Math.abs(a.image.data[at + channel] - b.image.data[at + channel]) > 48)) {
            columns.push(x / a.scale);
            break;
          }
        }
      }
      done(columns.length === 0 ? null : { left: columns[0], right: columns.at(-1) });
    }, (error) => done({ error: String(error) }));`, [[before, after]]);
  const first = await shot('2026-10-15');
  const day = await changed(first, await shot('2026-10-14'));
  const month = await changed(first, await shot('2026-09-15'));
  const year = await changed(first, await shot('2025-10-15'));
  assert.ok(day && month && year && !day.error, `a part that did not change on screen: ${JSON.stringify({ day, month, year })}`);
  assert.ok(day.left > month.right && month.left > year.right, `the parts from the right: ${JSON.stringify({ day, month, year })}`);
});

test('the keyboard: Tab keeps the focused checkout field and its save button in view, a dialog is never a Tab stop, headings have names', async () => {
  await setSize(1180, 780);
  await openPos();
  await app.execute(`window.scrollTo(0, 0);
    for (const code of ['PH-NX5-128', 'CH-25W-C', 'CB-CC-1M']) {
      document.querySelector('[data-pos-barcode]').value = code;
      document.querySelector('[data-pos-barcode-form]').requestSubmit();
    }`);
  await app.waitFor(`document.querySelectorAll('.cart-row').length === 3`);
  const wholly = (selector) => app.execute(`
    const element = document.querySelector(arguments[0]);
    const box = element.getBoundingClientRect();
    const bar = document.querySelector('.topbar').getBoundingClientRect().bottom;
    let inside = box.top >= bar - 1 && box.bottom <= innerHeight + 1;
    for (let panel = element.parentElement; panel && panel !== document.body; panel = panel.parentElement) {
      if (panel.scrollHeight <= panel.clientHeight || !/(auto|scroll)/.test(getComputedStyle(panel).overflowY)) continue;
      const own = panel.getBoundingClientRect();
      inside &&= box.top >= own.top - 1 && box.bottom <= own.bottom + 1;
    }
    return inside ? true : { top: box.top, bottom: box.bottom, height: innerHeight };`, [selector]);
  await app.execute(`window.scrollTo(0, 0); document.querySelector('[data-sale-form] [name="customer_phone"], [data-sale-form] [name="sale_type"]').focus();`);
  const order = ['[name="notes"]', '[data-save-sale]'];
  for (let presses = 0; presses < 8 && (await focusIs(order[0])) !== true; presses += 1) await app.press('Tab');
  assert.equal(await focusIs(order[0]), true, 'Tab reaches the notes');
  await app.waitFor(`document.activeElement.getBoundingClientRect().bottom <= innerHeight`, 3000).catch(() => {});
  assert.equal(await wholly('[data-sale-form] [name="notes"]'), true, 'the notes in view');
  assert.equal(await wholly('[data-save-sale]'), true, 'the save button in view with the notes');
  const clear = await app.execute(`return document.querySelector('[data-sale-form] [name="notes"]').getBoundingClientRect().bottom
    <= document.querySelector('[data-save-sale]').getBoundingClientRect().top + 1;`);
  assert.equal(clear, true, 'the notes clear of the sticky save button');
  await app.press('Tab');
  assert.equal(await focusIs('[data-save-sale]'), true);
  assert.equal(await wholly('[data-save-sale]'), true);

  // A create dialog: from its last control Tab goes to a control of it, never the dialog.
  await openSection('expenses', `!!document.querySelector('.create-modal-trigger')`);
  await app.execute(`document.querySelector('.create-modal-trigger').focus();`);
  await app.press('Enter');
  await app.waitFor(`!!document.querySelector('dialog[open]')`);
  const stops = [];
  for (let presses = 0; presses < 12; presses += 1) {
    await app.press('Tab');
    stops.push(await app.execute(`const e = document.activeElement; return e.localName === 'dialog' ? 'dialog' : (e.closest('dialog[open]') ? 'inside' : e.outerHTML.slice(0, 80));`));
  }
  assert.deepEqual([...new Set(stops)], ['inside']);
  const ring = await app.execute(`const dialog = document.querySelector('dialog[open]'); dialog.focus();
    const style = getComputedStyle(dialog); return style.outlineStyle === 'none' || style.outlineWidth === '0px';`);
  assert.equal(ring, true, 'a focused dialog shows no ring');
  await app.press('Escape');

  // Every heading that takes the focus has a name.
  for (const section of ['invoices', 'expenses', 'card-recharges', 'repairs']) {
    await openSection(section);
    const unnamed = await app.execute(`return [...document.querySelectorAll('.workspace-content th[tabindex]:not([tabindex="-1"])')]
      .filter((th) => th.textContent.trim() === '' && !th.getAttribute('aria-label')).length;`);
    assert.equal(unnamed, 0, `${section}: headings without a name`);
  }
});

test('the reports table\'s search field comes wholly into view when Tab reaches it', async () => {
  await setSize(1180, 780);
  await openSection('reports', `!!document.querySelector('.datatable-search input')`);
  await app.execute(`window.scrollTo(0, 0);
    const fields = [...document.querySelectorAll('.workspace-content :is(button, input, select, textarea, [tabindex="0"])')].filter((e) => !e.disabled && e.offsetParent);
    const search = document.querySelector('.workspace-content .datatable-search input');
    fields[fields.indexOf(search) - 1].focus({ preventScroll: true });`);
  await app.press('Tab');
  assert.equal(await focusIs('.datatable-search input'), true);
  const box = await app.execute(`const box = document.activeElement.getBoundingClientRect();
    return { top: box.top >= document.querySelector('.topbar').getBoundingClientRect().bottom - 1, bottom: box.bottom <= innerHeight - 1 };`);
  assert.deepEqual(box, { top: true, bottom: true });
});

test('the sign-in screen starts on the e-mail field, after a refusal too (both fields are drawn empty)', async () => {
  await app.execute(`document.querySelector('[data-sign-out]').click();`);
  await app.waitFor(`!!document.querySelector('#activation-form')`);
  assert.equal(await focusIs('#email'), true, 'after signing out');
  await app.execute(`const form = document.querySelector('#activation-form');
    form.setAttribute('data-before-refusal', '');
    form.elements.email.value = arguments[0];
    form.elements.password.value = 'not the password';
    form.requestSubmit();`, [SAMPLE_EMAIL]);
  await app.waitFor(`!!document.querySelector('.activation-card .notice-error') && !!document.querySelector('#activation-form:not([data-before-refusal])')`);
  assert.equal(await focusIs('#email'), true, 'after a refused password');
  assert.deepEqual(await app.execute(`const form = document.querySelector('#activation-form');
    return [form.elements.email.value, form.elements.password.value];`), ['', '']);
  await signInOnPage(app);
});
