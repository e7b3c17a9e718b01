import { invoke, key, root, settle } from './page.js';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { setForcedOffline, state } from '../../ui/src/core/bridge.js';
import { formatMoney } from '../../ui/src/core/format.js';
import { screenRenderers } from '../../ui/src/core/screens.js';
import { applyTheme, navModel, renderShell, startApp } from '../../ui/src/frame/frame.js';
import '../../ui/src/screens/overview.js';
import { laterHtml, untilNextDrawing } from '../../ui/src/widgets/drawn.js';
import { dataTableHtml } from '../../ui/src/widgets/table.js';

const EXPIRED = 'انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.';
const ONLINE = { mode: 'online', message: 'تم الاتصال بالخادم <بنجاح>.' };
const OFFLINE = { mode: 'offline', message: 'الخادم غير متاح.' };

// The system's colour scheme, switchable by the tests.
const scheme = {
  matches: false,
  listeners: new Set(),
  addEventListener(type, listener) {
    this.listeners.add(listener);
  },
  set(dark) {
    this.matches = dark;
    for (const listener of this.listeners) listener({ matches: dark });
  },
};
window.matchMedia = () => scheme;

// A fake host: answers per command name, recording every call.
function host(answers) {
  invoke.mockImplementation(async (name, args) => {
    const answer = answers[name];
    if (answer === undefined) throw new Error(`unexpected command ${name}`);
    return typeof answer === 'function' ? answer(args) : answer;
  });
}
const calls = (name) => invoke.mock.calls.filter(([called]) => called === name);
const reject = (text) => () => Promise.reject(text);
const nextTask = () => new Promise((done) => setTimeout(done, 0));
// The task after the next painted frame (jsdom gives frames).
const nextFrame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));

beforeAll(async () => {
  host({ resume: reject(EXPIRED) });
  await startApp();
});

beforeEach(() => {
  invoke.mockReset();
  localStorage.clear();
  scheme.matches = false;
  applyTheme();
  Object.assign(state, { sessionStatus: null, offlineMode: false, forcedOffline: false });
});

afterEach(() => {
  root().querySelector('dialog.command-palette')?.close();
  for (const id of Object.keys(screenRenderers)) if (id !== 'overview') delete screenRenderers[id];
});

async function bootWith(answers) {
  host(answers);
  const { boot } = await import('../../ui/src/frame/frame.js');
  await boot();
  await settle();
}

const text = (selector) => root().querySelector(selector)?.textContent.trim();

describe('start and sign-in', () => {
  test('with no stored session the first screen is sign-in with the host message as an error', async () => {
    await bootWith({ resume: reject(EXPIRED) });
    expect(root().querySelector('.activation-layout')).not.toBeNull();
    const notice = root().querySelector('.activation-card .notice');
    expect([notice.className, notice.getAttribute('role'), notice.textContent]).toEqual(['notice notice-error', 'alert', EXPIRED]);
    const card = root().querySelector('.activation-card p.muted');
    expect(card.textContent).toMatch(/^سجّل الدخول بحساب متجرك\. خادم الاتصال ثابت: https:\/\/[^ ]+\.$/);
    expect(card.querySelector('code').dir).toBe('ltr');
    expect(document.activeElement).toBe(root().querySelector('#email'));
  });

  test('a refused sign-in draws the screen anew with empty fields; an accepted one boots again', async () => {
    await bootWith({ resume: reject(EXPIRED), activate: reject('بيانات الدخول غير صحيحة') });
    const fill = () => {
      const form = root().querySelector('#activation-form');
      form.elements.email.value = 'owner@sample.shop';
      form.elements.password.value = 'secret';
      form.dispatchEvent(new Event('submit', { cancelable: true }));
      return form.querySelector('button');
    };
    const button = fill();
    expect([button.disabled, button.textContent]).toEqual([true, 'جارٍ التحقق...']);
    await settle();
    expect(calls('activate')).toEqual([['activate', { email: 'owner@sample.shop', password: 'secret' }]]);
    expect(text('.activation-card .notice')).toBe('بيانات الدخول غير صحيحة');
    const form = root().querySelector('#activation-form');
    expect([form.elements.email.value, form.elements.password.value, form.querySelector('button').disabled]).toEqual(['', '', false]);
    // The first empty field: typing the password there would be stopped by the empty e-mail.
    expect(document.activeElement).toBe(form.elements.email);

    invoke.mockClear();
    host({ activate: { status: 'ok' }, resume: OFFLINE });
    fill();
    await settle();
    expect(calls('resume')).toHaveLength(1);
    expect(text('.topbar h1')).toBe('نظرة عامة');
  });
});

