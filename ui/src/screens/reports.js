// The reports screen: the period's financial summary, its CSV export and printed report, the
// exchange rate of the new Syrian pound and the shop's currencies.
import { callApi, getAll, invokeCommand } from '../core/bridge.js';
import { errorText, escapeHtml, formatDateTime, formatMoney, isoDate, listOf, money, noticeHtml, plainNumber } from '../core/format.js';
import { screenRenderers } from '../core/screens.js';
import { loadScreen, mascotUrl, renderShell, versionLabel } from '../frame/frame.js';
import { recordOf, recordsOf } from '../widgets/answers.js';
import { pressChange, wireChangeForm } from '../widgets/changes.js';
import { openRecordEditor } from '../widgets/dialogs.js';
import { endReportPrint, PRINT_PAGE_HEIGHT_PX, PRINT_PAGE_WIDTH_PX, printOnce, printReportSection } from '../widgets/print.js';
import { drawnContent, stillShown } from '../widgets/drawn.js';
import { dataTableHtml, eachControl, renderListTable } from '../widgets/table.js';

const TITLE = 'التقارير';
const EXPORT_LABEL = 'تصدير Excel (CSV)';
// How long the printed report waits for its mascot before it prints without it.
export const MASCOT_WAIT_MS = 3000;
// Printing normally ends with `afterprint`; when that never comes, the report is taken down
// this long after the print call returned, so it cannot stay behind for a later print.
export const REPORT_PRINT_LINGER_MS = 60000;

export const financialCards = [
  { key: 'revenue', label: 'الإيرادات' },
  { key: 'cogs', label: 'تكلفة المبيعات' },
  { key: 'gross_profit', label: 'إجمالي الربح' },
  { key: 'expenses', label: 'المصروفات' },
  { key: 'net_profit', label: 'صافي الربح' },
  { key: 'purchases', label: 'المشتريات' },
];

// From the first day of the month to today, both on the local calendar.
export function defaultReportPeriod(now = new Date()) {
  return { from: isoDate(new Date(now.getFullYear(), now.getMonth(), 1)), to: isoDate(now) };
}

// The period chosen for the next drawing, and the one drawn last, which a load that fails goes
// back to. Both live as long as the page.
let chosenPeriod = null;
let drawnPeriod = null;

function reportPeriod() {
  chosenPeriod ??= defaultReportPeriod();
  return chosenPeriod;
}

// The page's first period again: the default one, nothing drawn yet.
export function resetReportPeriod() {
  chosenPeriod = null;
  drawnPeriod = null;
}

const isAbsent = (value) => value === undefined || value === null;

function currencyCaption(currency) {
  const code = String(currency?.code ?? '');
  const name = isAbsent(currency?.name) || currency.name === '' ? code : String(currency.name);
  return `${name} (${code})`;
}

function screenCardValue(value) {
  if (isAbsent(value)) return '—';
  return typeof value === 'number' ? formatMoney(value) : String(value);
}

// ---- the add form's rate-mode rule ----

// Without a chosen currency that supports automatic rates, only the manual mode can be chosen;
// the rate field is shown and required exactly in manual mode.
export function applyRateModeRule(form) {
  const code = form.elements.code;
  const mode = form.elements.rate_mode;
  const automatic = mode.querySelector('option[value="automatic"]');
  const chosen = code.selectedOptions[0];
  const supported = Boolean(chosen && chosen.value !== '' && chosen.dataset.automatic === 'true');
  automatic.disabled = !supported;
  if (!supported) mode.value = 'manual';
  const manual = mode.value === 'manual';
  const rate = form.elements.units_per_usd;
  rate.required = manual;
  rate.closest('label').hidden = !manual;
}

export function addCurrencyBody(form) {
  const manual = form.elements.rate_mode.value === 'manual';
  return {
    code: form.elements.code.value,
    rate_mode: form.elements.rate_mode.value,
    units_per_usd: manual ? Number(form.elements.units_per_usd.value) : null,
  };
}

