// Security of the real program: server certificates it must refuse, the session token that
// must stay out of every file of the profile and out of the page, bridge calls without the
// invocation key, and server texts with HTML that every built screen shows as text.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, test } from 'node:test';

import { startApp } from './harness.mjs';
import { CERTS, SAMPLE_EMAIL, SAMPLE_PASSWORD, SampleServer, signInOnPage } from './sample.mjs';

const NO_CONNECTION = 'تعذّر الاتصال بالخادم: ';
const MARKUP = '<img src=x data-injected=1 onerror="window.__injected=1">';

const cleanups = [];
after(async () => {
  for (const step of cleanups.reverse()) await step();
});

function openssl(args, cwd) {
  const run = spawnSync('openssl', args, { cwd, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`openssl ${args[0]}: ${run.stderr}`);
}

// A server chain signed by the program's own test root: for another host name, or expired.
function chainFromTestRoot(kind) {
  const dir = mkdtempSync(join(tmpdir(), `quorvel-${kind}-`));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  copyFileSync(join(CERTS, 'ca.pem'), join(dir, 'ca.pem'));
  const host = kind === 'other-host' ? 'shop.example' : 'localhost';
  writeFileSync(join(dir, 'ext.cnf'), `basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:${host}${kind === 'other-host' ? '' : ',IP:127.0.0.1'}\n`);
  openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'server.key', '-out', 'server.csr', '-subj', `/CN=${host}`], dir);
  // -days -1: valid until a day before it was made.
  openssl(['x509', '-req', '-in', 'server.csr', '-CA', join(CERTS, 'ca.pem'), '-CAkey', join(CERTS, 'ca.key'),
    '-CAcreateserial', '-CAserial', join(dir, 'ca.srl'), '-days', kind === 'expired' ? '-1' : '30', '-sha256', '-extfile', 'ext.cnf', '-out', 'server.pem'], dir);
  return dir;
}

function keyringSecret(app) {
  const run = spawnSync('secret-tool', ['lookup', 'service', 'com.quorvel.desktop', 'user', 'api-token'], { env: app.env, encoding: 'utf8' });
  return run.status === 0 ? run.stdout.replace(/\n$/, '') : '';
}

test('a server certificate from another authority, for another host name or expired is refused', async () => {
  const app = await startApp();
  cleanups.push(() => app.close());
  const chains = [
    ['another authority', join(CERTS, 'foreign'), /issuer|self.signed|unable to get/i],
    ['another host name', chainFromTestRoot('other-host'), /host ?name|subject.*name|does not match/i],
    ['expired', chainFromTestRoot('expired'), /expired/i],
  ];
  for (const [what, certs, reason] of chains) {
    const server = new SampleServer(undefined, { certs });
    await server.start();
    try {
      const answer = await app.invoke('activate', { email: SAMPLE_EMAIL, password: SAMPLE_PASSWORD });
      assert.equal(answer.ok, false, `${what}: signed in`);
      assert.ok(answer.error.startsWith(NO_CONNECTION), `${what}: ${answer.error}`);
      assert.match(answer.error, reason, what);
      assert.equal(keyringSecret(app), '', `${what}: a token was stored`);
    } finally {
      await server.stop();
    }
  }
});