describe('overview', () => {
  test('online, loads the five cards', async () => {
    const dashboard = { today_sales: 1250.5, month_revenue: '<b>غير محسوب</b>', month_expenses: 0, total_products: 1234, low_stock_count: null };
    await bootWith({ resume: ONLINE, api_request: dashboard });
    expect(calls('api_request')).toEqual([['api_request', { method: 'GET', path: '/api/v1/dashboard', body: null }]]);
    const cards = [...root().querySelectorAll('.status-grid .status-card')].map((card) => [card.querySelector('.card-label').textContent, card.querySelector('strong').textContent]);
    expect(cards).toEqual([
      ['مبيعات اليوم', formatMoney(1250.5)],
      ['إيراد الشهر', '<b>غير محسوب</b>'],
      ['مصروفات الشهر', formatMoney(0)],
      ['إجمالي المنتجات', '1234'],
      ['منتجات منخفضة المخزون', '—'],
    ]);
    expect(text('.welcome-card p')).toBe(ONLINE.message);
    expect(root().querySelectorAll('.quick-action[data-section]')).toHaveLength(4);
    expect(text('.connection-badge')).toBe('متصل وآمن');
  });

  test('offline, opens without the dashboard request and with the offline indicators', async () => {
    await bootWith({ resume: OFFLINE });
    expect(calls('api_request')).toEqual([]);
    expect(state.offlineMode).toBe(true);
    expect(text('.welcome-card h2')).toBe('أنت تعمل دون اتصال');
    expect(root().querySelector('.status-grid')).toBeNull();
    expect(root().querySelector('.connection-badge').className).toBe('connection-badge offline');
    expect(text('.connection-badge')).toBe('وضع عدم الاتصال');
    expect(root().querySelector('.sidebar-footer').className).toBe('sidebar-footer offline');
    expect(root().querySelector('.status-dot').className).toBe('status-dot offline');
    expect(text('.sidebar-footer')).toBe('يعمل دون اتصال');
  });

  test('the welcome card follows the badge when the connection drops and comes back during the session', async () => {
    const { ONLINE_WELCOME, OFFLINE_WELCOME } = await import('../../ui/src/screens/overview.js');
    const welcome = () => [text('.welcome-card h2'), text('.welcome-card p'), text('.connection-badge')];
    await bootWith({ resume: { mode: 'online', message: ONLINE_WELCOME }, api_request: {} });
    const online = welcome();
    expect(online).toEqual([online[0], ONLINE_WELCOME, 'متصل وآمن']);
    setForcedOffline(true);
    expect(welcome()).toEqual(['أنت تعمل دون اتصال', OFFLINE_WELCOME, 'وضع عدم الاتصال']);
    setForcedOffline(false);
    expect(welcome()).toEqual(online);

    // A dashboard answered from the local copy turns the page offline while the card is drawn.
    await bootWith({ resume: { mode: 'online', message: ONLINE_WELCOME }, api_request: { _desktop_offline_cached: true } });
    expect(welcome()).toEqual(['أنت تعمل دون اتصال', OFFLINE_WELCOME, 'وضع عدم الاتصال']);
  });

  test('a failed dashboard request leaves an info notice and the rest of the overview', async () => {
    await bootWith({ resume: ONLINE, api_request: reject('تعذّر الاتصال بالخادم: timeout') });
    const notice = root().querySelector('.workspace-content > .notice');
    expect([notice.className, notice.getAttribute('role'), notice.textContent]).toEqual([
      'notice notice-info', 'status', 'تعذّر تحميل مؤشرات المتجر الآن: تعذّر الاتصال بالخادم: timeout',
    ]);
    expect(root().querySelector('.status-grid')).toBeNull();
    expect(root().querySelector('.welcome-card')).not.toBeNull();
  });

  test('the point-of-sale button opens the point of sale once it is among the screens', async () => {
    await bootWith({ resume: OFFLINE });
    const button = root().querySelector('[data-open-pos]');
    expect(() => button.click()).not.toThrow();
    const renderPos = vi.fn();
    screenRenderers.pos = renderPos;
    button.click();
    expect(renderPos).toHaveBeenCalledWith(OFFLINE);
  });
});

