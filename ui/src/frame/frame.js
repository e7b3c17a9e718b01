// The application frame: start-up, sign-in and sign-out, the shell around every screen,
// switching sections, the command palette and the theme.
import mascotImage from '../../assets/quorvel-bot.webp';
import { appRoot, invokeCommand, state } from '../core/bridge.js';
import { errorText, escapeHtml, fullDateText, noticeHtml } from '../core/format.js';
import { navIcon, uiIcon } from '../core/icons.js';
import { screenRenderers } from '../core/screens.js';
import { enhanceDateFields } from '../widgets/date-fields.js';
import { closeOnEscape, enhanceCreateForms } from '../widgets/dialogs.js';
import { changesOnTheirWay, startChangeMemory } from '../widgets/changes.js';
import { drawnContent, LATER_PART_DRAWN, nextLaterPart, showHeldNotices, stillShown, stopUntilNextDrawing } from '../widgets/drawn.js';
import { canTakeFocus, currentControl, dialogOpener, focusFor, sameControl, showModalDialog } from '../widgets/focus.js';
import { enhanceDataTables } from '../widgets/table.js';

export const mascotUrl = mascotImage;
// The program's version and its built-in server origin, given to the page's build by the Makefile (and to
// the unit tests by vite.config.js).
export const versionLabel = `v${import.meta.env.VITE_QUORVEL_VERSION.replace(/\.0$/, '')}`;
export const serverOrigin = import.meta.env.VITE_QUORVEL_SERVER_ORIGIN;

const THEME_KEY = 'quorvel.theme';
const SIDEBAR_KEY = 'quorvel.sidebar';
const DARK_SCHEME = '(prefers-color-scheme: dark)';
const START_MESSAGE = 'جارٍ تشغيل Quorvel Desktop...';