// The currency editor's fields; `is_active` arrives as a boolean and the select holds "1"/"0".
export function currencyEditorFields(currency) {
  return [
    { name: 'name', label: 'اسم العملة', required: true, value: currency.name },
    { name: 'symbol', label: 'رمز العملة', required: true, value: currency.symbol },
    {
      name: 'rate_mode',
      label: 'مصدر سعر الصرف',
      required: true,
      value: currency.rate_mode,
      options: [{ value: 'automatic', label: 'تلقائي' }, { value: 'manual', label: 'يدوي' }],
    },
    {
      name: 'units_per_usd',
      label: 'وحدات العملة لكل دولار (مطلوب للنمط اليدوي)',
      type: 'number',
      step: 'any',
      nullable: true,
      value: currency.units_per_usd,
    },
    {
      name: 'is_active',
      label: 'حالة العملة',
      required: true,
      value: currency.is_active === true ? '1' : '0',
      options: [{ value: '1', label: 'مفعّلة' }, { value: '0', label: 'معطّلة' }],
    },
  ];
}

// ---- the screen ----

function toolbarHtml(shown, withActions = true) {
  const today = isoDate();
  const actions = withActions
    ? `<div class="report-toolbar-actions">
        <button type="button" class="quiet-button" data-report-export>${EXPORT_LABEL}</button>
        <button type="button" class="quiet-button" data-report-print>حفظ PDF / طباعة</button>
      </div>`
    : '';
  return `<section class="report-toolbar" aria-label="فترة التقرير وتصديره">
      <form class="report-period-form" data-report-period>
        <label>من<input type="date" name="from" value="${escapeHtml(shown.from)}" max="${today}" required></label>
        <label>إلى<input type="date" name="to" value="${escapeHtml(shown.to)}" max="${today}" required></label>
        <button type="submit" class="primary-button compact-button">عرض</button>
      </form>
      ${actions}
    </section>
    <div class="report-export-message" data-report-message></div>`;
}

function summaryHtml(insights) {
  const financial = insights?.financial && typeof insights.financial === 'object' ? insights.financial : {};
  const answered = insights?.period ?? {};
  const cards = financialCards
    .map((card) => `<div class="status-card"><span class="card-label">${escapeHtml(card.label)}</span><strong>${escapeHtml(screenCardValue(financial[card.key]))}</strong></div>`)
    .join('');
  return `<section class="report-summary">
      <div class="section-heading">
        <div><h2>ملخص الفترة</h2><p>البيانات محسوبة من سجلات الخادم.</p></div>
        <span class="sale-badge synced" dir="ltr">${escapeHtml(`${answered.from ?? ''} — ${answered.to ?? ''}`)}</span>
      </div>
      <div class="status-grid report-cards">${cards}</div>
    </section>`;
}

function exchangeRateHtml(insights) {
  const rate = Number(insights?.exchange_rate ?? 0);
  return `<section class="local-sales report-block">
      <div class="section-heading"><div><h2>سعر صرف الليرة السورية الجديدة</h2><p>هذا السعر خاص بالليرة السورية الجديدة مقابل الدولار؛ حدّث أسعار بقية العملات من أدوات المزامنة أدناه.</p></div></div>
      <form class="sale-form report-inline-form" data-exchange-rate>
        <label>عدد الليرات السورية الجديدة لكل دولار<input type="number" name="usd_to_syp_rate" min="0.000001" step="0.000001" value="${escapeHtml(String(Number.isFinite(rate) ? rate : 0))}" required></label>
        <button type="submit" class="primary-button compact-button">تحديث سعر الصرف</button>
      </form>
    </section>`;
}

function addCurrencyHtml(available) {
  if (available.length === 0) return '<p class="empty-state">جميع العملات المتاحة مضافة بالفعل.</p>';
  const choices = available
    .map((currency) => `<option value="${escapeHtml(String(currency.code ?? ''))}" data-automatic="${currency.automatic_supported === true}">${escapeHtml(currencyCaption(currency))}</option>`)
    .join('');
  return `<form class="sale-form" data-add-currency data-modal-create data-modal-title="إضافة عملة" data-trigger-label="إضافة عملة">
      <label>العملة<select name="code" required><option value="">اختر العملة</option>${choices}</select></label>
      <label>مصدر سعر الصرف<select name="rate_mode" required><option value="automatic">تلقائي من API</option><option value="manual">يدوي</option></select></label>
      <label hidden>عدد وحدات العملة لكل دولار<input type="number" name="units_per_usd" min="0.0000000001" step="any"></label>
      <button type="submit" class="primary-button">إضافة العملة</button>
    </form>`;
}