describe('sign-out', () => {
  test('shows the host text as an info notice and ends the session state', async () => {
    await bootWith({ resume: ONLINE, api_request: {}, clear_local_session: 'تم إنهاء الجلسة وإبطال رمز الدخول على الخادم.' });
    setForcedOffline(true);
    root().querySelector('[data-sign-out]').click();
    await settle();
    const notice = root().querySelector('.activation-card .notice');
    expect([notice.className, notice.getAttribute('role'), notice.textContent]).toEqual([
      'notice notice-info', 'status', 'تم إنهاء الجلسة وإبطال رمز الدخول على الخادم.',
    ]);
    expect([state.offlineMode, state.forcedOffline, state.sessionStatus]).toEqual([false, false, null]);
    key(document, 'k', { ctrlKey: true });
    expect(root().querySelector('dialog.command-palette')).toBeNull();
  });

  test('a failed sign-out draws the overview with the error as its welcome text', async () => {
    await bootWith({ resume: OFFLINE, clear_local_session: reject('تعذّر حذف بيانات الدخول') });
    root().querySelector('[data-sign-out]').click();
    await settle();
    expect(text('.welcome-card p')).toBe('تعذّر حذف بيانات الدخول');
    expect(root().querySelector('.app-shell')).not.toBeNull();
  });
});

