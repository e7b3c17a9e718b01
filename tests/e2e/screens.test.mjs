// The point of sale, inventory, sync and backups screens in the real window against the
// sample server: catalog sync, sales saved and synced, a sale kept while the server is out of
// reach and sent from the sync screen, a sale the server refuses, the +1 scan and a backup
// download.
//
// The program talks to https://localhost:QUORVEL_SAMPLE_PORT (its built-in origin). This test
// runs the sample server on a free port behind a TCP relay on that port, so that it can cut the
// connection while the server keeps its state (sessions, stock, invoices). See sample.mjs.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { freePort, startApp } from './harness.mjs';
import { Relay, sampleRequest, SampleServer, sampleToken, signInOnPage } from './sample.mjs';

// ---- the sample server and the relay in front of it ----

let server = null;

async function startServer() {
  server = new SampleServer(await freePort());
  await server.start();
}

// The server stays up while the relay is closed; the program then finds nothing at its address.
const relay = new Relay(() => server.port);
const openRelay = () => relay.open();
const closeRelay = () => relay.close();

// Another device of the same shop, straight to the server.
const serverCall = (method, path, body, token) => sampleRequest(method, path, { port: server.port, token, body });

let otherDevice;
async function serverStock(id) {
  const answer = await serverCall('GET', '/api/v1/pos/products', undefined, otherDevice);
  return answer.json.data.find((product) => product.id === id).quantity;
}

// ---- the page ----

let app;

async function localStock(id) {
  const answer = await app.invoke('get_pos_products', {});
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value.find((product) => product.id === id)?.quantity;
}

async function localSales() {
  const answer = await app.invoke('get_local_sales', {});
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

const topNotice = `document.querySelector('.workspace-content > .notice:not([data-pos-sync-notice])')?.textContent ?? ''`;

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(ready, 20000);
}

async function openPosAndWaitForBackgroundSync() {
  await openSection('pos', `!!document.querySelector('[data-sale-form]')`);
  await app.waitFor(`!document.querySelector('[data-sync]').disabled`, 20000);
}

// Adds the products by code and submits the sale form, in one go.
const SELL = `
  const [codes, customer] = arguments;
  const field = document.querySelector('[data-pos-barcode]');
  for (const code of codes) {
    field.value = code;
    document.querySelector('[data-pos-barcode-form]').requestSubmit();
  }
  const form = document.querySelector('[data-sale-form]');
  form.elements.customer_name.value = customer;
  form.elements.customer_phone.value = '0790000000';
  form.requestSubmit();`;

async function sell(codes, customer) {
  await app.execute(SELL, [codes, customer]);
  return app.waitFor(`(${topNotice}).startsWith('حُفظت الفاتورة') && (${topNotice})`, 30000);
}

before(async () => {
  await startServer();
  await openRelay();
  otherDevice = await sampleToken({ port: server.port });
  app = await startApp();
  await signInOnPage(app);
});

after(async () => {
  await app?.close();
  await closeRelay();
  await server?.stop();
});

test('opening the point of sale online fills the local catalog from the server', async () => {
  await openPosAndWaitForBackgroundSync();
  const notice = await app.execute(`return document.querySelector('[data-pos-sync-notice]').textContent;`);
  assert.match(notice, /^اكتملت المزامنة بالخلفية: 12 منتج، 0 فاتورة مرسلة، 0 معلّقة، 0 تحتاج مراجعة\.$/);
  const local = (await app.invoke('get_pos_products', {})).value;
  assert.equal(local.length, 12);
  assert.equal(await localStock(201), 40);
  // The screen shows the catalog this sync loaded, without being opened again.
  assert.equal(await app.execute(`return document.querySelectorAll('[data-product-list] .product-card').length;`), 12);
  assert.equal(await app.execute(`return document.querySelector('.pos-welcome-stat strong').textContent;`), '12');
});