function currencyTableHtml(currencies) {
  if (currencies.length === 0) return '<p class="empty-state">لا توجد عملات معرفة.</p>';
  // The base currency's setting cell is a dash: it has no rate of its own to set.
  const rowTexts = (currency) => {
    const base = currency.is_base === true;
    return [
      currencyCaption(currency) + (base ? ' · أساس' : ''),
      currency.rate_mode === 'manual' ? 'يدوي' : 'تلقائي',
      plainNumber(currency.units_per_usd ?? 1),
      currency.is_active === true ? 'مفعّلة' : 'معطّلة',
      base ? '—' : '',
    ];
  };
  const rowHtml = (currency) => {
      const [caption, mode, units, active, dash] = rowTexts(currency).map(escapeHtml);
      const action = currency.is_base === true
        ? dash
        : `<button type="button" class="text-button" data-edit-currency="${escapeHtml(String(currency.id))}">تعديل</button>`;
      return `<tr>
        <td>${caption}</td>
        <td>${mode}</td>
        <td dir="ltr">${units}</td>
        <td>${active}</td>
        <td>${action}</td>
      </tr>`;
    };
  return dataTableHtml(['العملة', 'النمط', 'وحدات لكل دولار', 'الحالة', 'إعداد'], currencies, rowHtml, rowTexts);
}

function currenciesHtml(answer) {
  const currencies = recordsOf(answer);
  const active = currencies.filter((currency) => currency.is_active === true);
  const display = String(answer?.display_currency_code ?? '');
  const options = active
    .map((currency) => {
      const code = String(currency.code ?? '');
      return `<option value="${escapeHtml(code)}"${code === display ? ' selected' : ''}>${escapeHtml(currencyCaption(currency))}</option>`;
    })
    .join('');
  return `<section class="local-sales report-block">
      <div class="section-heading">
        <div><h2>إعدادات العملات</h2><p>اختر العملة الرئيسية للعرض، أضف العملات، وحدّث أسعارها من مصادر الموقع.</p></div>
        <div class="action-row">
          <button type="button" class="quiet-button" data-sync-currencies="official">مزامنة من المصرف المركزي</button>
          <button type="button" class="quiet-button" data-sync-currencies="api">مزامنة عبر API</button>
        </div>
      </div>
      <form class="sale-form report-inline-form" data-display-currency>
        <label>العملة الرئيسية للعرض<select name="code" required>${options}</select></label>
        <button type="submit" class="primary-button compact-button">حفظ العملة الرئيسية</button>
      </form>
      ${addCurrencyHtml(listOf(answer?.available_currencies))}
      ${currencyTableHtml(currencies)}
    </section>`;
}

function reportsHtml(insights, currencies, shown, message) {
  return `${message ? noticeHtml(message, 'info') : ''}
    ${toolbarHtml(shown)}
    ${summaryHtml(insights)}
    ${exchangeRateHtml(insights)}
    ${currenciesHtml(currencies)}
    <section class="local-sales report-block">
      <div class="section-heading"><div><h2>أفضل المنتجات</h2></div></div>
      ${renderListTable(listOf(insights?.best_products), [
        { key: 'name', label: 'المنتج' },
        { key: 'sold_qty', label: 'الكمية المباعة' },
        { key: 'revenue', label: 'الإيراد' },
        { key: 'profit', label: 'الربح' },
      ])}
    </section>
    <section class="local-sales report-block">
      <div class="section-heading"><div><h2>المبالغ المستحقة</h2></div></div>
      ${renderListTable(listOf(insights?.due_collections), [
        { key: 'invoice_number', label: 'الفاتورة' },
        { key: 'customer_name', label: 'العميل' },
        { key: 'due_date', label: 'تاريخ الاستحقاق' },
        { key: 'due_amount', label: 'المبلغ المتبقي' },
      ])}
    </section>`;
}