describe('shell', () => {
  test('draws the sidebar with every section, the version line and the current section', () => {
    renderShell(ONLINE, 'inventory', 'المخزون <1>', '<p id="content">x</p>');
    const groups = [...root().querySelectorAll('.sidebar nav .nav-group')];
    expect(groups.map((group) => group.querySelector('.nav-group-label').textContent)).toEqual(navModel.map((group) => group.label));
    const items = [...root().querySelectorAll('.nav-item')];
    expect(items.map((item) => item.getAttribute('data-section'))).toEqual(navModel.flatMap((group) => group.sections.map((section) => section.id)));
    expect(items).toHaveLength(18);
    expect(root().querySelectorAll('.nav-item.active[aria-current="page"]')).toHaveLength(1);
    expect(root().querySelector('.nav-item.active').getAttribute('data-section')).toBe('inventory');
    expect(text('.brand-heading small')).toBe('Desktop · v9.8');
    expect(text('.topbar h1')).toBe('المخزون <1>');
    expect(root().querySelector('.workspace-content #content')).not.toBeNull();
    expect(state.sessionStatus).toBe(ONLINE);
  });

  test('navigation runs the section renderer; a section without a screen does nothing', () => {
    const renderInventory = vi.fn();
    screenRenderers.inventory = renderInventory;
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    root().querySelector('.nav-item[data-section="inventory"]').click();
    expect(renderInventory).toHaveBeenCalledWith(ONLINE);
    expect(() => root().querySelector('.nav-item[data-section="payrolls"]').click()).not.toThrow();
  });

  test('the footer dot follows a later switch to offline', () => {
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    expect(root().querySelector('.status-dot').classList.contains('offline')).toBe(false);
    setForcedOffline(true);
    expect(root().querySelector('.status-dot').classList.contains('offline')).toBe(true);
    expect(text('.sidebar-footer')).toBe('يعمل دون اتصال');
    setForcedOffline(false);
    expect(root().querySelector('.status-dot').classList.contains('offline')).toBe(false);
  });

  // [what, section of the later drawings, first drawing (of repairs), control focused in it,
  //  later drawings, where the focus ends]
  test.each([
    ['the same control, found again after a loading line', 'repairs', '<button data-refresh>تحديث</button>', '[data-refresh]',
      ['<p class="loading-inline">…</p>', '<div class="notice" role="status">تم</div><button data-refresh>تحديث</button>'], '[data-refresh]'],
    ['a control known by its words, found again after a loading line', 'repairs', '<p>أ</p><button>تحديث</button>', '.workspace-content button',
      ['<p class="loading-inline">…</p>', '<div class="notice" role="status">تم</div><button>تحديث</button>'], '.workspace-content button'],
    ['a control marked for the one pressed', 'repairs', '<button data-ticket="4">أ</button>', '[data-ticket]',
      ['<button data-ticket="4">أ</button><textarea name="body" data-focus-from="[data-ticket]"></textarea>'], 'textarea'],
    ['the new notice after a create form', 'repairs', '<form data-notice-focus><input name="n"></form>', '[name="n"]',
      ['<div class="notice" role="status">أُضيف</div><form data-notice-focus><input name="n"></form>'], '.notice[tabindex="-1"]'],
    ['the notice when the control is now disabled', 'repairs', '<button data-act="in">حضور</button>', '[data-act]',
      ['<div class="notice" role="status">تم</div><button data-act="in" disabled>حضور</button>'], '.notice'],
    ['the heading when nothing stands for the control', 'repairs', '<button data-row-delete="3">حذف</button>', '[data-row-delete]',
      ['<p>لا شيء</p>'], '.topbar h1'],
    ['the heading of another section', 'sync', '<button data-refresh>تحديث</button>', '.nav-item[data-section="sync"]',
      ['<button data-refresh>تحديث</button>'], '.topbar h1'],
  ])('after a redraw the focus goes to %s', async (_, section, first, focused, later, expected) => {
    renderShell(ONLINE, 'repairs', 'الصيانة', first);
    root().querySelector(focused).focus();
    // Each later drawing in a task of its own, as answers come: the screens replaced meanwhile
    // have been taken apart.
    for (const content of later) {
      await nextTask();
      renderShell(ONLINE, section, 'عنوان', content);
    }
    expect(document.activeElement.matches(expected)).toBe(true);
  });

  describe('parts drawn after the first frame', () => {
    const rows = Array.from({ length: 30 }, (_, index) => ({ name: `صف ${index + 1}` }));
    const tableHtml = () => dataTableHtml(['الاسم'], rows, (row) => `<tr><td>${row.name}</td></tr>`, (row) => [row.name]);

    test('come one a frame in their order, each enhanced as the screen is; a table among them keeps all its rows', async () => {
      const drawn = renderShell(ONLINE, 'repairs', 'الصيانة',
        `<p id="first">أ</p>${laterHtml('<p id="second">ب</p>')}<section>${laterHtml(tableHtml())}</section>`);
      expect([!!root().querySelector('#first'), !!root().querySelector('#second'), root().querySelectorAll('tbody tr').length]).toEqual([true, false, 0]);
      await nextFrame();
      expect([!!root().querySelector('#second'), root().querySelectorAll('tbody tr').length]).toEqual([true, 0]);
      await nextFrame();
      expect(root().querySelectorAll('tbody tr')).toHaveLength(10);
      expect(await drawn).toBe(true);
      const search = root().querySelector('.datatable-search input');
      search.value = 'صف 25';
      search.dispatchEvent(new Event('input'));
      expect(text('tbody')).toBe('صف 25');
      expect(root().querySelector('template')).toBeNull();
    });

    test('of a screen replaced first are never drawn', async () => {
      const drawn = renderShell(ONLINE, 'repairs', 'الصيانة', `<p>أ</p>${laterHtml('<p id="late">ب</p>')}`);
      renderShell(ONLINE, 'sync', 'المزامنة', '<p id="other">ج</p>');
      expect(await drawn).toBe(false);
      await settle();
      expect([!!root().querySelector('#late'), text('.workspace-content')]).toEqual([false, 'ج']);
    });

    test('a new screen keeps the focus on its heading, whatever its later parts draw', async () => {
      renderShell(ONLINE, 'repairs', 'الصيانة', '<p>أ</p>');
      root().querySelector('.nav-item[data-section="sync"]').focus();
      const drawn = renderShell(ONLINE, 'sync', 'المزامنة', `<p>ب</p>${laterHtml('<p>ج</p>')}`);
      expect(await drawn).toBe(true);
      expect(document.activeElement.matches('.topbar h1')).toBe(true);
    });

    test('a redraw gives the focus back to its control drawn anew there', async () => {
      renderShell(ONLINE, 'repairs', 'الصيانة', '<p>أ</p><button type="button">تحديث القائمة</button>');
      root().querySelector('.workspace-content button').focus();
      const drawn = renderShell(ONLINE, 'repairs', 'الصيانة', `<p>أ</p>${laterHtml('<button type="button">تحديث القائمة</button>')}`);
      expect(document.activeElement.matches('.topbar h1')).toBe(true);
      expect(await drawn).toBe(true);
      expect(document.activeElement.matches('.workspace-content button')).toBe(true);
    });
  });

  test('a later drawing keeps the sidebar and top bar, and replaces what changes', () => {
    renderShell(ONLINE, 'repairs', 'الصيانة', '<p id="first">أ</p>');
    const sidebar = root().querySelector('.sidebar');
    const firstContent = root().querySelector('.workspace-content');
    root().append(Object.assign(document.createElement('dialog'), { className: 'left-behind' }));
    renderShell(OFFLINE, 'sync', 'المزامنة', '<p id="second">ب</p>');
    expect(root().querySelector('.sidebar')).toBe(sidebar);
    expect(firstContent.isConnected).toBe(false);
    expect(root().querySelector('.workspace-content #second')).not.toBeNull();
    expect(root().querySelector('#first')).toBeNull();
    expect(root().querySelector('.left-behind')).toBeNull();
    expect([...root().querySelectorAll('.nav-item.active[aria-current="page"]')].map((item) => item.dataset.section)).toEqual(['sync']);
    expect(text('.topbar h1')).toBe('المزامنة');
    expect(root().querySelector('.connection-badge').classList.contains('offline')).toBe(true);
    // The sidebar's entries open their section with the session of the latest drawing.
    const renderInventory = vi.fn();
    screenRenderers.inventory = renderInventory;
    root().querySelector('.nav-item[data-section="inventory"]').click();
    expect(renderInventory).toHaveBeenCalledWith(OFFLINE);
  });

  test('a replaced screen and the dialogs it left are taken apart once the drawing has ended', async () => {
    renderShell(ONLINE, 'repairs', 'الصيانة', '<form><label>أ<input name="a"></label></form>');
    const first = root().querySelector('.workspace-content');
    const field = first.querySelector('input');
    const dialog = root().appendChild(Object.assign(document.createElement('dialog'), { innerHTML: '<form><input></form>' }));
    renderShell(ONLINE, 'sync', 'المزامنة', '<p id="second">ب</p>');
    // Whole while the drawing runs: where the focus goes next is read from the replaced control.
    expect(field.closest('form')).not.toBeNull();
    await nextTask();
    expect([first.childElementCount, field.parentElement, dialog.childElementCount]).toEqual([0, null, 0]);
    expect(text('.workspace-content #second')).toBe('ب');

    // A large screen is taken apart a part per task, to its last element.
    renderShell(ONLINE, 'repairs', 'الصيانة', `<ul>${'<li><span>ج</span></li>'.repeat(3000)}</ul>`);
    const large = root().querySelector('.workspace-content');
    const spans = [...large.querySelectorAll('span')];
    renderShell(ONLINE, 'sync', 'المزامنة', '');
    for (let task = 0; task < 5; task += 1) await nextTask();
    expect([large.childElementCount, spans.filter((span) => span.parentElement || span.firstChild).length]).toEqual([0, 0]);
  });

  test('stops the open camera and the support poll before drawing', () => {
    const stop = vi.fn();
    const poll = vi.fn();
    state.stopActiveCamera = stop;
    untilNextDrawing(poll);
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    expect([stop.mock.calls.length, poll.mock.calls.length]).toEqual([1, 1]);
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    expect(poll.mock.calls.length).toBe(1);
  });

  test('a collapsed sidebar stays collapsed and the toggle stores the new state', () => {
    localStorage.setItem('quorvel.sidebar', 'collapsed');
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    const toggle = root().querySelector('[data-toggle-sidebar]');
    expect(root().querySelector('.app-shell').classList.contains('is-collapsed')).toBe(true);
    expect([toggle.textContent, toggle.title, toggle.getAttribute('aria-pressed')]).toEqual(['توسيع القائمة', 'توسيع القائمة', 'true']);
    toggle.click();
    expect(root().querySelector('.app-shell').classList.contains('is-collapsed')).toBe(false);
    expect(localStorage.getItem('quorvel.sidebar')).toBe('expanded');
    expect([toggle.textContent, toggle.getAttribute('aria-pressed')]).toEqual(['طي القائمة', 'false']);
  });
});