test('a sale is saved and synced at once: the server has it, the local stock fell', async () => {
  await openPosAndWaitForBackgroundSync();
  const notice = await sell(['ch-25w-c ', 'CH-25W-C'], 'سارة');
  assert.equal(notice, 'حُفظت الفاتورة. تمت مزامنة 1 فاتورة؛ المعلّق 0، والتعارضات 0.');
  assert.equal(await serverStock(201), 38);
  assert.equal(await localStock(201), 38);
  const sales = await localSales();
  assert.deepEqual(sales.map((sale) => [sale.status, sale.payload.customer_name, sale.payload.items]), [
    ['synced', 'سارة', [{ product_id: 201, quantity: 2, unit_price: 85 }]],
  ]);
});

test('a sale saved while the background sync of the opening may still run reaches the server once', async () => {
  const serverBefore = await serverStock(303);
  // Open the screen and sell as soon as its catalog shows, without waiting for its sync.
  await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    document.querySelector('.nav-item[data-section="pos"]').click();
    const sell = () => {
      if (!document.querySelector('[data-add-product]')) return setTimeout(sell, 5);
      ${SELL.replace('const [codes, customer] = arguments;', "const [codes, customer] = [['SP-GLASS-U', 'SP-GLASS-U', 'SP-GLASS-U'], 'ليلى'];")}
      done(true);
    };
    sell();`);
  await app.waitFor(`(${topNotice}).startsWith('حُفظت الفاتورة')`, 30000);
  assert.equal(await serverStock(303), serverBefore - 3);
  assert.equal(await localStock(303), serverBefore - 3);
  const mine = (await localSales()).filter((sale) => sale.payload.customer_name === 'ليلى');
  assert.deepEqual(mine.map((sale) => sale.status), ['synced']);
});

test('with the server out of reach a sale is kept as pending; the sync screen sends it later', async () => {
  await openPosAndWaitForBackgroundSync();
  await closeRelay();
  try {
    const notice = await sell(['CB-CC-1M'], 'خالد');
    assert.match(notice, /^حُفظت الفاتورة محلياً وستُرسل عند عودة الاتصال\. تعذّر الاتصال بالخادم لمزامنة المنتجات: /);
    const row = await app.execute(`
      const row = [...document.querySelectorAll('.local-sales tbody tr')].find((r) => r.cells[0].textContent === 'خالد');
      return [row.querySelector('.sale-badge').className, row.querySelector('.sale-badge').textContent];`);
    assert.deepEqual(row, ['sale-badge pending', 'بانتظار الاتصال']);
    assert.equal(await localStock(203), 60);
    // The badge says what the notice says: the page works offline.
    assert.equal(await app.execute(`return document.querySelector('.connection-badge').textContent;`), 'وضع عدم الاتصال');
  } finally {
    await openRelay();
  }

  await openSection('sync', `!!document.querySelector('.sync-summary')`);
  assert.equal(await app.execute(`return document.querySelector('.sync-summary strong').textContent;`), '1');
  await app.execute(`document.querySelector('[data-sync]').click();`);
  const line = await app.waitFor(`document.querySelector('[data-sync-message]')?.textContent`, 30000);
  assert.equal(line, 'اكتملت المزامنة: 0 عملية نظام و1 فاتورة مرسلة؛ 0 معلّقة و0 تحتاج مراجعة.');
  assert.equal(await app.execute(`return document.querySelector('.sync-summary strong').textContent;`), '0');
  assert.equal(await app.execute(`return document.querySelector('.connection-badge').textContent;`), 'متصل وآمن');
  assert.equal(await serverStock(203), 59);
  assert.equal(await localStock(203), 59);
});

test('a sale the server refuses shows as a conflict with its text and can be discarded', async () => {
  await openPosAndWaitForBackgroundSync();
  // Another device sells the last three pieces after this one synced its catalog.
  const other = await serverCall('POST', '/api/v1/pos/invoices', {
    client_request_id: 'other-device-sale', customer_name: 'زبون', customer_phone: '1', sale_type: 'full_payment',
    items: [{ product_id: 104, quantity: 3, unit_price: 3150 }],
  }, otherDevice);
  assert.equal(other.status, 201);

  const notice = await sell(['PH-ORS-128'], 'منى');
  assert.equal(notice, 'حُفظت الفاتورة. تمت مزامنة 0 فاتورة؛ المعلّق 0، والتعارضات 1.');
  const row = `[...document.querySelectorAll('.local-sales tbody tr')].find((r) => r.cells[0].textContent === 'منى')`;
  const shown = await app.execute(`const row = ${row}; return [row.querySelector('.sale-badge').textContent, row.cells[3].textContent.trim()];`);
  assert.deepEqual(shown, ['يحتاج مراجعة', 'الكمية المطلوبة غير متوفرة في المخزون. حذف محلياً']);

  await app.execute(`window.confirm = () => true; (${row}).querySelector('[data-discard-sale]').click();`);
  await app.waitFor(`(${topNotice}) === 'تم حذف الفاتورة المتعارضة بعد تأكيدك.'`, 20000);
  assert.equal(await app.execute(`return !${row};`), true);
  assert.deepEqual((await localSales()).filter((sale) => sale.status !== 'synced'), []);
});

test('a scanned code adds one piece on the server and the inventory shows it', async () => {
  await openSection('inventory', `!!document.querySelector('.local-sales tbody tr')`);
  const before = await serverStock(301);
  await app.execute(`
    document.querySelector('[data-inventory-barcode]').value = ' cs-nx5-sil ';
    document.querySelector('[data-inventory-scan-form]').requestSubmit();`);
  const notice = await app.waitFor(`(${topNotice}).includes('الكمية') && (${topNotice})`, 20000);
  // Each server text and the figure stand in their own isolated runs (FSI … PDI).
  const iso = (text) => `\u2068${text}\u2069`;
  assert.equal(notice, `${iso('تمت زيادة المخزون بقطعة واحدة.')} ${iso('غطاء سيليكون نوفا X5')} · الكمية: ${iso(before + 1)}.`);
  assert.equal(await serverStock(301), before + 1);
  const cells = await app.execute(`
    const row = [...document.querySelectorAll('.local-sales tbody tr')].find((r) => r.cells[2].textContent === 'CS-NX5-SIL');
    return [...row.cells].map((cell) => cell.textContent);`);
  assert.deepEqual(cells, ['غطاء سيليكون نوفا X5', 'حماية الهاتف', 'CS-NX5-SIL', String(before + 1), 'طبيعي']);
});

test('the backups screen lists the sample backups and a download lands under a free name', async () => {
  await openSection('backups', `document.querySelectorAll('.backup-actions').length > 0`);
  const rows = await app.execute(`return [...document.querySelectorAll('.local-sales tbody tr')].map((r) => r.cells[2].textContent);`);
  assert.deepEqual(rows, ['128 منتجاً · 342 فاتورة', '455 سجل']);

  mkdirSync(app.downloadsDir, { recursive: true });
  const taken = join(app.downloadsDir, 'nightly.quorvel-backup');
  writeFileSync(taken, 'kept');
  await app.execute(`document.querySelector('[data-download-backup="1"]').click();`);
  const notice = await app.waitFor(`(${topNotice}).startsWith('تم حفظ') && (${topNotice})`, 20000);
  const saved = join(app.downloadsDir, 'nightly-1.quorvel-backup');
  assert.equal(notice, `تم حفظ النسخة في: ${saved}`);
  assert.equal(existsSync(saved), true);
  assert.match(readFileSync(saved, 'utf8'), /^QUORVEL-BACKUP v1\nbackup 1\n/);
  assert.equal(readFileSync(taken, 'utf8'), 'kept');
});