function wirePeriodForm(status, content) {
  const slot = content.querySelector('[data-report-message]');
  const periodForm = content.querySelector('[data-report-period]');
  periodForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const from = periodForm.elements.from.value;
    const to = periodForm.elements.to.value;
    if (from > to) {
      slot.innerHTML = noticeHtml('تاريخ النهاية يجب أن يكون بعد تاريخ البداية.', 'error');
      return;
    }
    chosenPeriod = { from, to };
    renderReports(status);
  });
}

// The export writes the period on display to the Downloads folder and says where.
function wireExport(content, shown) {
  const slot = content.querySelector('[data-report-message]');
  const exportButton = content.querySelector('[data-report-export]');
  exportButton.addEventListener('click', () => {
    exportButton.disabled = true;
    exportButton.textContent = 'جارٍ التصدير...';
    invokeCommand('download_report', { from: shown.from, to: shown.to }).then(
      (path) => {
        slot.innerHTML = noticeHtml(`تم حفظ التقرير في: ${path}`, 'info');
      },
      (error) => {
        slot.innerHTML = noticeHtml(errorText(error), 'error');
      },
    ).finally(() => {
      exportButton.disabled = false;
      exportButton.textContent = EXPORT_LABEL;
    });
  });
}

function wirePrint(content, insights) {
  const printButton = content.querySelector('[data-report-print]');
  printButton.addEventListener('click', () => printOnce([printButton], async () => {
    let settings = {};
    try {
      settings = (await callApi('GET', '/api/v1/settings')) ?? {};
    } catch {
      // The report then carries the default name.
    }
    const name = String(settings?.site_name ?? '').trim();
    await printFinancialReport(insights, name || 'Quorvel');
  }));
}

// The exchange rate, the display currency and the add form. Success, or the host keeping the
// change for the next sync, draws the screen again with the notice (`again`); failure puts the
// error at the top of the form.
function wireCurrencyForms(content, again) {
  const rateForm = content.querySelector('[data-exchange-rate]');
  wireChangeForm(rateForm, {
    method: 'PUT',
    path: '/api/v1/reports/exchange-rate',
    body: () => ({ usd_to_syp_rate: Number(rateForm.elements.usd_to_syp_rate.value) }),
    success: 'تم تحديث سعر الصرف.',
  }, again);
  const displayForm = content.querySelector('[data-display-currency]');
  wireChangeForm(displayForm, {
    path: '/api/v1/currencies/display',
    body: () => ({ code: displayForm.elements.code.value }),
    success: 'تم تغيير عملة العرض.',
  }, again);

  // The add form lives in its dialog, outside the content.
  const addForm = document.querySelector('form[data-add-currency]');
  if (addForm) {
    applyRateModeRule(addForm);
    addForm.elements.code.addEventListener('change', () => applyRateModeRule(addForm));
    addForm.elements.rate_mode.addEventListener('change', () => applyRateModeRule(addForm));
    wireChangeForm(addForm, { path: '/api/v1/currencies', body: () => addCurrencyBody(addForm), success: 'تمت إضافة العملة.', repeatable: true }, again);
  }
}

// The rates' sync buttons and each currency's editor.
function wireCurrencyList(content, currencies, again) {
  eachControl(content, '[data-sync-currencies]', (button) => {
    button.addEventListener('click', () => {
      const provider = button.getAttribute('data-sync-currencies');
      pressChange(
        button,
        { path: '/api/v1/currencies/sync', body: { provider }, success: 'تمت مزامنة أسعار العملات.' },
        again,
        (text) => {
          const heading = content.querySelector('.section-heading');
          if (heading.nextElementSibling?.matches('.notice-error')) heading.nextElementSibling.remove();
          heading.insertAdjacentHTML('afterend', noticeHtml(text, 'error'));
        },
      );
    });
  });

  const list = listOf(currencies?.data);
  eachControl(content, '[data-edit-currency]', (button) => {
    button.addEventListener('click', () => {
      const id = Number(button.getAttribute('data-edit-currency'));
      const currency = list.find((entry) => Number(entry.id) === id);
      if (!currency) return;
      openRecordEditor({
        title: `تعديل عملة ${currency.code ?? ''}`,
        fields: currencyEditorFields(currency),
        path: `/api/v1/currencies/${id}`,
        saved: again,
      });
    });
  });
}

