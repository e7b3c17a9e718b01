// The overview: the welcome card, the store's figures of the day and the quick actions.
import { appRoot, callApi, pageIsOffline, state } from '../core/bridge.js';
import { errorText, escapeHtml, formatMoney, noticeHtml } from '../core/format.js';
import { screenRenderers } from '../core/screens.js';
import { loadScreen, mascotUrl, renderShell } from '../frame/frame.js';
import { navIcon } from '../core/icons.js';
import { recordOf } from '../widgets/answers.js';

const DASHBOARD_CARDS = [
  { label: 'مبيعات اليوم', key: 'today_sales', money: true },
  { label: 'إيراد الشهر', key: 'month_revenue', money: true },
  { label: 'مصروفات الشهر', key: 'month_expenses', money: true },
  { label: 'إجمالي المنتجات', key: 'total_products', money: false },
  { label: 'منتجات منخفضة المخزون', key: 'low_stock_count', money: false },
];

const QUICK_ACTIONS = [
  { section: 'pos', colour: 'purple', title: 'عملية بيع جديدة', line: 'افتح نقطة البيع' },
  { section: 'products', colour: 'blue', title: 'إدارة المنتجات', line: 'إضافة منتج أو تحديثه' },
  { section: 'expenses', colour: 'green', title: 'تسجيل مصروف', line: 'متابعة مصروفات المتجر' },
  { section: 'support', colour: 'amber', title: 'الدعم الفني', line: 'تواصل مع فريق Quorvel' },
];

function cardValue(value, money) {
  if (value === undefined || value === null) return '—';
  if (typeof value === 'number') return escapeHtml(money ? formatMoney(value) : String(value));
  return escapeHtml(String(value));
}

function dashboardHtml(figures) {
  const source = recordOf(figures);
  const cards = DASHBOARD_CARDS.map(
    (card) => `<div class="status-card"><span class="card-label">${card.label}</span><strong>${cardValue(source[card.key], card.money)}</strong></div>`,
  ).join('');
  return `<section class="status-grid">${cards}</section>`;
}

function quickActionsHtml() {
  const actions = QUICK_ACTIONS.map(
    (action) => `<button type="button" class="quick-action" data-section="${action.section}">
        <span class="quick-action-icon ${action.colour}">${navIcon(action.section, '')}</span>
        <span class="quick-action-text"><strong>${action.title}</strong><small>${action.line}</small></span>
        <span class="quick-action-arrow" aria-hidden="true">←</span>
      </button>`,
  ).join('');
  return `<section class="quick-actions-panel">
      <div class="section-heading"><div><h2>اختصارات سريعة</h2><p>انتقل مباشرة إلى أكثر العمليات استخداماً.</p></div></div>
      <div class="quick-actions">${actions}</div>
    </section>`;
}

// The host's two welcome lines. A session that loses the server after it began says what a
// session started without it says; any other line (an error) stays as it is.
export const ONLINE_WELCOME = 'مرحباً بعودتك! أنت متصل بالخادم وكل البيانات محدّثة مباشرة.';
export const OFFLINE_WELCOME = 'مرحباً بعودتك! تعذّر الوصول إلى الخادم، فأنت تعمل الآن دون اتصال وستُزامن التغييرات لاحقاً.';

// The welcome card's heading and line for the connection mode the badge shows.
export function welcomeTexts(status, offline) {
  const own = String(status?.message ?? '');
  if (!offline) return { heading: 'أهلاً بك في متجرك', line: own };
  return { heading: 'أنت تعمل دون اتصال', line: own === ONLINE_WELCOME ? OFFLINE_WELCOME : own };
}

// The card on display follows the badge when the mode changes during the session.
document.addEventListener('connection-change', (event) => {
  const card = appRoot.querySelector('.welcome-card');
  if (!card) return;
  const texts = welcomeTexts(state.sessionStatus, event.detail?.offline === true);
  card.querySelector('h2').textContent = texts.heading;
  card.querySelector('.welcome-copy p').textContent = texts.line;
});

export async function renderOverview(status) {
  const offline = status?.mode === 'offline';
  let cards = '';
  let failure = null;
  if (!offline) {
    // Figures that failed are told above the rest of the screen.
    const figures = await loadScreen(status, 'overview', 'نظرة عامة', 'جارٍ تحميل مؤشرات المتجر...', () =>
      callApi('GET', '/api/v1/dashboard').then(dashboardHtml).then(
        (html) => ({ html, failed: null }),
        (error) => ({ html: '', failed: errorText(error) }),
      ),
    );
    // The user opened another screen while the figures were on their way.
    if (!figures) return;
    cards = figures.html;
    failure = figures.failed;
  }

  // A cached or failed dashboard answer may have turned the page offline meanwhile.
  const welcome = welcomeTexts(status, offline || pageIsOffline());
  const content = `
    ${failure === null ? '' : noticeHtml(`تعذّر تحميل مؤشرات المتجر الآن: ${failure}`, 'info')}
    <section class="welcome-card">
      <div class="welcome-copy">
        <span class="eyebrow">Quorvel Desktop</span>
        <h2>${escapeHtml(welcome.heading)}</h2>
        <p>${escapeHtml(welcome.line)}</p>
      </div>
      <div class="welcome-art"><img src="${escapeHtml(mascotUrl)}" alt="روبوت Quorvel"></div>
    </section>
    ${cards}
    ${quickActionsHtml()}
    <section class="development-notice">
      <span class="development-notice-mark" aria-hidden="true">✓</span>
      <div class="development-notice-text">
        <strong>نقطة البيع المحلية متاحة</strong>
        <p>يمكنك البيع من المنتجات التي تمت مزامنتها سابقاً. تحفظ الفواتير محلياً عند انقطاع الإنترنت، وتظهر أي مشكلة في المخزون ضمن صفحة المزامنة.</p>
      </div>
      <button type="button" class="primary-button compact-button" data-open-pos>فتح نقطة البيع</button>
    </section>`;
  renderShell(status, 'overview', 'نظرة عامة', content);
  // Until the point of sale is among the screens, the button has nothing to open.
  appRoot.querySelector('[data-open-pos]').addEventListener('click', () => screenRenderers.pos?.(status));
}

screenRenderers.overview = renderOverview;