// What each built screen shows of the hostile shop (the sample server with --texts hostile).
// A new screen is one more row. `open` names the button that opens the detail of the record
// whose row shows the markup, and what the detail (in `in`, else the screen) then shows.
const SCREENS = [
  { section: 'overview', shows: `${MARKUP} مبيعات اليوم` },
  // The screen draws the local catalog, so it is synced first.
  { section: 'pos', shows: MARKUP, prepare: (app) => app.invoke('sync_pos') },
  { section: 'inventory', shows: `${MARKUP} SKU` },
  // A sale the server refuses with a hostile text: its conflict row.
  { section: 'sync', shows: `${MARKUP} رفض الفاتورة`, prepare: queueRefusedSale },
  { section: 'backups', shows: MARKUP },
  // The debt invoice's customer among the amounts due.
  { section: 'reports', shows: `${MARKUP} محمد الخطيب` },
  { section: 'invoices', shows: `${MARKUP} محمد الخطيب`, open: { button: '[data-invoice-details]', shows: `${MARKUP} يسدد الباقي` } },
  { section: 'expenses', shows: `${MARKUP} اشتراك الإنترنت` },
  { section: 'card-recharges', shows: `${MARKUP} سيريتل - وحدات` },
  { section: 'suppliers', shows: `${MARKUP} مستودع الشام للإكسسوارات` },
  {
    section: 'purchases',
    shows: `${MARKUP} مستودع الشام للإكسسوارات`,
    open: { button: '[data-purchase-details]', in: 'dialog[open]', shows: `${MARKUP} الدفع نهاية الشهر` },
  },
  { section: 'catalog', shows: `${MARKUP} أغطية` },
  { section: 'products', shows: `${MARKUP} هاتف نوفا X5 128 جيجا` },
  { section: 'payrolls', shows: `${MARKUP} سامر حداد` },
  { section: 'users', shows: `${MARKUP} لين العلي` },
  { section: 'attendance', shows: `${MARKUP} صاحب المحل` },
  {
    section: 'repairs',
    shows: `${MARKUP} محمد الحلبي`,
    open: { button: '[data-repair-view]', in: 'dialog[open]', shows: `${MARKUP} الشاشة مكسورة` },
  },
  // The thread of another ticket than the one the screen opens by itself.
  { section: 'support', shows: `${MARKUP} مشكلة في طباعة`, open: { button: '[data-support-ticket]', shows: `${MARKUP} أهلاً بك، هل تستخدم` } },
];

async function queueRefusedSale(app) {
  const sale = {
    customer_name: 'لؤي الشامي',
    customer_phone: '0944555666',
    sale_type: 'full_payment',
    items: [{ product_id: 201, quantity: 1, unit_price: 85 }],
  };
  assert.equal((await app.invoke('queue_pos_sale', { sale })).ok, true);
  const synced = await app.invoke('sync_pos');
  assert.equal(synced.ok, true, synced.error);
  assert.equal(synced.value.conflicted_sales, 1);
}

// The text in the encodings a file or page could hold it in.
function encodings(token) {
  const bytes = Buffer.from(token, 'utf8');
  return [
    ['text', bytes],
    ['UTF-16', Buffer.from(token, 'utf16le')],
    ['Base64', Buffer.from(bytes.toString('base64').replace(/=+$/, ''))],
    ['Base64 URL', Buffer.from(bytes.toString('base64url'))],
    ['hexadecimal', Buffer.from(bytes.toString('hex'))],
    ['HEXADECIMAL', Buffer.from(bytes.toString('hex').toUpperCase())],
    ['percent-encoded', Buffer.from(encodeURIComponent(token))],
    ['JSON', Buffer.from(JSON.stringify(token).slice(1, -1))],
  ];
}

function filesUnder(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(path));
    else if (entry.isFile()) out.push(path);
  }
  return out;
}

