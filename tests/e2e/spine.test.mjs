// The window, the compiled-in page and the command bridge, end to end.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startApp } from './harness.mjs';

const commandsSource = readFileSync(fileURLToPath(new URL('../../src/offline/commands.cpp', import.meta.url)), 'utf8');
const botImage = readdirSync(fileURLToPath(new URL('../../ui/dist/assets', import.meta.url))).find((n) => n.startsWith('quorvel-bot-'));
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

test('a script element inserted into the page does not run', async () => {
  const outcome = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    let violation = null;
    document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; }, { once: true });
    const s = document.createElement('script');
    s.textContent = 'window.__injected = true;';
    document.head.append(s);
    setTimeout(() => done({ ran: window.__injected === true, violation }), 200);`);
  assert.equal(outcome.ran, false);
  assert.match(outcome.violation ?? '', /^script-src/);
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