describe('theme', () => {
  const theme = () => document.documentElement.getAttribute('data-theme');

  test('a stored theme wins over the system scheme and its changes', () => {
    localStorage.setItem('quorvel.theme', 'dark');
    applyTheme();
    expect(theme()).toBe('dark');
    scheme.set(false);
    expect(theme()).toBe('dark');
    localStorage.setItem('quorvel.theme', 'sepia');
    applyTheme();
    expect(theme()).toBe('light');
  });

  test('without a stored theme the page follows the system, also while it runs', () => {
    scheme.set(true);
    expect(theme()).toBe('dark');
    scheme.set(false);
    expect(theme()).toBe('light');
  });

  test('unreadable storage counts as nothing stored', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    scheme.matches = true;
    applyTheme();
    expect(theme()).toBe('dark');
    vi.restoreAllMocks();
  });

  test('the theme button stores the opposite theme and renames itself', () => {
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    const button = root().querySelector('[data-toggle-theme]');
    expect([button.getAttribute('aria-label'), button.title]).toEqual(['الوضع الداكن', 'الوضع الداكن']);
    button.click();
    expect([localStorage.getItem('quorvel.theme'), theme(), button.getAttribute('aria-label')]).toEqual(['dark', 'dark', 'الوضع الفاتح']);
    button.click();
    expect([localStorage.getItem('quorvel.theme'), theme()]).toEqual(['light', 'light']);
  });
});

