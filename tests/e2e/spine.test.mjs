// The window, the compiled-in page and the command bridge, end to end.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { startApp } from './harness.mjs';

const commandsSource = readFileSync(fileURLToPath(new URL('../../src/offline/commands.cpp', import.meta.url)), 'utf8');
const distAssets = fileURLToPath(new URL('../../ui/dist/assets', import.meta.url));
const botImage = readdirSync(distAssets).find((n) => n.startsWith('quorvel-bot-'));
const script = readdirSync(distAssets).find((n) => n.endsWith('.js'));
const scriptDigest = createHash('sha256').update(readFileSync(join(distAssets, script))).digest('base64');
const hasCommand = (name) => commandsSource.includes(`"${name}"`);

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

test('the page comes from the asset table, with its fonts, image and script', async () => {
  assert.equal(await app.url(), 'quorvel://app/index.html');
  const page = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    (async () => {
      await document.fonts.ready;
      await Promise.all([...document.fonts].map((f) => f.load().catch(() => null)));
      const img = new Image();
      await new Promise((r) => { img.onload = img.onerror = r; img.src = './assets/' + arguments[0]; });
      done({
        lang: document.documentElement.lang,
        dir: document.documentElement.dir,
        title: document.title,
        drawn: document.getElementById('app').childElementCount > 0,
        fonts: [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Tajawal' && f.status === 'loaded').length,
        tajawal: document.fonts.check('16px Tajawal'),
        image: [img.naturalWidth, img.naturalHeight],
        uuid: typeof crypto.randomUUID === 'function',
      });
    })();`, [botImage]);
  assert.deepEqual(page, {
    lang: 'ar', dir: 'rtl', title: 'Quorvel Desktop', drawn: true, fonts: 4, tajawal: true,
    image: [320, 320], uuid: true,
  });
});

test('the window opens at 1180 x 780 and cannot be made smaller than 760 x 620', async () => {
  assert.deepEqual(await app.innerSize(), { width: 1180, height: 780 });
  await app.setWindowRect({ width: 500, height: 400 });
  const small = await app.innerSize();
  assert.deepEqual(small, { width: 760, height: 620 });
  await app.setWindowRect({ width: 1300, height: 900 });
  assert.deepEqual(await app.innerSize(), { width: 1300, height: 900 });
  await app.setWindowRect({ width: 1180, height: 780 });
});

test('Ctrl with plus, minus and 0 does not zoom the page', async () => {
  await app.execute(`window.__keys = []; document.addEventListener('keydown', (e) => e.ctrlKey && e.key !== 'Control' && window.__keys.push(e.key));`);
  const CTRL = '\uE009';
  const press = (key) => [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }];
  await app.cmd('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: CTRL }, ...press('+'), ...press('+'), ...press('-'), ...press('0'), { type: 'keyUp', value: CTRL }] }],
  });
  await app.cmd('DELETE', '/actions');
  // The keys reached the page ('+' may arrive as '=', its unshifted key).
  assert.equal((await app.execute('return window.__keys;')).length, 4);
  assert.deepEqual(await app.innerSize(), { width: 1180, height: 780 });
  assert.equal(await app.execute('return window.devicePixelRatio;'), 1);
});

test('a script element inserted into the page does not run', async () => {
  const outcome = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    let violation = null;
    document.addEventListener('securitypolicyviolation', (e) => { violation = [e.violatedDirective, e.originalPolicy]; }, { once: true });
    const s = document.createElement('script');
    s.textContent = 'window.__injected = true;';
    document.head.append(s);
    setTimeout(() => done({ ran: window.__injected === true, violation }), 200);`);
  assert.equal(outcome.ran, false);
  const [directive, policy] = outcome.violation;
  assert.match(directive, /^script-src/);
  assert.equal(
    policy.replace(/ data: https:\/\/[^;]+;/, ' data: ORIGIN;'),
    "default-src 'self'; img-src 'self' asset: http://asset.localhost data: ORIGIN; style-src 'self'; " +
      `script-src 'self' 'sha256-${scriptDigest}'; connect-src ipc: http://ipc.localhost`,
  );
});

test('the page cannot reach the bridge without the invocation key', async () => {
  const outcome = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.quorvel.postMessage({ key: '0'.repeat(32), id: 1, cmd: 'get_local_sales', args: {} })
      .then((v) => done({ ok: true, v }), (e) => done({ ok: false, message: String(e?.message ?? e) }));`);
  assert.equal(outcome.ok, false);
  assert.match(outcome.message, /invocation key/);
  // Nothing on the page's globals holds a key-shaped value.
  const exposed = await app.execute(`
    return Object.getOwnPropertyNames(window).filter((k) => {
      try { return /[0-9a-f]{32}/.test(String(window[k])); } catch { return false; }
    });`);
  assert.deepEqual(exposed, []);
});

test('get_pos_products answers an empty list on a fresh install', { skip: !hasCommand('get_pos_products') && 'command not in the table yet' }, async () => {
  assert.deepEqual(await app.invoke('get_pos_products', {}), { ok: true, value: [] });
});

test('queue_pos_sale with a sale that lacks the customer is rejected with its message', { skip: !hasCommand('queue_pos_sale') && 'command not in the table yet' }, async () => {
  const answer = await app.invoke('queue_pos_sale', {
    sale: { customer_name: '', customer_phone: '', items: [{ product_id: 1, quantity: 1 }] },
  });
  assert.deepEqual(answer, { ok: false, error: 'أدخل اسم العميل ورقم هاتفه قبل حفظ الفاتورة.', type: 'string' });
});

test('unknown names are rejected with the shell text', async () => {
  for (const name of ['no_such_command', 'Get_pos_products', 'get_pos_product']) {
    const answer = await app.invoke(name, {});
    assert.equal(answer.ok, false, name);
    assert.equal(answer.type, 'string');
    assert.match(answer.error, new RegExp(`${name}.*not found`));
  }
});

test('arguments cross the bridge as JSON and are checked there', { skip: !hasCommand('discard_conflicted_sale') && 'command not in the table yet' }, async () => {
  const missing = await app.invoke('discard_conflicted_sale', { sale_id: 'x' });
  assert.equal(missing.ok, false);
  assert.match(missing.error, /saleId.*discard_conflicted_sale/);
  const number = await app.invoke('discard_conflicted_sale', { saleId: 7 });
  assert.equal(number.ok, false);
  assert.match(number.error, /saleId.*discard_conflicted_sale.*string/);
});

test('printing in a test run writes a PDF instead of opening the dialog', async () => {
  await app.execute('setTimeout(() => window.print(), 0); return true;');
  const file = join(app.printDir, 'print-1.pdf');
  const end = Date.now() + 30000;
  while (!existsSync(file) && Date.now() < end) await sleep(100);
  assert.ok(existsSync(file), 'no PDF was printed');
  assert.equal(readFileSync(file).subarray(0, 5).toString(), '%PDF-');
  // The page is not blocked by a modal dialog.
  assert.equal(await app.execute('return 1 + 1;'), 2);
});

test('a task command answers from its worker through the main thread', async () => {
  // Without a stored token, resume refuses with the session-expired message.
  const answers = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
    Promise.all([settle(window.quorvelBridge.invoke('resume', {})), settle(window.quorvelBridge.invoke('resume'))]).then(done);`);
  for (const answer of answers) {
    assert.equal(answer.ok, false);
    assert.equal(typeof answer.error, 'string');
    assert.ok(answer.error.length > 0);
  }
  assert.equal(answers[0].error, answers[1].error);
});