export function readStoredSetting(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStoredSetting(key, text) {
  try {
    window.localStorage.setItem(key, text);
  } catch {
    // Without storage the setting lasts only as long as the page.
  }
}

export const navModel = [
  {
    label: 'الرئيسية',
    sections: [{ id: 'overview', label: 'نظرة عامة', hint: 'ملخص اليوم والاختصارات' }],
  },
  {
    label: 'العمليات اليومية',
    sections: [
      { id: 'pos', label: 'نقطة البيع', hint: 'فاتورة بيع جديدة' },
      { id: 'invoices', label: 'الفواتير', hint: 'السجل والتحصيل والطباعة' },
      { id: 'expenses', label: 'المصروفات', hint: 'تسجيل ومتابعة المصروفات' },
      { id: 'card-recharges', label: 'شحن البطاقات', hint: 'العمليات وأنواع البطاقات' },
      { id: 'repairs', label: 'الصيانة', hint: 'طلبات الصيانة وحالاتها' },
    ],
  },
  {
    label: 'إدارة المتجر',
    sections: [
      { id: 'inventory', label: 'المخزون', hint: 'الكميات والمسح +1' },
      { id: 'products', label: 'المنتجات', hint: 'إضافة منتج وتعديله' },
      { id: 'catalog', label: 'التصنيفات', hint: 'رئيسية وفرعية' },
      { id: 'suppliers', label: 'الموردون', hint: 'جهات التوريد' },
      { id: 'purchases', label: 'المشتريات', hint: 'فواتير الشراء' },
    ],
  },
  {
    label: 'الفريق والتقارير',
    sections: [
      { id: 'attendance', label: 'الحضور', hint: 'تسجيل الدوام' },
      { id: 'users', label: 'الموظفون', hint: 'الحسابات والصلاحيات' },
      { id: 'payrolls', label: 'الرواتب', hint: 'مسيرات شهرية' },
      { id: 'reports', label: 'التقارير', hint: 'المؤشرات والعملات' },
    ],
  },
  {
    label: 'المساعدة',
    sections: [
      { id: 'sync', label: 'المزامنة', hint: 'الطابور المحلي' },
      { id: 'backups', label: 'النسخ الاحتياطي', hint: 'حفظ البيانات واستعادتها' },
      { id: 'support', label: 'الدعم الفني', hint: 'تذاكر ومحادثات' },
    ],
  },
];

// A section whose screen is not in the table does nothing when opened.
export function openSection(status, id) {
  if (!Object.hasOwn(screenRenderers, id)) return;
  screenRenderers[id](status);
}

// ---- theme ----

function systemPrefersDark() {
  try {
    return Boolean(window.matchMedia?.(DARK_SCHEME)?.matches);
  } catch {
    return false;
  }
}

export function applyTheme() {
  const stored = readStoredSetting(THEME_KEY);
  const dark = stored === null ? systemPrefersDark() : stored === 'dark';
  document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
}

function currentThemeIsDark() {
  return document.documentElement.getAttribute('data-theme') === 'dark';
}

const themeName = () => (currentThemeIsDark() ? 'الوضع الفاتح' : 'الوضع الداكن');

function themeButtonState(button) {
  const dark = currentThemeIsDark();
  const name = themeName();
  button.setAttribute('aria-label', name);
  button.title = name;
  button.innerHTML = uiIcon(dark ? 'sun' : 'moon');
}

function collapseButtonState(button, collapsed) {
  const text = collapsed ? 'توسيع القائمة' : 'طي القائمة';
  button.setAttribute('aria-pressed', String(collapsed));
  button.title = text;
  button.innerHTML = `${uiIcon('chevron')}<span>${text}</span>`;
}

// ---- screens of the whole page ----

export function renderLoading(message) {
  appRoot.innerHTML = `<section class="loading-screen">
      <img class="brand-mark" src="${escapeHtml(mascotUrl)}" alt="">
      <p>${escapeHtml(message)}</p>
      <div class="loading-line" aria-hidden="true"></div>
    </section>`;
}

export function renderFatal(error) {
  appRoot.innerHTML = `<section class="fatal-error">
      <h1>تعذّر تشغيل Quorvel Desktop</h1>
      <p>${escapeHtml(errorText(error))}</p>
    </section>`;
}

export function renderSignIn(message, kind = 'error') {
  const notice = message ? noticeHtml(message, kind) : '';
  appRoot.innerHTML = `<div class="activation-layout">
      <section class="brand-panel">
        <div class="brand-heading">
          <img class="brand-mark" src="${escapeHtml(mascotUrl)}" alt="">
          <div class="brand-name"><strong>Quorvel</strong><small>نظام إدارة متجرك</small></div>
        </div>
        <div class="brand-copy">
          <p class="eyebrow">تطبيق سطح المكتب</p>
          <h1>متجرك، معك<span>حتى عند انقطاع الاتصال</span></h1>
        </div>
      </section>
      <section class="activation-panel">
        <div class="activation-card">
          <h2>تسجيل الدخول</h2>
          <p class="muted">سجّل الدخول بحساب متجرك. خادم الاتصال ثابت: <code dir="ltr">${escapeHtml(serverOrigin)}</code>.</p>
          ${notice}
          <form id="activation-form" class="activation-form">
            <label>البريد الإلكتروني<input type="email" id="email" name="email" autocomplete="username" required></label>
            <label>كلمة المرور<input type="password" id="password" name="password" autocomplete="current-password" required></label>
            <button type="submit" class="primary-button">دخول</button>
          </form>
        </div>
      </section>
    </div>`;
  const form = appRoot.querySelector('#activation-form');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const button = form.querySelector('button[type="submit"]');
    button.disabled = true;
    button.textContent = 'جارٍ التحقق...';
    const args = { email: form.elements.email.value, password: form.elements.password.value };
    invokeCommand('activate', args).then(
      () => boot(),
      (error) => renderSignIn(errorText(error), 'error'),
    );
  });
  // Both fields are drawn empty, after a refusal too: the keyboard starts on the first, the e-mail.
  form.elements.email.focus();
}

export async function boot() {
  // A start, a sign-in or a session that ended: nothing sent before answers for what comes.
  startChangeMemory();
  renderLoading(START_MESSAGE);
  let status;
  try {
    status = await invokeCommand('resume');
  } catch (error) {
    renderSignIn(errorText(error), 'error');
    return;
  }
  state.offlineMode = status?.mode === 'offline';
  state.forcedOffline = false;
  screenRenderers.overview(status).catch(renderFatal);
}

