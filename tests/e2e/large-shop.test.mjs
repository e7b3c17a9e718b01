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