test('the hostile shop: HTML shows as text on every screen, the bridge wants its key, the token stays out of files and page', { timeout: 240000 }, async () => {
  const server = new SampleServer(undefined, { args: ['--texts', 'hostile'] });
  await server.start();
  cleanups.push(() => server.stop());
  const app = await startApp();
  let closed = false;
  cleanups.push(() => (closed ? app._cleanup() : app.close()));

  await signInOnPage(app, { ready: `document.querySelector('.workspace-content')?.textContent.includes(${JSON.stringify(MARKUP)})` });
  const token = keyringSecret(app);
  assert.ok(token.length >= 16, 'the sample server gave a token');

  // Waits until `where` shows `text` (or the markup became an element), then looks for elements
  // made of the markup and for the token.
  async function showsAsText(what, where, text) {
    await app.waitFor(`document.querySelector(${JSON.stringify(where)})?.textContent.includes(${JSON.stringify(text)}) || !!document.querySelector('[data-injected]')`, 20000);
    await sleep(200);  // time for an injected element's handler to run
    assert.deepEqual(
      await app.execute(`return { elements: document.querySelectorAll('[data-injected]').length, ran: window.__injected ?? null };`),
      { elements: 0, ran: null },
      `${what}: markup of a server text became an element`,
    );
    const page = await app.execute(`return document.documentElement.outerHTML + JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage });`);
    assert.ok(!page.includes(token), `${what}: the token is in the page`);
  }

  for (const screen of SCREENS) {
    await screen.prepare?.(app);
    await app.execute(`document.querySelector('.nav-item[data-section="${screen.section}"]').click();`);
    await showsAsText(screen.section, '.workspace-content', screen.shows);
    if (!screen.open) continue;
    const opened = await app.execute(
      `const [button, text] = arguments;
       const target = [...document.querySelectorAll(button)].find((b) => (b.closest('tr') ?? b).textContent.includes(text));
       target?.click();
       return Boolean(target);`,
      [screen.open.button, MARKUP],
    );
    assert.ok(opened, `${screen.section}: no row with the markup to open`);
    await showsAsText(`${screen.section} detail`, screen.open.in ?? '.workspace-content', screen.open.shows);
    await app.execute(`for (const dialog of document.querySelectorAll('dialog[open]')) dialog.close();`);
  }

  // Files in Downloads, so that they are searched as well.
  assert.equal((await app.invoke('download_report', { from: '2025-01-01', to: '2025-01-31' })).ok, true);
  assert.equal((await app.invoke('download_backup', { backupId: 2, fileName: 'x.quorvel-backup' })).ok, true);

  // Bridge calls without the key, with a wrong one, and with one of the right length.
  const goodKeyLength = 32;
  // Each as JSON text (the form the page's bridge sends) and as a value.
  for (const key of [undefined, 'wrong', '0'.repeat(goodKeyLength), null]) {
    for (const asText of [true, false]) {
      const answer = await app.executeAsync(
        `const [key, asText, done] = arguments;
         const message = { id: 1, cmd: 'queue_pos_sale', args: { sale: { customer_name: 'دخيل', customer_phone: '0999', sale_type: 'gift', items: [{ product_id: 201, quantity: 1 }] } } };
         if (key !== undefined) message.key = key;
         window.webkit.messageHandlers.quorvel.postMessage(asText ? JSON.stringify(message) : message).then(
           (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
        [key, asText],
      );
      assert.equal(answer.ok, false, `key ${key}: the call ran`);
      assert.match(answer.error, /invalid invocation key/, `key ${key}`);
    }
  }
  const sales = await app.invoke('get_local_sales');
  assert.deepEqual(sales.value.map((s) => s.payload.customer_name), ['لؤي الشامي'], 'a call without the key stored a sale');

  // Close the window first, so that the web storage and the database are written out.
  await app.driver.request('DELETE', `/session/${app.sessionId}`).catch(() => {});
  closed = true;
  await sleep(1000);
  const found = [];
  for (const file of filesUnder(app.home)) {
    // The keyring is where the token belongs (encrypted with the unlock password).
    if (relative(app.home, file).startsWith(join('.local', 'share', 'keyrings'))) continue;
    if (statSync(file).size > 64 * 1024 * 1024) continue;
    const bytes = readFileSync(file);
    for (const [name, needle] of encodings(token))
      if (bytes.includes(needle)) found.push(`${relative(app.home, file)} (${name})`);
  }
  assert.deepEqual(found, [], 'the token in a file of the profile');
  assert.ok(filesUnder(app.home).some((f) => f.endsWith('quorvel-desktop.sqlite')), 'the database was searched');
});