async function signOut(status) {
  await changesOnTheirWay();
  let answer;
  try {
    answer = await invokeCommand('clear_local_session');
  } catch (error) {
    await screenRenderers.overview({ ...status, message: errorText(error) });
    return;
  }
  state.offlineMode = false;
  state.forcedOffline = false;
  startChangeMemory();
  // The palette must not reopen a section with the ended session.
  state.sessionStatus = null;
  renderSignIn(String(answer ?? ''), 'info');
}

// ---- the shell ----

function navHtml(current) {
  return navModel
    .map((group) => {
      const items = group.sections
        .map((section) => {
          const active = section.id === current;
          const label = escapeHtml(section.label);
          return `<button type="button" class="nav-item${active ? ' active' : ''}" data-section="${section.id}" title="${label}" aria-label="${label}"${active ? ' aria-current="page"' : ''}>${navIcon(section.id)}<span class="nav-item-label">${label}</span></button>`;
        })
        .join('');
      return `<div class="nav-group"><p class="nav-group-label">${escapeHtml(group.label)}</p>${items}</div>`;
    })
    .join('');
}

// A control whose redraw first drew a loading line: the drawing after it looks for it again.
let pendingFocus = null;

// Where the work goes on after a drawing caused by `cause` (a control of the drawing before):
// a control marked for it; after a save in a dialog or a create form, the new notice; else the
// same control drawn anew, or the notice when that control is gone or disabled (a deleted row,
// a done action). Null: the heading.
function focusAfterDrawing(cause) {
  const content = appRoot.querySelector('.workspace-content');
  const marked = focusFor(content, cause);
  if (marked) return marked;
  const topNotice = () => {
    const notice = content.querySelector(':scope > .notice:not([data-late-notice])');
    if (notice) notice.tabIndex = -1;
    return notice;
  };
  const form = cause.closest('dialog, form[data-modal-create], [data-notice-focus]');
  if (form) {
    const opener = form.matches('dialog') ? dialogOpener(form) : null;
    return topNotice() ?? ((opener && sameControl(appRoot, opener)) || null);
  }
  return sameControl(appRoot, cause) ?? topNotice();
}

// The current section's entry in sight inside the sidebar's own scrolling list (and inside
// the window, should the sidebar be taller than it), with a little room around it.
const ENTRY_ROOM = 8;

function revealActiveEntry() {
  const nav = appRoot.querySelector('.sidebar-nav');
  const entry = nav?.querySelector('.nav-item.active');
  if (!entry) return;
  const list = nav.getBoundingClientRect();
  const own = entry.getBoundingClientRect();
  const top = Math.max(list.top, 0);
  const bottom = Math.min(list.bottom, window.innerHeight);
  if (own.top < top + ENTRY_ROOM) nav.scrollTop -= top + ENTRY_ROOM - own.top;
  else if (own.bottom > bottom - ENTRY_ROOM) nav.scrollTop += Math.min(own.bottom - bottom + ENTRY_ROOM, own.top - top - ENTRY_ROOM);
}

if (typeof window !== 'undefined') window.addEventListener('resize', revealActiveEntry);

// The connection's indicators: the top bar's badge and the sidebar's footer line, drawn with the
// shell and again whenever the core tells of a change of connection.
const badgeText = (offline) => (offline ? 'وضع عدم الاتصال' : 'متصل وآمن');
const footerText = (offline) => (offline ? 'يعمل دون اتصال' : 'متصل بالخادم');

function drawConnection(offline) {
  const badge = document.querySelector('.connection-badge');
  if (badge) {
    badge.classList.toggle('offline', offline);
    badge.classList.toggle('online', !offline);
    badge.replaceChildren();
    const icon = document.createElement('i');
    icon.setAttribute('aria-hidden', 'true');
    badge.append(icon, badgeText(offline));
  }
  const footer = document.querySelector('.sidebar-footer');
  if (footer) {
    footer.classList.toggle('offline', offline);
    // The dot carries its own state class, as the shell draws it.
    footer.querySelector('.status-dot')?.classList.toggle('offline', offline);
    // The footer's second text (after the dot) is the connection line.
    const line = footer.querySelectorAll('span')[1];
    if (line) line.textContent = footerText(offline);
  }
}

