// The application frame in the real window against the sample server: sign-in, the overview,
// offline start, sign-out, the stored theme and the command palette.
//
// The test runs its own sample server on the program's built-in port, so that it can stop it
// (see sample.mjs for its settings).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { BIN, startApp } from './harness.mjs';
import { EXPIRED, PORT, SampleServer, signInOnPage } from './sample.mjs';

const server = new SampleServer();
const startServer = () => server.start();
const stopServer = () => server.stop();

// Ends the program and starts it again with the same home, keyring and stored page data.
async function restart(app) {
  await app.cmd('DELETE', '');
  const created = await app.driver.request('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: BIN, args: ['--automation'] } } },
  });
  app.sessionId = created.sessionId;
  await app.waitForPage();
}

const screen = (app) => app.execute(`
  const app = document.getElementById('app');
  const text = (s) => app.querySelector(s)?.textContent.trim() ?? null;
  return {
    signIn: !!app.querySelector('.activation-layout'),
    shell: !!app.querySelector('.app-shell'),
    notice: app.querySelector('.notice') && { className: app.querySelector('.notice').className, text: text('.notice') },
    title: text('.topbar h1'),
    welcome: text('.welcome-card h2'),
    cards: [...app.querySelectorAll('.status-grid .status-card .card-label')].map((e) => e.textContent),
    badge: text('.connection-badge'),
    theme: document.documentElement.getAttribute('data-theme'),
  };`);

let app;
before(async () => {
  await startServer();
  app = await startApp();
});
after(async () => {
  await app?.close();
  await stopServer();
});

test('without a session the first screen is sign-in with the session-expired message', async () => {
  await app.waitFor(`!!document.querySelector('.activation-layout')`);
  const shown = await screen(app);
  assert.equal(shown.signIn, true);
  assert.deepEqual(shown.notice, { className: 'notice notice-error', text: EXPIRED });
  const origin = await app.execute(`return document.querySelector('.activation-card code').textContent;`);
  assert.equal(origin, `https://localhost:${PORT}`);
});

test('signing in with the sample account lands on the overview with its five cards', async () => {
  await signInOnPage(app);
  const shown = await screen(app);
  assert.equal(shown.title, 'نظرة عامة');
  assert.deepEqual(shown.cards, ['مبيعات اليوم', 'إيراد الشهر', 'مصروفات الشهر', 'إجمالي المنتجات', 'منتجات منخفضة المخزون']);
  assert.equal(shown.badge, 'متصل وآمن');
  assert.equal(await app.execute(`return document.querySelectorAll('.sidebar .nav-group').length;`), 5);
  assert.equal(await app.execute(`return document.querySelectorAll('.sidebar .nav-item').length;`), 18);
});

// Real key presses through WebDriver: Control+K, then the query typed into the focused field.
const pressCtrlK = (app) => app.chord('Control', 'k');

test('Ctrl+K opens the palette and "مخزون" finds the inventory entry', async () => {
  await pressCtrlK(app);
  await app.waitFor(`document.querySelector('dialog.command-palette')?.open === true`);
  await app.typeIntoFocused('مخزون');
  const found = await app.execute(`
    const items = [...document.querySelectorAll('.palette-item')];
    return { ids: items.map((i) => i.dataset.paletteSection), label: items[0]?.querySelector('strong').textContent };`);
  assert.deepEqual(found, { ids: ['inventory'], label: 'المخزون' });
  await app.press('Escape');
  await app.waitFor(`!document.querySelector('dialog.command-palette')`);
});

test('a stored dark theme survives a restart', async () => {
  const before = await app.execute(`
    const button = document.querySelector('[data-toggle-theme]');
    if (document.documentElement.getAttribute('data-theme') !== 'dark') button.click();
    return [document.documentElement.getAttribute('data-theme'), localStorage.getItem('quorvel.theme')];`);
  assert.deepEqual(before, ['dark', 'dark']);
  await restart(app);
  await app.waitFor(`!!document.querySelector('.app-shell')`, 20000);
  assert.equal((await screen(app)).theme, 'dark');
});

test('with the server stopped, a restart opens the offline overview without the dashboard request', async () => {
  await stopServer();
  await restart(app);
  await app.waitFor(`!!document.querySelector('.welcome-card')`, 30000);
  const shown = await screen(app);
  assert.equal(shown.welcome, 'أنت تعمل دون اتصال');
  assert.equal(shown.badge, 'وضع عدم الاتصال');
  assert.deepEqual(shown.cards, []);
  // A dashboard request would have failed and left its notice.
  assert.equal(shown.notice, null);
  await startServer();
});

test('signing out shows the host text as an info notice', async () => {
  await app.execute(`document.querySelector('[data-sign-out]').click();`);
  await app.waitFor(`!!document.querySelector('.activation-layout .notice')`, 20000);
  const shown = await screen(app);
  assert.equal(shown.notice.className, 'notice notice-info');
  assert.ok(
    ['تم إنهاء الجلسة وإبطال رمز الدخول على الخادم.', 'تم حذف رمز الدخول المحلي. تعذّر تأكيد إبطاله على الخادم؛ لن يستخدمه هذا التطبيق بعد الآن.'].includes(shown.notice.text),
    shown.notice.text,
  );
  await pressCtrlK(app);
  await sleep(300);
  assert.equal(await app.execute(`return !!document.querySelector('dialog.command-palette');`), false);
});