function wireReports(status, content, insights, currencies, shown) {
  // Unless another screen was opened meanwhile.
  const again = (text) => {
    if (stillShown(content)) renderReports(status, text);
  };
  wirePeriodForm(status, content);
  wireExport(content, shown);
  wirePrint(content, insights);
  wireCurrencyForms(content, again);
  wireCurrencyList(content, currencies, again);
}

export async function renderReports(status, message = '') {
  const shown = { ...reportPeriod() };
  // The period form stays above the error, holding the period that failed; the screen opened
  // again shows the period drawn last.
  const failed = (error) => {
    if (drawnPeriod) chosenPeriod = { ...drawnPeriod };
    renderShell(status, 'reports', TITLE, `${toolbarHtml(shown, false)}${noticeHtml(errorText(error), 'error')}`);
    wirePeriodForm(status, drawnContent());
  };
  const answers = await loadScreen(status, 'reports', TITLE, 'جارٍ تحميل ملخص التقارير...', () => {
    const query = `from=${encodeURIComponent(shown.from)}&to=${encodeURIComponent(shown.to)}`;
    return getAll([`/api/v1/reports/insights?${query}`, '/api/v1/currencies']);
  }, failed);
  if (!answers) return;
  const [insights, currencies] = answers;
  try {
    recordOf(insights);
    renderShell(status, 'reports', TITLE, reportsHtml(insights, currencies, shown, message));
    wireReports(status, drawnContent(), insights, currencies, shown);
    drawnPeriod = shown;
  } catch (error) {
    failed(error);
  }
}

// ---- the printed report ----

function printTableHtml(headings, rows, empty) {
  if (rows.length === 0) return `<p class="print-report-muted">${escapeHtml(empty)}</p>`;
  const head = headings.map((heading) => `<th>${escapeHtml(heading)}</th>`).join('');
  const body = rows.map((cells) => `<tr>${cells.map((cell) => `<td>${escapeHtml(cell)}</td>`).join('')}</tr>`).join('');
  return `<table><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`;
}

const textOr = (value, fallback) => (isAbsent(value) ? fallback : String(value));

export function reportPrintHtml(insights, siteName, now = new Date()) {
  const financial = insights?.financial && typeof insights.financial === 'object' ? insights.financial : {};
  const answered = insights?.period ?? {};
  const cards = financialCards
    .map((card) => `<div class="print-report-card"><span>${escapeHtml(card.label)}</span><strong>${escapeHtml(money(financial[card.key]))}</strong></div>`)
    .join('');
  const products = listOf(insights?.best_products).map((row) => [
    textOr(row?.name, ''), textOr(row?.sold_qty, '0'), money(row?.revenue), money(row?.profit),
  ]);
  const dues = listOf(insights?.due_collections).map((row) => [
    textOr(row?.invoice_number, ''), textOr(row?.customer_name, '—'), textOr(row?.due_date, '—'), money(row?.due_amount),
  ]);
  return `<header class="print-report-header">
      <div>
        <h1>${escapeHtml(`التقرير المالي — ${siteName}`)}</h1>
        <p class="print-report-muted">الفترة: <bdi dir="ltr">${escapeHtml(textOr(answered.from, ''))}</bdi> إلى <bdi dir="ltr">${escapeHtml(textOr(answered.to, ''))}</bdi></p>
      </div>
      <img src="${escapeHtml(mascotUrl)}" alt="">
    </header>
    <div class="print-report-cards">${cards}</div>
    <h2>أفضل المنتجات</h2>
    ${printTableHtml(['المنتج', 'الكمية', 'الإيراد', 'الربح'], products, 'لا مبيعات في هذه الفترة.')}
    <h2>المبالغ المستحقة</h2>
    ${printTableHtml(['الفاتورة', 'العميل', 'الاستحقاق', 'المتبقي'], dues, 'لا مبالغ مستحقة.')}
    <footer class="print-report-footer">${escapeHtml(`أُنشئ من Quorvel Desktop ${versionLabel} بتاريخ ${formatDateTime(now)}. المبالغ بالدولار كما تُحفظ في النظام.`)}</footer>`;
}