if (typeof document !== 'undefined') {
  document.addEventListener('connection-change', (event) => drawConnection(event.detail?.offline === true));
}

// The focused control and the section drawn, taken before the drawing replaces them.
function focusBeforeDrawing(sectionId) {
  const previousSection = appRoot.querySelector('.nav-item.active')?.getAttribute('data-section') ?? null;
  const control = currentControl();
  let cause = control && appRoot.contains(control) ? control : null;
  if (!cause && pendingFocus?.section === sectionId) cause = pendingFocus.control;
  pendingFocus = null;
  return { previousSection, cause };
}

// A camera or a poll of the screen being left must not outlive it.
function stopScreenWork() {
  if (state.stopActiveCamera) state.stopActiveCamera();
  stopUntilNextDrawing();
}

function shellHtml(sectionId, title, content, offline, collapsed) {
  const today = fullDateText();
  const offlineClass = offline ? ' offline' : '';
  return `<div class="app-shell${collapsed ? ' is-collapsed' : ''}">
      <aside class="sidebar">
        <a class="brand-heading" href="#" aria-label="Quorvel">
          <img class="brand-mark" src="${escapeHtml(mascotUrl)}" alt="">
          <span class="brand-name"><strong>Quorvel</strong><small>Desktop · ${escapeHtml(versionLabel)}</small></span>
        </a>
        <nav class="sidebar-nav" aria-label="القائمة الرئيسية">${navHtml(sectionId)}</nav>
        <div class="sidebar-footer${offlineClass}"><span class="status-dot${offlineClass}"></span><span>${footerText(offline)}</span></div>
        <button type="button" class="sidebar-collapse" data-toggle-sidebar></button>
      </aside>
      <div class="workspace">
        <header class="topbar">
          <div class="topbar-title">
            <span class="eyebrow">مساحة العمل</span>
            <h1 tabindex="-1">${escapeHtml(title)}</h1>
            <span class="topbar-date">${escapeHtml(today)}</span>
          </div>
          <div class="topbar-actions">
            <button type="button" class="palette-trigger" data-open-palette aria-label="الانتقال السريع (Ctrl+K)">${uiIcon('search')}<span>انتقال سريع...</span><kbd>Ctrl K</kbd></button>
            <span class="connection-badge ${offline ? 'offline' : 'online'}"><i aria-hidden="true"></i>${badgeText(offline)}</span>
            <button type="button" class="icon-button" data-toggle-theme></button>
            <button type="button" class="quiet-button" data-sign-out>إنهاء الجلسة</button>
          </div>
        </header>
        <section class="workspace-content">${content}</section>
      </div>
    </div>`;
}

// The shell's controls act for the session of the latest drawing.
function wireShell(collapsed) {
  const shell = appRoot.querySelector('.app-shell');
  const themeButton = appRoot.querySelector('[data-toggle-theme]');
  const collapseButton = appRoot.querySelector('[data-toggle-sidebar]');
  themeButtonState(themeButton);
  collapseButtonState(collapseButton, collapsed);

  for (const element of appRoot.querySelectorAll('[data-section]')) {
    element.addEventListener('click', () => openSection(state.sessionStatus, element.getAttribute('data-section')));
  }
  appRoot.querySelector('[data-open-palette]').addEventListener('click', () => openCommandPalette());
  themeButton.addEventListener('click', () => {
    writeStoredSetting(THEME_KEY, currentThemeIsDark() ? 'light' : 'dark');
    applyTheme();
    themeButtonState(themeButton);
  });
  collapseButton.addEventListener('click', () => {
    const nowCollapsed = shell.classList.toggle('is-collapsed');
    writeStoredSetting(SIDEBAR_KEY, nowCollapsed ? 'collapsed' : 'expanded');
    collapseButtonState(collapseButton, nowCollapsed);
  });
  const signOutButton = appRoot.querySelector('[data-sign-out]');
  signOutButton.addEventListener('click', () => {
    // One sign-out at a time: it waits for the changes on their way.
    signOutButton.disabled = true;
    signOut(state.sessionStatus)
      .catch(renderFatal)
      .finally(() => {
        signOutButton.disabled = false;
      });
  });
}

