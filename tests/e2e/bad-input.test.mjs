// Bad input through the real window's bridge: for every command with arguments, each argument
// missing, of the wrong type, a 10 MB text, a text that is not valid Unicode (a lone surrogate,
// the one kind of invalid text a page's string can carry) and deep nesting. Each call must be
// answered with a message, the window must stay alive, and the local database must hold the
// same rows afterwards (every table, row by row).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { SAMPLE_EMAIL, SAMPLE_PASSWORD, SampleServer } from './sample.mjs';

const server = new SampleServer();
let app;

// Arguments that read well but that every body refuses without changing anything, so that
// what a row changes is the one bad argument.
const REFUSED = {
  activate: { email: 'nobody@sample.shop', password: 'wrong' },
  api_request: { method: 'GET', path: '/api/v1/not-allowed', body: null },
  queue_pos_sale: { sale: { customer_name: '', customer_phone: '', sale_type: 'full_payment', items: [] } },
  discard_conflicted_sale: { saleId: 'no-such-sale' },
  discard_conflicted_api_operation: { operationId: 'no-such-operation' },
  backup_action: { action: 'explode', backupId: null, password: null },
  upload_backup: { fileName: 'shop.quorvel-backup', contentBase64: '!!!!' },
  download_backup: { backupId: 999999, fileName: 'shop.quorvel-backup' },
  download_report: { from: 'first', to: 'last' },
  upload_catalog_image: { kind: 'users', id: 1, fileName: 'phone.png', contentBase64: '!!!!' },
  delete_catalog_image: { kind: 'users', id: 1 },
};

// The argument table of the bridge: key, type, required.
const ARGS = {
  activate: [['email', 'text', true], ['password', 'text', true]],
  api_request: [['method', 'text', true], ['path', 'text', true], ['body', 'value', false]],
  queue_pos_sale: [['sale', 'value', true]],
  discard_conflicted_sale: [['saleId', 'text', true]],
  discard_conflicted_api_operation: [['operationId', 'text', true]],
  backup_action: [['action', 'text', true], ['backupId', 'int', false], ['password', 'text', false]],
  upload_backup: [['fileName', 'text', true], ['contentBase64', 'text', true]],
  download_backup: [['backupId', 'int', true], ['fileName', 'text', true]],
  download_report: [['from', 'text', true], ['to', 'text', true]],
  upload_catalog_image: [['kind', 'text', true], ['id', 'int', true], ['fileName', 'text', true], ['contentBase64', 'text', true]],
  delete_catalog_image: [['kind', 'text', true], ['id', 'int', true]],
};

const WRONG = {
  text: [5, { text: 'x' }],
  // 2^63, one beyond the signed 64-bit range, is exact in a double and in JSON.
  int: ['3', 3.5, 2 ** 63],
};

// Where the text-like bad values go: the argument itself, or for the sale its customer's name.
const textPlaces = (command) => {
  const places = ARGS[command].filter(([, type]) => type === 'text').map(([key]) => key);
  if (command === 'queue_pos_sale') places.push('sale.customer_name');
  if (command === 'api_request') places.push('body.note');
  return places;
};
const valuePlaces = (command) => ARGS[command].filter(([, type]) => type === 'value').map(([key]) => key);

function rows() {
  const out = [];
  for (const command of Object.keys(ARGS)) {
    for (const [key, type, required] of ARGS[command]) {
      if (required) out.push({ command, what: `without ${key}`, key, kind: 'missing', names: key });
      for (const value of WRONG[type] ?? [])
        out.push({ command, what: `${key} as ${JSON.stringify(value)}`, key, kind: 'value', value, names: key });
    }
    for (const key of textPlaces(command)) {
      out.push({ command, what: `${key} a 10 MB text`, key, kind: 'big' });
      out.push({ command, what: `${key} with a lone surrogate`, key, kind: 'surrogate' });
    }
    for (const key of [...valuePlaces(command), ...textPlaces(command).slice(0, 1)])
      out.push({ command, what: `${key} nested 200 deep`, key, kind: 'deep', value: 200 });
    for (const key of valuePlaces(command))
      out.push({ command, what: `${key} nested 100000 deep`, key, kind: 'deep', value: 100000 });
  }
  return out;
}

