// A shop of a real shop's size in the real window: the sample server with 10,000 more products
// and 10,000 more expenses (sent whole, whatever page size the screen asks for). The point of
// sale shows the catalog its first sync loaded and takes a typed code; the expenses list draws
// its first page and answers the next click. A device that has kept a year of sent rows shows
// the rows it holds, the newest sent ones and true counters. No timings here: those are `make
// bench`'s.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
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

// The stops Tab goes through from the code field, up to `last` or 20 presses.
async function tabsFromCode(last) {
  await app.execute(`document.querySelector('[data-pos-barcode]').focus();`);
  const stops = [];
  for (let press = 0; press < 20 && stops.at(-1) !== last; press += 1) {
    await app.press('Tab');
    stops.push(await app.execute(focused));
  }
  return stops;
}

test('by keys through 10,000 products: the grid and the cart are one Tab stop each, Tab and Shift+Tab go the same way, the arrows and Enter pick a product', async () => {
  await app.setWindowRect({ x: 0, y: 0, width: 1180, height: 800 });
  await app.waitFor('window.innerWidth === 1180');
  await openSection('pos', `!!document.querySelector('[data-sale-form]') && document.querySelectorAll('.product-card').length > 0`);
  await app.waitFor(`document.querySelector('[data-pos-count]').textContent === '${ROWS + 12}'`, 60000);
  // «إضافة الرمز» is Enter in the code field; an empty cart has no stop (nor a save button to reach).
  const fields = ['customer_name', 'customer_phone', 'sale_type', 'notes'];
  assert.deepEqual(await tabsFromCode('notes'), ['فتح الكاميرا', 'ابحث باسم المنتج أو الرمز...', 'card', ...fields]);

  await app.execute(`document.querySelector('[data-pos-barcode]').focus();`);
  await app.press(...'bk-000042', 'Enter');
  await app.waitFor(`document.querySelectorAll('.cart-row').length === 1`, 10000);
  assert.equal(await app.execute(`return document.activeElement === document.querySelector('[data-pos-barcode]');`), true);

  const forward = await tabsFromCode('حفظ الفاتورة');
  assert.deepEqual(forward, ['فتح الكاميرا', 'ابحث باسم المنتج أو الرمز...', 'card', '−', ...fields, 'حفظ الفاتورة']);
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

// Runs SQL on the program's local file beside the running program; answers the output's lines.
function sqlite(app, sql) {
  const run = spawnSync('sqlite3', ['-bail', join(app.dataDir, 'quorvel-desktop.sqlite')], { input: `.timeout 10000\n${sql}`, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim().split('\n');
}

test('with many sent rows on the device the screens show every held row, the newest sent ones, one line on the earlier ones and true counters', async () => {
  const own = '(SELECT account_key FROM signed_in_account)';
  const payload = (name) => `'{"customer_name":"${name}","customer_phone":"0790000000","items":[{"product_id":1,"quantity":1,"unit_price":1}],"sale_type":"full_payment"}'`;
  const past = (days) => `strftime('%Y-%m-%dT%H:%M:%S', 'now', '-${days} days') || '+00:00'`;
  // Sent rows of the last months, and held rows older than every one of them: this account's
  // refused sales and change, another account's waiting sales and change.
  sqlite(app, `BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
    INSERT INTO pos_sales (id, status, payload_json, created_at, account_key)
      SELECT printf('sent-sale-%04d', i), 'synced', ${payload('زبون مرسل')}, strftime('%Y-%m-%dT%H:%M:%S', 'now', '-' || i || ' hours') || '+00:00', ${own} FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)
    INSERT INTO api_operations (id, method, path, body_json, status, created_at, account_key)
      SELECT printf('sent-change-%04d', i), 'POST', '/api/v1/inventory/scan-increment', '{"barcode":"x"}', 'synced',
             strftime('%Y-%m-%dT%H:%M:%S', 'now', '-' || i || ' hours') || '+00:00', ${own} FROM n;
    INSERT INTO pos_sales (id, status, payload_json, error_message, created_at, account_key) VALUES
      ('held-conflict-1', 'conflict', ${payload('مرفوضة قديمة أولى')}, 'الكمية غير متوفرة', ${past(200)}, ${own}),
      ('held-conflict-2', 'conflict', ${payload('مرفوضة قديمة ثانية')}, 'الكمية غير متوفرة', ${past(201)}, ${own}),
      ('held-other-1', 'pending', ${payload('محفوظة لحساب آخر')}, NULL, ${past(202)}, 'another-account'),
      ('held-other-2', 'conflict', ${payload('مرفوضة لحساب آخر')}, 'مرفوضة', ${past(203)}, 'another-account');
    INSERT INTO api_operations (id, method, path, body_json, status, error_message, created_at, account_key) VALUES
      ('held-change-1', 'PUT', '/api/v1/products/1', '{}', 'conflict', 'الحقل مطلوب', ${past(200)}, ${own}),
      ('held-change-2', 'POST', '/api/v1/inventory/scan-increment', '{"barcode":"x"}', 'pending', NULL, ${past(201)}, 'another-account');
    COMMIT;`);
  // What the device holds, counted by SQL: [held, sent] of each queue, and the counters.
  const counts = () => sqlite(app, `
    SELECT count(*) FILTER (WHERE status != 'synced'), count(*) FILTER (WHERE status = 'synced') FROM pos_sales;
    SELECT count(*) FILTER (WHERE status != 'synced'), count(*) FILTER (WHERE status = 'synced') FROM api_operations;
    SELECT (SELECT count(*) FROM pos_sales WHERE status = 'pending' AND account_key IS ${own})
         + (SELECT count(*) FROM api_operations WHERE status = 'pending' AND account_key IS ${own}),
           (SELECT count(*) FROM pos_sales WHERE status = 'conflict' AND account_key IS ${own})
         + (SELECT count(*) FROM api_operations WHERE status = 'conflict' AND account_key IS ${own}),
           (SELECT count(*) FROM pos_sales WHERE status = 'synced') + (SELECT count(*) FROM api_operations WHERE status = 'synced'),
           (SELECT count(*) FROM pos_sales WHERE status != 'synced' AND account_key IS NOT ${own})
         + (SELECT count(*) FROM api_operations WHERE status != 'synced' AND account_key IS NOT ${own});`)
    .map((line) => line.split('|').map(Number));
  const earlierSales = (sent) => `يحفظ هذا الجهاز ${sent - 100} فاتورة مرسلة أقدم لا تظهر هنا؛ تجدها على الخادم في قائمة الفواتير.`;
  const earlierChanges = (sent) => `يحفظ هذا الجهاز ${sent - 100} عملية مرسلة أقدم لا تظهر هنا؛ وصلت إلى الخادم وتجدها في أقسامها.`;
  // The list of a section: its page status, its earlier line, and the rows a search finds.
  const list = (index) => app.execute(`const section = document.querySelectorAll('.workspace-content .local-sales')[arguments[0]];
    return [section.querySelector('[data-page-status]')?.textContent, [...section.querySelectorAll('[data-earlier-rows]')].map((line) => line.textContent)];`, [index]);
  const search = async (index, text) => {
    await app.execute(`const input = document.querySelectorAll('.workspace-content .local-sales')[arguments[0]].querySelector('.datatable-search input');
      input.value = arguments[1];
      input.dispatchEvent(new Event('input'));`, [index, text]);
    return app.waitFor(`(() => {
      const section = document.querySelectorAll('.workspace-content .local-sales')[${index}];
      const rows = [...section.querySelectorAll('tbody tr')];
      return rows.length > 0 && rows.every((row) => row.textContent.includes(${JSON.stringify(text)}))
        ? [section.querySelector('[data-page-status]').textContent, rows.map((row) => row.cells[0].textContent.trim())]
        : null;
    })()`, 10000);
  };

  const [[heldSales, sentSales], [heldChanges, sentChanges], counters] = counts();
  assert.ok(sentSales >= 1000 && sentChanges >= 150 && heldSales >= 4 && heldChanges >= 2);
  await openSection('sync', `!!document.querySelector('.workspace-content [data-sync-message]')`);
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('.sync-summary strong')].map((value) => Number(value.textContent));`), counters);
  assert.deepEqual(await list(0), [`1–10 من ${heldChanges + 100}`, [earlierChanges(sentChanges)]]);
  assert.deepEqual(await list(1), [`1–10 من ${heldSales + 100}`, [earlierSales(sentSales)]]);
  // The newest sent sale leads; the held rows older than every sent one are there too.
  assert.equal(await app.execute(`return document.querySelectorAll('.workspace-content .local-sales')[1].querySelector('tbody tr').cells[0].textContent.trim();`), 'زبون مرسل');
  assert.deepEqual(await search(1, 'قديمة'), ['1–2 من 2', ['مرفوضة قديمة أولى', 'مرفوضة قديمة ثانية']]);
  assert.deepEqual((await search(1, 'لحساب آخر'))[1], ['محفوظة لحساب آخر', 'مرفوضة لحساب آخر']);
  assert.deepEqual((await search(0, 'products/1'))[0], '1–1 من 1');

  // The point of sale after its background sync, which sends nothing of these.
  await openSection('pos', `!!document.querySelector('[data-sale-form]') && !document.querySelector('[data-pos-sync-notice]').hidden
    && !document.querySelector('[data-sync]').disabled`);
  const [[heldNow, sentNow]] = counts();
  assert.deepEqual(await list(0), [`1–10 من ${heldNow + 100}`, [earlierSales(sentNow)]]);
  assert.deepEqual((await search(0, 'قديمة'))[1], ['مرفوضة قديمة أولى', 'مرفوضة قديمة ثانية']);
});
