// The host's commands in the real window against the sample server: sign-in, resume and
// sign-out with the real keyring; the REST proxy's cache and change queue; the sale queued
// offline and sent by sync_pos; the report download and the backup list.
//
// The test runs its own sample server on the program's built-in port and stops its process
// (SIGSTOP) to take it away from the program without losing the shop's state (see sample.mjs).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { EXPIRED, SAMPLE_EMAIL, SAMPLE_PASSWORD, SampleServer, sampleRequest, sampleToken } from './sample.mjs';

const SIGNED_OUT = 'تم إنهاء الجلسة وإبطال رمز الدخول على الخادم.';
const SAVED_LOCALLY = 'حُفظ التغيير محلياً';

const server = new SampleServer();

let shopToken;
async function shopGet(path) {
  const answer = await sampleRequest('GET', path, { token: shopToken });
  assert.equal(answer.status, 200, `GET ${path} on the sample server`);
  return answer;
}

// The program's entries in the keyring it was given, by label (the secret is never read out).
function keyringLabels(app, user) {
  const run = spawnSync('secret-tool', ['search', '--all', 'service', 'com.quorvel.desktop', 'user', user], {
    env: app.env,
    encoding: 'utf8',
  });
  if (run.error) throw run.error;
  return `${run.stdout}\n${run.stderr}`
    .split('\n')
    .filter((line) => line.startsWith('label = '))
    .map((line) => line.slice('label = '.length));
}

const badge = (app) => app.execute(`
  const badge = document.querySelector('.connection-badge');
  const footer = document.querySelector('.sidebar-footer');
  return badge && {
    offline: badge.classList.contains('offline'),
    online: badge.classList.contains('online'),
    text: badge.textContent.trim(),
    footerOffline: footer.classList.contains('offline'),
  };`);

let app;
before(async () => {
  await server.start();
  shopToken = await sampleToken({ deviceName: 'e2e' });
  app = await startApp();
});
after(async () => {
  await app?.close();
  await server.stop();
});

test('without a token resume is refused with the session text', async () => {
  assert.deepEqual(await app.invoke('resume'), { ok: false, error: EXPIRED, type: 'string' });
  assert.deepEqual(keyringLabels(app, 'api-token'), []);
});

test('activate with the sample account stores the token and resume answers online', async () => {
  assert.deepEqual(await app.invoke('activate', { email: SAMPLE_EMAIL, password: SAMPLE_PASSWORD }), { ok: true, value: null });
  assert.deepEqual(keyringLabels(app, 'api-token'), ['api-token.com.quorvel.desktop']);
  const resumed = await app.invoke('resume');
  assert.equal(resumed.ok, true, resumed.error);
  assert.equal(resumed.value.mode, 'online');
  assert.equal(typeof resumed.value.message, 'string');
});

test('sync_pos fills the local catalog from the sample server', async () => {
  const synced = await app.invoke('sync_pos');
  assert.equal(synced.ok, true, synced.error);
  const catalog = (await shopGet('/api/v1/pos/products')).json.data;
  assert.ok(catalog.length > 0);
  assert.equal(synced.value.products_updated, catalog.length);
  const local = await app.invoke('get_pos_products');
  assert.equal(local.ok, true, local.error);
  const byId = (rows) => rows.map((p) => [p.id, p.name, p.quantity]).sort((a, b) => a[0] - b[0]);
  assert.deepEqual(byId(local.value), byId(catalog));
});

test('api_request GET /api/v1/dashboard answers the sample server value and the page shows it online', async () => {
  const expected = (await shopGet('/api/v1/dashboard')).json;
  assert.deepEqual(await app.invoke('api_request', { method: 'GET', path: '/api/v1/dashboard', body: null }), {
    ok: true,
    value: expected,
  });
  // The page starts again with the stored session: the overview with its figures, online.
  await app.cmd('POST', '/refresh', {});
  await app.waitForPage();
  await app.waitFor(`document.querySelectorAll('.status-grid .status-card').length === 5`, 20000);
  assert.deepEqual(await badge(app), { offline: false, online: true, text: 'متصل وآمن', footerOffline: false });
});