describe('command palette', () => {
  const palette = () => root().querySelector('dialog.command-palette');
  const entries = () => [...palette().querySelectorAll('.palette-item')].map((item) => item.getAttribute('data-palette-section'));
  const selected = () => palette().querySelector('.palette-item[aria-selected="true"]')?.getAttribute('data-palette-section');
  const type = (value) => {
    const input = palette().querySelector('input');
    input.value = value;
    input.dispatchEvent(new Event('input'));
  };
  const press = (name) => key(palette().querySelector('input'), name);

  test('Ctrl+K does nothing before the first shell and opens one palette after it', () => {
    const before = new KeyboardEvent('keydown', { key: 'K', ctrlKey: true, cancelable: true });
    document.dispatchEvent(before);
    expect(palette()).toBeNull();
    expect(before.defaultPrevented).toBe(true);
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    key(document, 'k', { metaKey: true });
    key(document, 'k', { ctrlKey: true });
    expect(root().querySelectorAll('dialog.command-palette')).toHaveLength(1);
    expect(palette().open).toBe(true);
    expect(document.activeElement).toBe(palette().querySelector('input'));
    expect(entries()).toHaveLength(18);
    expect(selected()).toBe('overview');
  });

  test.each([
    ['a label', 'مخزون', ['inventory']],
    ['part of a hint', 'مسيرات', ['payrolls']],
    ['a padded query', '  الفواتير ', ['invoices']],
  ])('finds an entry through %s', (_, query, found) => {
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    root().querySelector('[data-open-palette]').click();
    type(query);
    expect(entries()).toEqual(found);
    expect(selected()).toBe(found[0]);
  });

  test('arrows wrap around, Enter opens the selected entry with the remembered status', () => {
    const renderBackups = vi.fn();
    screenRenderers.backups = renderBackups;
    renderShell(OFFLINE, 'overview', 'نظرة عامة', '');
    key(document, 'k', { ctrlKey: true });
    press('ArrowUp');
    expect(selected()).toBe('support');
    press('ArrowDown');
    expect(selected()).toBe('overview');
    press('ArrowUp');
    press('ArrowUp');
    press('Enter');
    expect(renderBackups).toHaveBeenCalledWith(OFFLINE);
    expect(palette()).toBeNull();
  });

  test('no match shows the empty line and Enter then does nothing', () => {
    const renderOther = vi.fn();
    for (const id of navModel.flatMap((group) => group.sections.map((section) => section.id))) {
      if (id !== 'overview') screenRenderers[id] = renderOther;
    }
    const renderOverview = vi.spyOn(screenRenderers, 'overview');
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    key(document, 'k', { ctrlKey: true });
    type('<لا شيء>');
    expect(palette().querySelector('.palette-empty').textContent).toBe('لا يوجد قسم بهذا الاسم.');
    press('ArrowDown');
    press('Enter');
    expect(palette()).not.toBeNull();
    type('');
    expect(entries()).toHaveLength(18);
    expect(renderOther).not.toHaveBeenCalled();
    expect(renderOverview).not.toHaveBeenCalled();
    renderOverview.mockRestore();
  });

  test('a click on an entry opens it; the backdrop and Escape close the palette', () => {
    const renderSupport = vi.fn();
    screenRenderers.support = renderSupport;
    renderShell(ONLINE, 'overview', 'نظرة عامة', '');
    key(document, 'k', { ctrlKey: true });
    palette().querySelector('[data-palette-section="support"] strong').click();
    expect(renderSupport).toHaveBeenCalledWith(ONLINE);
    expect(palette()).toBeNull();
    key(document, 'k', { ctrlKey: true });
    palette().click();
    expect(palette()).toBeNull();
    key(document, 'k', { ctrlKey: true });
    type('فواتير');
    press('Escape');
    expect(palette()).toBeNull();
  });
});