// The drawing took the focused element with it. A redraw of the same screen goes on where
// the work goes on; a new screen, or no place found, from the heading rather than from the
// top of the sidebar. Answers the control of a redraw that found no place to go on (a later
// part of the screen may still draw it), else null.
function focusAfterShell(sectionId, previousSection, cause) {
  const redraw = cause && sectionId === previousSection && !cause.matches('[data-section]');
  const target = redraw ? focusAfterDrawing(cause) : null;
  if (target && canTakeFocus(target)) {
    target.focus();
    return null;
  }
  if (redraw && appRoot.querySelector('.workspace-content > .loading-inline')) pendingFocus = { section: sectionId, control: cause };
  appRoot.querySelector('.topbar h1').focus({ preventScroll: true });
  return redraw ? cause : null;
}

// A shell already drawn stays: a drawing replaces what changes (the content, the title, the
// current entry, the connection), not the sidebar and top bar with their icons. The web process
// keeps part of the memory of every element a drawing replaces, and each section change draws
// twice (its loading line, then its screen).
function updateShell(shell, sectionId, title, offline, collapsed) {
  // What the drawing before left beside the shell (its dialogs) goes with it, as it went when
  // the whole page was drawn again.
  for (const child of [...appRoot.children]) {
    if (child === shell) continue;
    child.remove();
    retire(child);
  }
  if (shell.classList.contains('is-collapsed') !== collapsed) {
    shell.classList.toggle('is-collapsed', collapsed);
    collapseButtonState(shell.querySelector('[data-toggle-sidebar]'), collapsed);
  }
  for (const entry of shell.querySelectorAll('.nav-item[data-section]')) {
    const active = entry.getAttribute('data-section') === sectionId;
    entry.classList.toggle('active', active);
    if (active) entry.setAttribute('aria-current', 'page');
    else entry.removeAttribute('aria-current');
  }
  drawConnection(offline);
  setText(shell.querySelector('.topbar h1'), title);
  setText(shell.querySelector('.topbar-date'), fullDateText());
  const themeButton = shell.querySelector('[data-toggle-theme]');
  if (themeButton.getAttribute('aria-label') !== themeName()) themeButtonState(themeButton);
}

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

// A new content element: a late answer finds the one it drew in gone.
function replaceContent(shell, content) {
  const next = document.createElement('section');
  next.className = 'workspace-content';
  next.innerHTML = content;
  const previous = shell.querySelector('.workspace-content');
  previous.replaceWith(next);
  retire(previous);
}

// What a drawing replaced is taken apart once the drawing has ended. The web process keeps some
// removed elements after the page has let go of them (text fields most), and an element kept
// whole keeps its whole tree: every screen a day drew. Apart, each keeps only itself. The
// control a redraw will give the focus back to keeps its screen whole until that redraw.
const retired = [];
let retireTimer = null;
// Each task takes apart at most this many elements, so that a large screen never holds the page.
const APART_PER_TASK = 2000;
// The screen being taken apart: its elements, deepest last, and the next one to empty.
let apart = null;

function retire(element) {
  retired.push(element);
  retireTimer ??= setTimeout(takeApartRetired, 0);
}

function takeApartRetired() {
  retireTimer = null;
  const kept = pendingFocus?.control ?? null;
  let budget = APART_PER_TASK;
  while (budget > 0) {
    if (!apart) {
      const index = retired.findIndex((root) => !(kept && root.contains(kept)));
      if (index < 0) return;
      const [root] = retired.splice(index, 1);
      const elements = root.querySelectorAll('*');
      apart = { root, elements, next: elements.length - 1 };
    }
    const end = Math.max(-1, apart.next - budget);
    for (let i = apart.next; i > end; i -= 1) apart.elements[i].replaceChildren();
    budget -= apart.next - end;
    apart.next = end;
    if (end < 0) {
      apart.root.replaceChildren();
      apart = null;
    }
  }
  retireTimer = setTimeout(takeApartRetired, 0);
}