// The printed report in reading order, as the pages take it: each table as its heading row and
// its rows, every other part of the section whole.
function reportPieces(section) {
  return Array.from(section.children).flatMap((element) => {
    if (element.localName !== 'table') return [{ kind: element.localName === 'h2' ? 'heading' : 'block', element }];
    return [{ kind: 'head', element: element.tHead }, ...Array.from(element.tBodies[0].rows, (row) => ({ kind: 'row', element: row }))];
  });
}

// The pieces (reportPieces, each with the `span` it takes down to the next one) that start a
// printed page of `room` pixels, the first page's excepted. A row that starts a page goes under
// a copy of its table's heading row; a section heading and a heading row never end a page (a
// heading goes on with its table's heading row and first row); no piece is split.
export function reportPageStarts(pieces, room) {
  const starts = [];
  let used = 0;
  let headSpan = 0;
  pieces.forEach((piece, index) => {
    if (piece.kind === 'head') headSpan = piece.span;
    let need = piece.span;
    for (let next = index; next + 1 < pieces.length && ['heading', 'head'].includes(pieces[next].kind); next += 1) need += pieces[next + 1].span;
    if (used > 0 && used + need > room) {
      starts.push(index);
      used = piece.kind === 'row' ? headSpan : 0;
    }
    used += piece.span;
  });
  return starts;
}

// WebKitGTK does not repeat a table's heading row on printed pages: a list that goes on past a
// page is printed as one table per page, each under its own heading row, the pages filled by
// the heights measured at the printed width (as the invoice sheet does).
function paginateReport(section) {
  const probe = section.cloneNode(true);
  probe.classList.add('print-report-probe');
  probe.style.width = `${PRINT_PAGE_WIDTH_PX}px`;
  document.body.append(probe);
  const measured = reportPieces(probe);
  const tops = measured.map((piece) => piece.element.getBoundingClientRect().top);
  tops.push(probe.getBoundingClientRect().bottom);
  probe.remove();
  const spans = measured.map((piece, index) => ({ kind: piece.kind, span: tops[index + 1] - tops[index] }));

  const pieces = reportPieces(section);
  // From the last: a table split at a later row first keeps the earlier rows where they are.
  for (const index of reportPageStarts(spans, PRINT_PAGE_HEIGHT_PX).reverse()) {
    const { kind, element } = pieces[index];
    if (kind === 'head') {
      element.closest('table').classList.add('print-report-break');
    } else if (kind === 'row') {
      const table = element.closest('table');
      const part = table.cloneNode(false);
      const body = document.createElement('tbody');
      let row = element;
      while (row) {
        const next = row.nextElementSibling;
        body.append(row);
        row = next;
      }
      part.append(table.tHead.cloneNode(true), body);
      part.classList.add('print-report-break');
      table.after(part);
    } else {
      element.classList.add('print-report-break');
    }
  }
}

function whenImageSettles(image, limitMs) {
  if (image.complete) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    image.addEventListener('load', done, { once: true });
    image.addEventListener('error', done, { once: true });
  });
}

export async function printFinancialReport(insights, siteName) {
  endReportPrint();
  const section = document.createElement('section');
  section.className = 'print-report';
  section.setAttribute('aria-hidden', 'true');
  section.innerHTML = reportPrintHtml(insights, siteName);
  document.body.append(section);
  document.body.classList.add('is-printing-report');

  await whenImageSettles(section.querySelector('img'), MASCOT_WAIT_MS);
  await new Promise((resolve) => setTimeout(resolve, 50));
  // A newer print (or the end of this one) took it down meanwhile.
  if (!section.isConnected) return;
  paginateReport(section);
  await printReportSection(section, REPORT_PRINT_LINGER_MS);
}

screenRenderers.reports = renderReports;
