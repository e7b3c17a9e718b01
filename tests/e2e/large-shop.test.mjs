// A shop of a real shop's size in the real window: the sample server with 10,000 more products
// and 10,000 more expenses (sent whole, whatever page size the screen asks for). The point of
// sale shows the catalog its first sync loaded and takes a typed code; the expenses list draws
// its first page and answers the next click. No timings here: those are `make bench`'s.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { SampleServer, signInOnPage } from './sample.mjs';

const ROWS = 10000;
const server = new SampleServer(undefined, { args: ['--rows', String(ROWS)] });
let app;

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  return app.waitFor(ready, 60000);
}

before(async () => {
  await server.start();
  app = await startApp();
  await signInOnPage(app);
});

after(async () => {
  await app?.close();
  await server.stop();
});

test('the point of sale of a fresh profile shows the catalog its sync loaded, a screenful at a time, and takes a typed code', async () => {
  await openSection('pos', `!!document.querySelector('[data-sale-form]')`);
  await app.waitFor(`document.querySelector('[data-pos-sync-notice]').textContent.startsWith('اكتملت المزامنة بالخلفية')`, 120000);
  await app.waitFor(`document.querySelector('[data-pos-count]').textContent === '${ROWS + 12}'`, 30000);
  const grid = await app.execute(`return [
    document.querySelectorAll('[data-product-list] .product-card').length,
    document.querySelector('[data-pos-empty-catalog]').hidden,
    !!document.querySelector('[data-grid-more]')];`);
  assert.ok(grid[0] > 0 && grid[0] < 200, `cards drawn: ${grid[0]}`);
  assert.deepEqual(grid.slice(1), [true, true]);

  // Scrolling to the end of the grid draws more cards.
  await app.execute(`document.querySelector('[data-grid-more]').scrollIntoView();`);
  await app.waitFor(`document.querySelectorAll('[data-product-list] .product-card').length > ${grid[0]}`, 10000);

  // A code typed as key presses, far down the catalog.
  await app.execute(`document.querySelector('[data-pos-barcode]').focus();`);
  await app.press(...'bk-009999', 'Enter');
  await app.waitFor(`[...document.querySelectorAll('.cart-row strong')].some((name) => name.textContent === 'منتج تجريبي 9999')`, 10000);
  assert.equal(await app.execute(`return document.querySelector('[data-pos-barcode]').value;`), '');
});

// What has the focus, as a person names it.
const focused = `const element = document.activeElement;
  if (element.matches('.product-card')) return 'card';
  if (element.matches('[data-cart-decrease]')) return '−';
  if (element.matches('[data-cart-increase]')) return '+';
  return element.getAttribute('name') ?? element.getAttribute('aria-label') ?? element.placeholder ?? element.textContent.trim();`;

test('by keys through 10,000 products: the grid is one Tab stop, Tab and Shift+Tab go the same way, the arrows and Enter pick a product', async () => {
  await app.setWindowRect({ x: 0, y: 0, width: 1180, height: 800 });
  await app.waitFor('window.innerWidth === 1180');
  await openSection('pos', `!!document.querySelector('[data-sale-form]') && document.querySelectorAll('.product-card').length > 0`);
  await app.waitFor(`document.querySelector('[data-pos-count]').textContent === '${ROWS + 12}'`, 60000);
  await app.execute(`document.querySelector('[data-pos-barcode]').focus();`);
  await app.press(...'bk-000042', 'Enter');
  await app.waitFor(`document.querySelectorAll('.cart-row').length === 1`, 10000);
  assert.equal(await app.execute(`return document.activeElement === document.querySelector('[data-pos-barcode]');`), true);

  const forward = [];
  for (let press = 0; press < 20 && forward.at(-1) !== 'حفظ الفاتورة'; press += 1) {
    await app.press('Tab');
    forward.push(await app.execute(focused));
  }
  // The code row's buttons, the product search, the grid once, the cart row's buttons, the
  // customer's fields and the save button.
  assert.deepEqual(forward, ['إضافة الرمز', 'فتح الكاميرا', 'ابحث باسم المنتج أو الرمز...', 'card', '−', '+',
    'customer_name', 'customer_phone', 'sale_type', 'notes', 'حفظ الفاتورة']);
  const back = [];
  for (let press = 0; press < forward.length; press += 1) {
    await app.chord('Shift', 'Tab');
    back.push(await app.execute(focused));
  }
  assert.deepEqual(back, [...forward.slice(0, -1).reverse(), 'امسح الباركود أو QR أو اكتب الرمز...']);

  // In the grid: the next card is on the left, the one below a row further on; Enter adds it.
  await app.execute(`document.querySelector('[data-product-search]').focus();`);
  await app.press('Tab');
  const place = `const box = document.activeElement.getBoundingClientRect();
    return { name: document.activeElement.querySelector('.product-name')?.textContent, x: Math.round(box.left), y: Math.round(box.top),
      inView: box.top >= document.querySelector('.topbar').getBoundingClientRect().bottom && box.bottom <= innerHeight,
      ring: document.activeElement.matches(':focus-visible') };`;
  const first = await app.execute(place);
  await app.press('\uE012');
  const next = await app.execute(place);
  assert.ok(next.x < first.x && next.y === first.y, `ArrowLeft went from ${JSON.stringify(first)} to ${JSON.stringify(next)}`);
  for (let press = 0; press < 12; press += 1) await app.press('ArrowDown');
  const below = await app.execute(place);
  assert.ok(below.x === next.x && below.y > next.y && below.inView && below.ring, `ArrowDown went to ${JSON.stringify(below)}`);
  await app.press('Enter');
  await app.waitFor(`document.querySelectorAll('.cart-row').length === 2`, 10000);
  assert.equal(await app.execute(`return [...document.querySelectorAll('.cart-row strong')].some((name) => name.textContent === ${JSON.stringify(below.name)});`), true);
});

test('a 10,000-row expenses answer: the first page drawn, every row reachable, the next click answered', async () => {
  const total = ROWS + 7;
  await openSection('expenses', `document.querySelector('[data-page-status]')?.textContent === '1–10 من ${total}'`);
  assert.equal(await app.execute(`return document.querySelectorAll('.workspace-content tbody tr').length;`), 10);
  await app.execute(`document.querySelector('[data-page-next]').click();`);
  await app.waitFor(`document.querySelector('[data-page-status]').textContent === '11–20 من ${total}'`, 10000);
  // Search runs over every row, drawn or not.
  await app.execute(`
    const input = document.querySelector('.datatable-search input');
    input.value = 'مصروف رقم 9876';
    input.dispatchEvent(new Event('input'));`);
  await app.waitFor(`document.querySelector('[data-page-status]').textContent === '1–1 من 1'`, 10000);
  // The edit button of a row drawn after the first page opens its editor.
  await app.execute(`document.querySelector('[data-edit-expense]').click();`);
  await app.waitFor(`!!document.querySelector('dialog[open]')`, 10000);
});