// Draws a screen in the shell. Parts its markup leaves for later (laterHtml) follow one a frame;
// the answer settles once they are drawn: true, or false when another drawing came first.
export function renderShell(status, sectionId, title, content) {
  const { previousSection, cause } = focusBeforeDrawing(sectionId);
  stopScreenWork();
  state.sessionStatus = status;

  const offline = status?.mode === 'offline' || state.forcedOffline;
  const collapsed = readStoredSetting(SIDEBAR_KEY) === 'collapsed';
  const shell = appRoot.querySelector(':scope > .app-shell');
  if (shell) {
    updateShell(shell, sectionId, title, offline, collapsed);
    replaceContent(shell, content);
  } else {
    appRoot.innerHTML = shellHtml(sectionId, title, content, offline, collapsed);
    wireShell(collapsed);
  }
  showHeldNotices();
  enhanceDrawing();

  revealActiveEntry();
  const unplaced = focusAfterShell(sectionId, previousSection, cause);
  const drawnNow = drawnContent();
  if (!nextLaterPart(drawnNow)) return Promise.resolve(true);
  // The replaced screen is taken apart after this task: a copy of the control stands for it.
  return drawLaterParts(drawnNow, unplaced?.cloneNode(true) ?? null);
}

// The tables are numbered across the page, so their pass always reads it whole.
function enhanceDrawing(root = appRoot) {
  enhanceCreateForms();
  enhanceDataTables();
  enhanceDateFields(root);
}

// After the frame that shows what is drawn so far: an animation frame comes before its paint,
// the task after it once the paint is done. A page the engine does not paint (a hidden window)
// goes on after a while all the same; one without frames at all, at the next task.
const LATER_PART_WAIT_MS = 100;

function afterNextFrame() {
  return new Promise((resolve) => {
    let waiting = true;
    const go = () => {
      if (!waiting) return;
      waiting = false;
      setTimeout(resolve, 0);
    };
    if (typeof requestAnimationFrame !== 'function') {
      go();
      return;
    }
    const fallback = setTimeout(go, LATER_PART_WAIT_MS);
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      go();
    });
  });
}

// The later parts of `content`, in the order they stand, one a frame, each enhanced as the
// screen was; the element that held one then hears LATER_PART_DRAWN. The control the redraw
// could not give the focus back to (`cause`), drawn anew in a later part, gets it there while
// the focus has not moved on.
async function drawLaterParts(content, cause) {
  const heading = appRoot.querySelector('.topbar h1');
  for (let part = nextLaterPart(content); part; part = nextLaterPart(content)) {
    await afterNextFrame();
    if (!stillShown(content)) return false;
    // Taken out meanwhile (a search drew its own cards in its place).
    if (!part.isConnected) continue;
    const holder = part.parentElement;
    part.replaceWith(part.content);
    enhanceDrawing(holder);
    holder.dispatchEvent(new Event(LATER_PART_DRAWN));
    const again = cause && document.activeElement === heading ? sameControl(appRoot, cause) : null;
    if (again && canTakeFocus(again)) {
      again.focus();
      cause = null;
    }
  }
  return true;
}

// ---- command palette ----

function paletteMatches(query) {
  const entries = navModel.flatMap((group) => group.sections);
  if (query === '') return entries;
  return entries.filter((entry) => `${entry.label} ${entry.hint}`.toLocaleLowerCase().includes(query));
}

const PALETTE_HTML = `<h2 id="palette-title" class="visually-hidden">الانتقال السريع</h2>
    <div class="palette-search">${uiIcon('search')}<input type="search" role="combobox" aria-expanded="true" aria-autocomplete="list" placeholder="اكتب اسم القسم... (مثلاً: فواتير، مخزون)" aria-label="ابحث عن قسم" aria-controls="palette-list" autocomplete="off"></div>
    <div class="palette-list" id="palette-list" role="listbox" aria-label="الأقسام"></div>
    <div class="palette-hint"><span>↑↓ للتنقل</span><span>Enter للفتح</span><span>Esc للإغلاق</span></div>`;