test('with the server stopped: resume offline, the cached dashboard, the page offline and a queued change', async () => {
  const dashboard = (await shopGet('/api/v1/dashboard')).json;
  server.pause();
  try {
    const resumed = await app.invoke('resume');
    assert.equal(resumed.ok, true, resumed.error);
    assert.equal(resumed.value.mode, 'offline');

    assert.deepEqual(await app.invoke('api_request', { method: 'GET', path: '/api/v1/dashboard', body: null }), {
      ok: true,
      value: { ...dashboard, _desktop_offline_cached: true },
    });

    // The page's own dashboard call, from the overview entry of the menu.
    await app.execute(`document.querySelector('.nav-item[data-section="overview"]').click();`);
    await app.waitFor(`document.querySelector('.connection-badge')?.classList.contains('offline')`, 20000);
    assert.deepEqual(await badge(app), { offline: true, online: false, text: 'وضع عدم الاتصال', footerOffline: true });
    assert.equal(await app.execute(`return document.querySelectorAll('.status-grid .status-card').length;`), 5);
    assert.equal(await app.execute(`return document.querySelector('.workspace-content .notice');`), null);

    const change = await app.invoke('api_request', {
      method: 'POST',
      path: '/api/v1/inventory/scan-increment',
      body: { barcode: 'PH-LM2-64' },
    });
    assert.equal(change.ok, false);
    assert.equal(change.type, 'string');
    assert.ok(change.error.includes(SAVED_LOCALLY), change.error);
    const queued = await app.invoke('get_local_api_operations');
    assert.equal(queued.ok, true, queued.error);
    assert.equal(queued.value.length, 1);
    const [operation] = queued.value;
    assert.deepEqual(
      { method: operation.method, path: operation.path, status: operation.status },
      { method: 'POST', path: '/api/v1/inventory/scan-increment', status: 'pending' },
    );
    assert.ok(change.error.includes(`${operation.id}. (`), change.error);
  } finally {
    server.resume();
  }
});

test('a sale queued while the server is stopped reaches it once through sync_pos', async () => {
  const invoicesBefore = (await shopGet('/api/v1/pos/invoices')).json.data.length;
  const product = (await shopGet('/api/v1/pos/products')).json.data.find((p) => p.id === 101);
  server.pause();
  let saleId;
  try {
    const queued = await app.invoke('queue_pos_sale', {
      sale: {
        customer_name: 'عميل الاختبار',
        customer_phone: '0500000000',
        sale_type: 'full_payment',
        items: [{ product_id: 101, quantity: 2, unit_price: product.sale_price }],
      },
    });
    assert.equal(queued.ok, true, queued.error);
    saleId = queued.value;
    const sales = await app.invoke('get_local_sales');
    assert.deepEqual(sales.value.map((s) => [s.id, s.status]), [[saleId, 'pending']]);
  } finally {
    server.resume();
  }

  const synced = await app.invoke('sync_pos');
  assert.equal(synced.ok, true, synced.error);
  assert.equal(synced.value.sales_synced, 1);
  assert.equal(synced.value.pending_sales, 0);
  // The change queued earlier went too.
  assert.equal(synced.value.operations_synced, 1);
  assert.equal(synced.value.pending_operations, 0);

  const invoices = (await shopGet('/api/v1/pos/invoices')).json.data;
  assert.equal(invoices.length, invoicesBefore + 1);
  assert.deepEqual(invoices.filter((i) => i.client_request_id === saleId).map((i) => i.items.map((x) => x.quantity)), [[2]]);
  const sold = (await shopGet('/api/v1/pos/products')).json.data.find((p) => p.id === 101);
  assert.equal(sold.quantity, product.quantity - 2);
  // Another run sends nothing again.
  const again = await app.invoke('sync_pos');
  assert.equal(again.ok, true, again.error);
  assert.equal(again.value.sales_synced, 0);
  assert.equal((await shopGet('/api/v1/pos/invoices')).json.data.length, invoicesBefore + 1);
});

test('download_report saves the export in Downloads, then the -1 file', async () => {
  const period = { from: '2025-01-01', to: '2025-01-31' };
  const csv = (await shopGet('/api/v1/reports/export?from=2025-01-01&to=2025-01-31')).bytes;
  const names = ['quorvel-report-2025-01-01-2025-01-31.csv', 'quorvel-report-2025-01-01-2025-01-31-1.csv'];
  for (const name of names) {
    const saved = await app.invoke('download_report', period);
    assert.deepEqual(saved, { ok: true, value: join(app.downloadsDir, name) });
    assert.ok(readFileSync(saved.value).equals(csv), `${name} holds the export byte for byte`);
  }
  assert.deepEqual(readdirSync(app.downloadsDir).sort(), [...names].sort());
});

test('backup_action list answers the sample backups', async () => {
  const listed = await app.invoke('backup_action', { action: 'list' });
  assert.equal(listed.ok, true, listed.error);
  const sample = (await shopGet('/api/v1/backups')).json;
  assert.deepEqual(listed.value, sample);
  assert.deepEqual(listed.value.data.map((b) => b.id), [2, 1]);
});

test('clear_local_session confirms the sign-out and leaves no entry in the keyring', async () => {
  assert.deepEqual(await app.invoke('clear_local_session'), { ok: true, value: SIGNED_OUT });
  assert.deepEqual(keyringLabels(app, 'api-token'), []);
  assert.deepEqual(keyringLabels(app, 'server-url'), []);
  assert.deepEqual(await app.invoke('resume'), { ok: false, error: EXPIRED, type: 'string' });
});
