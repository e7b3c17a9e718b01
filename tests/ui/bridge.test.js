import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// The host's own texts (the C++ tests check them).
const HOST = JSON.parse(readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/kept-locally.json'), 'utf8'));

// The shell's two indicators as the frame draws them while online.
const SHELL = `
  <main id="app">
    <aside><div class="sidebar-footer"><span class="status-dot"></span><span>متصل بالخادم</span></div></aside>
    <header><span class="connection-badge online"><i aria-hidden="true"></i>متصل وآمن</span></header>
  </main>`;

let bridge;
let invoke;

beforeEach(async () => {
  vi.resetModules();
  document.body.innerHTML = SHELL;
  invoke = vi.fn();
  window.quorvelBridge = { invoke };
  bridge = await import('../../ui/src/core/bridge.js');
  // The frame draws the indicators when the core tells of a change.
  await import('../../ui/src/frame/frame.js');
});

afterEach(() => {
  delete window.quorvelBridge;
});

function indicators() {
  const badge = document.querySelector('.connection-badge');
  const footer = document.querySelector('.sidebar-footer');
  return {
    badgeClass: [...badge.classList].filter((c) => c === 'offline' || c === 'online'),
    badgeText: badge.textContent,
    badgeIcon: badge.firstChild.nodeName === 'I' && badge.firstChild.getAttribute('aria-hidden') === 'true'
      && badge.firstChild.textContent === '',
    footerOffline: footer.classList.contains('offline'),
    footerText: footer.querySelectorAll('span')[1].textContent,
  };
}

const OFFLINE = { badgeClass: ['offline'], badgeText: 'وضع عدم الاتصال', badgeIcon: true, footerOffline: true, footerText: 'يعمل دون اتصال' };
const ONLINE = { badgeClass: ['online'], badgeText: 'متصل وآمن', badgeIcon: true, footerOffline: false, footerText: 'متصل بالخادم' };

describe('callApi', () => {
  test('sends api_request with body null when none is given and passes non-object answers through', async () => {
    invoke.mockResolvedValueOnce([1, 2]).mockResolvedValueOnce(7);
    await expect(bridge.callApi('GET', '/api/v1/products?per_page=50')).resolves.toEqual([1, 2]);
    await expect(bridge.callApi('GET', '/api/v1/count')).resolves.toBe(7);
    expect(invoke).toHaveBeenNthCalledWith(1, 'api_request', { method: 'GET', path: '/api/v1/products?per_page=50', body: null });
    expect(bridge.state.forcedOffline).toBe(false);
    expect(indicators()).toEqual(ONLINE);
  });

  test('passes a body through unchanged', async () => {
    invoke.mockResolvedValueOnce({ id: 3 });
    const body = { name: 'شاحن' };
    await expect(bridge.callApi('POST', '/api/v1/products', body)).resolves.toEqual({ id: 3 });
    expect(invoke).toHaveBeenCalledWith('api_request', { method: 'POST', path: '/api/v1/products', body });
  });

  test.each([
    ['an object', { data: [1], _desktop_offline_cached: true }, { data: [1] }],
    ['an array', Object.assign([4, 5], { _desktop_offline_cached: true }), [4, 5]],
  ])('a cached answer (%s) switches the indicators offline and loses its marker', async (_, answer, expected) => {
    invoke.mockResolvedValueOnce(answer);
    const got = await bridge.callApi('GET', '/api/v1/invoices?per_page=50');
    expect(got).toEqual(expected);
    expect('_desktop_offline_cached' in got).toBe(false);
    expect(bridge.state.forcedOffline).toBe(true);
    expect(indicators()).toEqual(OFFLINE);
  });

  test('a change kept locally switches offline and the same error reaches the caller', async () => {
    const error = 'انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة. المرجع: 0b9f6c1e-4a57-4c1b-9d2e-1f0a7b3c5d88. (Could not connect to server)';
    invoke.mockRejectedValueOnce(error);
    await expect(bridge.callApi('POST', '/api/v1/expenses', { amount: 5 })).rejects.toBe(error);
    expect(bridge.state.forcedOffline).toBe(true);
    expect(indicators()).toEqual(OFFLINE);

    const asError = new Error(error);
    invoke.mockRejectedValueOnce(asError);
    await expect(bridge.callApi('POST', '/api/v1/expenses', {})).rejects.toBe(asError);
  });

  // Kept behind an earlier change the server held back: the server answers, the page stays
  // online and the caller gets the host's text as it is.
  test.each([
    ['kept behind a held-back change', HOST.kept_behind],
    ['a password change behind a held-back change', HOST.not_kept[1]],
  ])('%s leaves the page online', async (_, error) => {
    invoke.mockRejectedValueOnce(error);
    await expect(bridge.callApi('PUT', '/api/v1/invoices/1046/paid-amount', { paid_amount: 60 })).rejects.toBe(error);
    expect(bridge.state.forcedOffline).toBe(false);
    expect(indicators()).toEqual(ONLINE);
  });

  test('any other error is passed on and leaves the page online', async () => {
    invoke.mockRejectedValueOnce('فشل الطلب: 500');
    await expect(bridge.callApi('GET', '/api/v1/products')).rejects.toBe('فشل الطلب: 500');
    expect(bridge.state.forcedOffline).toBe(false);
    expect(indicators()).toEqual(ONLINE);
  });
});

describe('setForcedOffline', () => {
  test.each([
    [false, true, OFFLINE],
    [false, false, ONLINE],
    [true, false, OFFLINE],
    [true, true, OFFLINE],
  ])('offlineMode %s, forced %s', (offlineMode, flag, expected) => {
    bridge.state.offlineMode = offlineMode;
    bridge.setForcedOffline(!flag);
    bridge.setForcedOffline(flag);
    expect(bridge.state.forcedOffline).toBe(flag);
    expect(indicators()).toEqual(expected);
  });

  test('does nothing to a page without the shell', () => {
    document.body.innerHTML = '<main id="app"><p>تسجيل الدخول</p></main>';
    bridge.setForcedOffline(true);
    expect(bridge.state.forcedOffline).toBe(true);
    expect(document.body.innerHTML).toBe('<main id="app"><p>تسجيل الدخول</p></main>');
  });
});

test('invokeCommand sends an empty object when no arguments are given', async () => {
  invoke.mockResolvedValueOnce(null);
  await expect(bridge.invokeCommand('get_local_sales')).resolves.toBeNull();
  expect(invoke).toHaveBeenCalledWith('get_local_sales', {});
});

test('the script stops when the root element is missing', async () => {
  vi.resetModules();
  document.body.innerHTML = '';
  await expect(import('../../ui/src/core/bridge.js')).rejects.toThrow('Desktop application root is missing.');
});