// The sections that match the palette's `input`, drawn into `list` with one of them chosen.
function paletteChoices(input, list) {
  let matches = [];
  let selected = 0;

  const draw = () => {
    if (matches.length === 0) {
      list.innerHTML = '<p class="palette-empty">لا يوجد قسم بهذا الاسم.</p>';
      input.removeAttribute('aria-activedescendant');
      return;
    }
    list.innerHTML = matches
      .map((entry, index) => {
        const isSelected = index === selected;
        return `<button type="button" class="palette-item" role="option" tabindex="-1" id="palette-option-${entry.id}" data-palette-section="${entry.id}" aria-selected="${isSelected}">${navIcon(entry.id, '')}<span class="palette-item-text"><strong>${escapeHtml(entry.label)}</strong><small>${escapeHtml(entry.hint)}</small></span>${isSelected ? '<kbd>Enter</kbd>' : ''}</button>`;
      })
      .join('');
    const chosen = list.querySelector('[aria-selected="true"]');
    input.setAttribute('aria-activedescendant', chosen.id);
    chosen.scrollIntoView?.({ block: 'nearest' });
  };

  return {
    // The matches of the text typed, the choice kept where it still stands.
    filter() {
      matches = paletteMatches(input.value.trim().toLocaleLowerCase());
      selected = Math.min(selected, Math.max(0, matches.length - 1));
      draw();
    },
    // A new text chooses its first match.
    restart() {
      selected = 0;
      this.filter();
    },
    // The next (1) or previous (-1) match, round the list's ends.
    move(step) {
      if (matches.length === 0) return;
      selected = (selected + step + matches.length) % matches.length;
      draw();
    },
    chosen: () => matches[selected],
  };
}

export function openCommandPalette() {
  if (!state.sessionStatus || appRoot.querySelector('dialog.command-palette')) return;
  const status = state.sessionStatus;

  const dialog = document.createElement('dialog');
  dialog.className = 'command-palette';
  dialog.setAttribute('aria-labelledby', 'palette-title');
  dialog.innerHTML = PALETTE_HTML;
  const input = dialog.querySelector('input');
  const list = dialog.querySelector('.palette-list');
  const choices = paletteChoices(input, list);

  const open = (id) => {
    dialog.close();
    openSection(status, id);
  };

  input.addEventListener('input', () => choices.restart());
  input.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      choices.move(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const chosen = choices.chosen();
      if (chosen) open(chosen.id);
    }
  });
  list.addEventListener('click', (event) => {
    const item = event.target.closest('[data-palette-section]');
    if (item) open(item.getAttribute('data-palette-section'));
  });
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) dialog.close();
  });
  closeOnEscape(dialog);
  dialog.addEventListener('close', () => dialog.remove());

  choices.filter();
  appRoot.append(dialog);
  showModalDialog(dialog, input);
}

function onGlobalKey(event) {
  if (!(event.ctrlKey || event.metaKey) || event.key?.toLowerCase() !== 'k') return;
  event.preventDefault();
  openCommandPalette();
}

// ---- start of the script ----

export function startApp() {
  document.addEventListener('keydown', onGlobalKey);
  try {
    window.matchMedia?.(DARK_SCHEME)?.addEventListener?.('change', applyTheme);
  } catch {
    // No colour-scheme query: the stored theme or light.
  }
  applyTheme();
  return boot().catch(renderFatal);
}

// The screen's error notice in place of its content.
function drawFailure(status, section, title, error) {
  renderShell(status, section, title, noticeHtml(errorText(error), 'error'));
}

// Draws the screen with its loading line, then runs `read`, which answers the promise of what
// the screen reads. Answers that, or null: when another screen was drawn meanwhile, and when the
// read failed, with the error drawn (by `failed(error)` when given, else as the error notice).
export async function loadScreen(status, section, title, loadingText, read, failed = null) {
  renderShell(status, section, title, `<p class="loading-inline">${escapeHtml(loadingText)}</p>`);
  const loading = drawnContent();
  let answers;
  try {
    answers = await read();
  } catch (error) {
    if (!stillShown(loading)) return null;
    if (failed) failed(error);
    else drawFailure(status, section, title, error);
    return null;
  }
  return stillShown(loading) ? answers : null;
}

// Draws the content; an answer the drawing cannot read leaves only the error notice. Answers
// the drawn content element, or null.
export function drawScreen(status, section, title, draw) {
  try {
    renderShell(status, section, title, draw());
    return drawnContent();
  } catch (error) {
    drawFailure(status, section, title, error);
    return null;
  }
}