// One call, its arguments built in the page (a 10 MB text never crosses WebDriver).
function call(row) {
  return app.executeAsync(
    `const [name, base, row, done] = arguments;
     const args = structuredClone(base);
     const path = row.key.split('.');
     let holder = args;
     for (const part of path.slice(0, -1)) {
       if (holder[part] === null || typeof holder[part] !== 'object') holder[part] = {};
       holder = holder[part];
     }
     const last = path[path.length - 1];
     if (row.kind === 'missing') delete holder[last];
     else if (row.kind === 'value') holder[last] = row.value;
     else if (row.kind === 'big') holder[last] = 'ب'.repeat(5 * 1024 * 1024);
     else if (row.kind === 'surrogate') holder[last] = 'فاتورة \\uD800 ' + String.fromCharCode(0xDFFF);
     else if (row.kind === 'deep') { let v = 'x'; for (let i = 0; i < row.value; i += 1) v = i % 2 ? [v] : { v }; holder[last] = v; }
     let sent;
     try {
       sent = window.quorvelBridge.invoke(name, args);
     } catch (error) {
       sent = Promise.reject(String(error));
     }
     sent.then(
       (value) => done({ ok: true, value: JSON.stringify(value)?.slice(0, 300) }),
       (error) => done({ ok: false, error: String(error).slice(0, 400), type: typeof error }));`,
    [row.command, REFUSED[row.command], { key: row.key, kind: row.kind, value: row.value }],
  );
}

// Every row of every table, as text.
function snapshot() {
  const file = join(app.dataDir, 'quorvel-desktop.sqlite');
  if (!existsSync(file)) return 'no database';
  const tables = ['pos_products', 'pos_sales', 'api_operations', 'api_response_cache'];
  const sql = tables.map((t) => `SELECT '${t}', COUNT(*) FROM ${t}; SELECT * FROM ${t} ORDER BY rowid;`).join(' ');
  const run = spawnSync('sqlite3', ['-readonly', file, sql], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
  return run.stdout;
}

before(async () => {
  await server.start();
  app = await startApp();
  assert.equal((await app.invoke('activate', { email: SAMPLE_EMAIL, password: SAMPLE_PASSWORD })).ok, true);
  // Rows in every table: the catalog, a cached answer, a sale and a refused change.
  assert.equal((await app.invoke('sync_pos')).ok, true);
  assert.equal((await app.invoke('api_request', { method: 'GET', path: '/api/v1/dashboard', body: null })).ok, true);
  const sale = {
    customer_name: 'ريم العلي',
    customer_phone: '0933123456',
    sale_type: 'full_payment',
    items: [{ product_id: 201, quantity: 1, unit_price: 85 }],
  };
  assert.equal((await app.invoke('queue_pos_sale', { sale })).ok, true);
});
after(async () => {
  await app?.close();
  await server.stop();
});

test('every command answers bad arguments with a message and changes nothing', { timeout: 600000 }, async () => {
  const before = snapshot();
  assert.match(before, /pos_products\|12/);
  const faults = [];
  for (const row of rows()) {
    const label = `${row.command} ${row.what}`;
    let answer;
    try {
      answer = await call(row);
    } catch (error) {
      faults.push(`${label}: no answer (${error.message})`);
      continue;
    }
    if (answer.ok) faults.push(`${label}: answered a value ${answer.value}`);
    else if (answer.type !== 'string' || answer.error.trim() === '') faults.push(`${label}: no message (${answer.type})`);
    else if (row.names && !(answer.error.includes(`\`${row.names}\``) && answer.error.includes(row.command)))
      faults.push(`${label}: the message does not name the key and the command: ${answer.error}`);
    assert.equal(await app.execute('return 1 + 1;'), 2, `${label}: the window answers`);
    const now = snapshot();
    if (now !== before) faults.push(`${label}: the database changed`);
  }
  assert.deepEqual(faults, []);
  // The window still works: a local command answers the catalog of before.
  const products = await app.invoke('get_pos_products');
  assert.equal(products.ok, true, products.error);
  assert.equal(products.value.length, 12);
  assert.deepEqual(existsSync(app.downloadsDir) ? readdirSync(app.downloadsDir) : [], []);
});
