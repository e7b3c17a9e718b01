import { cleanPage, invoke, resetPage, root, serveApi, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { formatMoney } from '../../ui/src/core/format.js';
import { renderCardRecharges } from '../../ui/src/screens/finance/card-recharges.js';
import { renderExpenses } from '../../ui/src/screens/finance/expenses.js';
import { invoicePrintTitle, printInvoice, renderInvoices } from '../../ui/src/screens/finance/invoices.js';
import {
  MASCOT_WAIT_MS,
  REPORT_PRINT_LINGER_MS,
  defaultReportPeriod,
  printFinancialReport,
  reportPageStarts,
  renderReports,
} from '../../ui/src/screens/reports.js';

const ONLINE = { mode: 'online', message: '' };

// A fake server behind api_request: answers by "METHOD path" (a function gets the body),
// recording every request.
const requests = (method, path) => invoke.mock.calls
  .filter(([name, args]) => name === 'api_request' && args.method === method && (path === undefined || args.path === path))
  .map(([, args]) => args);
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const openEditor = () => $('dialog.record-editor[open]:not(.create-dialog) form');

function fill(form, values) {
  for (const [name, value] of Object.entries(values)) {
    const field = form.elements[name];
    field.value = value;
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }
}

async function submit(form) {
  form.requestSubmit();
  await settle();
}

function inTimeZone(zone, run) {
  const previous = process.env.TZ;
  process.env.TZ = zone;
  const restore = () => {
    process.env.TZ = previous;
    if (previous === undefined) delete process.env.TZ;
  };
  return Promise.resolve().then(run).finally(restore);
}

beforeEach(async () => {
  await resetPage(state);
  window.print = vi.fn();
});

afterEach(() => {
  cleanPage();
  for (const section of document.querySelectorAll('body > .print-report')) section.remove();
  document.body.classList.remove('is-printing-report');
});

// ---- reports ----

const CURRENCIES = {
  data: [
    { id: 1, code: 'USD', name: 'الدولار', symbol: '$', rate_mode: 'manual', units_per_usd: 1, is_active: true, is_base: true },
    { id: 4, code: 'EUR', name: 'اليورو', symbol: '€', rate_mode: 'automatic', units_per_usd: 0.9234, is_active: false, is_base: false },
  ],
  available_currencies: [
    { code: 'SAR', name: 'الريال', automatic_supported: true },
    { code: 'LBP', name: 'الليرة اللبنانية', automatic_supported: false },
  ],
  display_currency_code: 'USD',
};
const INSIGHTS = {
  period: { from: '2025-04-01', to: '2025-04-15' },
  financial: { revenue: 1500.5, cogs: '900', gross_profit: 600.5 },
  best_products: [],
  due_collections: [{ invoice_number: 'INV-1', customer_name: 'رنا', due_date: '2025-05-01', due_amount: 70 }],
  exchange_rate: 118.5,
};

async function openReports(extra = {}) {
  const period = defaultReportPeriod();
  serveApi({
    [`GET /api/v1/reports/insights?from=${period.from}&to=${period.to}`]: INSIGHTS,
    'GET /api/v1/currencies': CURRENCIES,
    ...extra,
  });
  renderReports(ONLINE);
  await settle();
}

describe('report period', () => {
  test.each([
    ['just after midnight on the 1st (still the 31st in UTC)', '2025-03-31T21:30:00Z', { from: '2025-04-01', to: '2025-04-01' }],
    ['in the middle of the month', '2025-04-15T08:00:00Z', { from: '2025-04-01', to: '2025-04-15' }],
    ['late on the last day', '2025-04-30T20:59:00Z', { from: '2025-04-01', to: '2025-04-30' }],
  ])('runs from the local 1st to today east of UTC: %s', (_, now, expected) => inTimeZone('Asia/Damascus', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(now));
    await openReports();
    expect(requests('GET')[0].path).toBe(`/api/v1/reports/insights?from=${expected.from}&to=${expected.to}`);
    const form = $('[data-report-period]');
    expect([form.elements.from.value, form.elements.to.value]).toEqual([expected.from, expected.to]);
  }));

  test('a period ending before it starts is refused and the old one kept; the export uses the one on display', async () => {
    await openReports();
    const shown = defaultReportPeriod();
    fill($('[data-report-period]'), { from: '2025-04-10', to: '2025-04-09' });
    await submit($('[data-report-period]'));
    expect($('[data-report-message]').textContent).toBe('تاريخ النهاية يجب أن يكون بعد تاريخ البداية.');
    expect(requests('GET')).toHaveLength(2);

    invoke.mockImplementation(async (name, args) => (name === 'download_report' ? `/home/u/Downloads/quorvel-report-${args.from}.csv` : null));
    $('[data-report-export]').click();
    await settle();
    expect(invoke).toHaveBeenLastCalledWith('download_report', { from: shown.from, to: shown.to });
    expect($('[data-report-message]').textContent).toBe(`تم حفظ التقرير في: /home/u/Downloads/quorvel-report-${shown.from}.csv`);
    expect($('[data-report-export]').disabled).toBe(false);
  });

  test('offline, a period with no local copy leaves the form above one error; the cached period is drawn again', async () => {
    const NO_COPY = 'تعذّر الاتصال بالخادم ولا توجد نسخة محلية لهذه البيانات: Could not connect to server';
    const shown = defaultReportPeriod();
    await openReports({
      'GET /api/v1/reports/insights?from=2025-01-01&to=2025-01-31': () => Promise.reject(NO_COPY),
    });
    fill($('[data-report-period]'), { from: '2025-01-01', to: '2025-01-31' });
    await submit($('[data-report-period]'));
    const form = $('[data-report-period]');
    expect([form.elements.from.value, form.elements.to.value]).toEqual(['2025-01-01', '2025-01-31']);
    expect($$('.workspace-content .notice').map((notice) => [notice.getAttribute('role'), notice.textContent])).toEqual([['alert', NO_COPY]]);

    // Opening the screen again shows the period drawn last.
    await renderReports(ONLINE);
    await settle();
    expect($('.report-summary .sale-badge').textContent).toBe('2025-04-01 — 2025-04-15');
    expect([$('[data-report-period]').elements.from.value, $('[data-report-period]').elements.to.value]).toEqual([shown.from, shown.to]);

    // So does choosing it in the form left above an error.
    fill($('[data-report-period]'), { from: '2025-01-01', to: '2025-01-31' });
    await submit($('[data-report-period]'));
    fill($('[data-report-period]'), { from: shown.from, to: shown.to });
    await submit($('[data-report-period]'));
    expect($$('.workspace-content .notice-error')).toHaveLength(0);
    expect($$('.report-cards .status-card')).toHaveLength(6);
  });

  test('summary cards: money for numbers, text for other values, a dash when absent', async () => {
    await openReports();
    const values = $$('.report-cards .status-card strong').map((cell) => cell.textContent);
    expect(values).toEqual([formatMoney(1500.5), '900', formatMoney(600.5), '—', '—', '—']);
  });
});

describe('currency tools', () => {
  const addForm = () => $('form[data-add-currency]');
  const automaticOption = () => addForm().elements.rate_mode.querySelector('option[value="automatic"]');
  const rateLabel = () => addForm().elements.units_per_usd.closest('label');

  test('the add form starts manual, offers automatic only where supported, and stays manual until changed', async () => {
    await openReports();
    const form = addForm();
    expect([form.elements.rate_mode.value, automaticOption().disabled, rateLabel().hidden, form.elements.units_per_usd.required])
      .toEqual(['manual', true, false, true]);

    fill(form, { code: 'SAR' });
    expect([form.elements.rate_mode.value, automaticOption().disabled]).toEqual(['manual', false]);
    fill(form, { rate_mode: 'automatic' });
    expect([rateLabel().hidden, form.elements.units_per_usd.required]).toEqual([true, false]);

    fill(form, { code: 'LBP' });
    expect([form.elements.rate_mode.value, automaticOption().disabled, rateLabel().hidden]).toEqual(['manual', true, false]);
  });

  test.each([
    ['automatic', { code: 'SAR', rate_mode: 'automatic', units_per_usd: '' }, { code: 'SAR', rate_mode: 'automatic', units_per_usd: null }],
    ['manual', { code: 'LBP', rate_mode: 'manual', units_per_usd: '89500.5' }, { code: 'LBP', rate_mode: 'manual', units_per_usd: 89500.5 }],
  ])('adding a currency in %s mode sends the rate only when manual', async (_, values, body) => {
    await openReports({ 'POST /api/v1/currencies': { message: 'أُضيفت' } });
    fill(addForm(), values);
    await submit(addForm());
    expect(requests('POST', '/api/v1/currencies').map((request) => request.body)).toEqual([body]);
  });

  test('the display select offers active currencies only; no edit button for the base currency', async () => {
    await openReports();
    const options = [...$('[data-display-currency] select').options].map((option) => [option.value, option.selected]);
    expect(options).toEqual([['USD', true]]);
    expect($$('[data-edit-currency]').map((button) => button.getAttribute('data-edit-currency'))).toEqual(['4']);
  });

  test('the editor opens an inactive currency as inactive, takes any rate step and sends null for an empty rate', async () => {
    await openReports({ 'PUT /api/v1/currencies/4': { message: 'حُفظت' } });
    $('[data-edit-currency="4"]').click();
    const form = openEditor();
    expect(form.elements.is_active.value).toBe('0');
    const rate = form.elements.units_per_usd;
    expect(rate.value).toBe('0.9234');
    expect(rate.checkValidity()).toBe(true);

    rate.value = '';
    await submit(form);
    expect(requests('PUT', '/api/v1/currencies/4')[0].body).toEqual({
      name: 'اليورو', symbol: '€', rate_mode: 'automatic', units_per_usd: null, is_active: '0',
    });
  });

  test('a failed sync puts one error under the summary heading and frees its button', async () => {
    await openReports({ 'POST /api/v1/currencies/sync': () => Promise.reject('المزوّد لا يستجيب') });
    for (let round = 0; round < 2; round += 1) {
      $('[data-sync-currencies="api"]').click();
      await settle();
    }
    const heading = $('.report-summary .section-heading');
    expect(heading.nextElementSibling.textContent).toBe('المزوّد لا يستجيب');
    expect($$('.workspace-content .notice-error')).toHaveLength(1);
    expect($('[data-sync-currencies="api"]').disabled).toBe(false);
    expect(requests('POST', '/api/v1/currencies/sync')[0].body).toEqual({ provider: 'api' });
  });
});

describe('report change forms', () => {
  const REFUSED = 'القيمة المرسلة غير صالحة.';
  test.each([
    ['exchange rate', '[data-exchange-rate]', { usd_to_syp_rate: '120.25' }, 'PUT /api/v1/reports/exchange-rate', { usd_to_syp_rate: 120.25 }, 'تم تحديث سعر الصرف.'],
    ['display currency', '[data-display-currency]', {}, 'POST /api/v1/currencies/display', { code: 'USD' }, 'تم تغيير عملة العرض.'],
  ])('%s: sends its body, shows the default text on success and the error at the form top on failure', async (_, selector, values, request, body, fallback) => {
    const [method, path] = request.split(' ');
    await openReports({ [request]: {} });
    fill($(selector), values);
    await submit($(selector));
    expect(requests(method, path).map((sent) => sent.body)).toEqual([body]);
    expect($('.workspace-content > .notice').textContent).toBe(fallback);

    await openReports({ [request]: () => Promise.reject(REFUSED) });
    for (let round = 0; round < 2; round += 1) await submit($(selector));
    const form = $(selector);
    expect([...form.querySelectorAll('.notice-error')].map((notice) => notice.textContent)).toEqual([REFUSED, REFUSED]);
    expect(form.firstElementChild.matches('.notice-error')).toBe(true);
    expect(form.querySelector('button[type="submit"]').disabled).toBe(false);
    expect($('[data-report-period]')).not.toBeNull();
  });

  test('a failed export shows its error in the slot and gives the button back its caption', async () => {
    await openReports();
    invoke.mockImplementation(async () => Promise.reject('تعذّر الاتصال بالخادم'));
    $('[data-report-export]').click();
    expect([$('[data-report-export]').disabled, $('[data-report-export]').textContent]).toEqual([true, 'جارٍ التصدير...']);
    await settle();
    expect($('[data-report-message] .notice-error').textContent).toBe('تعذّر الاتصال بالخادم');
    expect([$('[data-report-export]').disabled, $('[data-report-export]').textContent]).toEqual([false, 'تصدير Excel (CSV)']);
  });
});

describe('printed report', () => {
  const stalledImages = () => vi.spyOn(HTMLImageElement.prototype, 'complete', 'get').mockReturnValue(false);

  test('prints without the mascot when it does not load, and escapes and converts what it shows', async () => {
    vi.useFakeTimers();
    stalledImages();
    const answer = { ...INSIGHTS, due_collections: [{ invoice_number: '<b>9</b>', due_amount: '12.5' }] };
    printFinancialReport(answer, 'متجر <النور>');
    await vi.advanceTimersByTimeAsync(MASCOT_WAIT_MS - 100);
    expect(window.print).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(window.print).toHaveBeenCalledTimes(1);

    const section = $('body > .print-report');
    expect(section.querySelector('h1').textContent).toBe('التقرير المالي — متجر <النور>');
    expect(section.querySelector('b')).toBeNull();
    const cards = [...section.querySelectorAll('.print-report-card strong')].map((cell) => cell.textContent);
    expect(cards).toEqual([1500.5, 900, 600.5, 0, 0, 0].map(formatMoney));
    expect([...section.querySelectorAll('tbody td')].map((cell) => cell.textContent)).toEqual(['<b>9</b>', '—', '—', formatMoney(12.5)]);
    expect(section.textContent).toContain('لا مبيعات في هذه الفترة.');
  });

  const pieces = (...list) => list.map(([kind, span]) => ({ kind, span }));
  const rows = (count) => Array.from({ length: count }, () => ['row', 40]);
  test.each([
    ['everything fits one page', pieces(['block', 100], ['heading', 30], ['head', 30], ...rows(3)), 300, []],
    // The continued part's heading row counts on its page: rows 5 to 7 need 30 + 3 × 40.
    ['a list that goes on starts the next page with a row', pieces(['block', 100], ['heading', 30], ['head', 30], ...rows(5)), 250, [5]],
    ['a heading that would end a page goes to the next with its table', pieces(['block', 200], ['heading', 30], ['head', 30], ...rows(2)), 280, [1]],
    ['a heading row that would end a page goes on with its first row', pieces(['block', 200], ['head', 30], ...rows(1)), 250, [1]],
    ['the footer after the last row goes to the next page when it does not fit', pieces(['head', 30], ...rows(2), ['block', 50]), 130, [3]],
    ['a piece taller than the page starts none empty', pieces(['block', 400], ['block', 20]), 300, [1]],
  ])('printed pages: %s', (_, list, room, starts) => {
    expect(reportPageStarts(list, room)).toEqual(starts);
  });

  test.each([
    ['after-print event', async () => window.dispatchEvent(new Event('afterprint'))],
    ['no after-print event, some time later', async () => vi.advanceTimersByTimeAsync(REPORT_PRINT_LINGER_MS)],
    ['no after-print event, an invoice printed next', async () => {
      root().innerHTML = '<div class="workspace-content"><article class="invoice-print-sheet" data-invoice-number="7"></article></div>';
      printInvoice(false);
    }],
  ])('the report section and body class are gone: %s', async (_, end) => {
    vi.useFakeTimers();
    vi.spyOn(HTMLImageElement.prototype, 'complete', 'get').mockReturnValue(true);
    printFinancialReport(INSIGHTS, 'Quorvel');
    await vi.advanceTimersByTimeAsync(60);
    expect(window.print).toHaveBeenCalledTimes(1);
    expect(document.body.classList.contains('is-printing-report')).toBe(true);
    await end();
    expect($('body > .print-report')).toBeNull();
    expect(document.body.classList.contains('is-printing-report')).toBe(false);
  });

  test('the print button stays disabled from the settings request to the end of the print', async () => {
    let answerSettings;
    await openReports({ 'GET /api/v1/settings': () => new Promise((resolve) => {
      answerSettings = resolve;
    }) });
    vi.spyOn(HTMLImageElement.prototype, 'complete', 'get').mockReturnValue(true);
    let finish;
    window.print = vi.fn(() => new Promise((resolve) => {
      finish = resolve;
    }));
    $('[data-report-print]').click();
    $('[data-report-print]').click();
    expect($('[data-report-print]').disabled).toBe(true);
    answerSettings({ site_name: 'متجر' });
    await vi.waitFor(() => expect(window.print).toHaveBeenCalledTimes(1), { timeout: 60000 });
    $('[data-report-print]').click();
    expect($('[data-report-print]').disabled).toBe(true);
    finish(true);
    await vi.waitFor(() => expect($('[data-report-print]').disabled).toBe(false), { timeout: 60000 });
    expect(window.print).toHaveBeenCalledTimes(1);
    expect($('body > .print-report')).toBeNull();
    expect(requests('GET').filter((request) => request.path === '/api/v1/settings')).toHaveLength(1);
  });

  test('the print button prints the rendered answer under the settings site name, "Quorvel" when that fails', async () => {
    vi.spyOn(HTMLImageElement.prototype, 'complete', 'get').mockReturnValue(true);
    for (const [settings, name] of [[{ site_name: '  متجر النور ' }, 'متجر النور'], [() => Promise.reject('x'), 'Quorvel']]) {
      await openReports({ 'GET /api/v1/settings': settings });
      $('[data-report-print]').click();
      await settle();
      expect($('body > .print-report h1').textContent).toBe(`التقرير المالي — ${name}`);
      await vi.waitFor(() => expect($('[data-report-print]').disabled).toBe(false), { timeout: 60000 });
    }
    expect(requests('GET').filter((request) => request.path.startsWith('/api/v1/reports'))).toHaveLength(2);
  });
});

// ---- invoices ----

const INVOICE = {
  invoice_number: '12/2024:A', customer_name: 'رنا', customer_phone: null, invoiced_at: '2025-04-02T10:00:00Z',
  sale_type: 'debt', items: [{ product_name: 'شاحن', quantity: 2, unit_price: 50, subtotal: 100 }],
  total: 100, paid_amount: 30, due_amount: 70, notes: 'سطر أول\nسطر ثانٍ', user_name: 'سامر',
};

async function openSheet(invoice, extra = {}) {
  serveApi({ 'GET /api/v1/invoices/5': invoice, ...extra });
  renderInvoices(ONLINE, 5);
  await settle();
}

describe('invoice sheet', () => {
  test('printing names the document after the number with unsafe signs replaced, then restores the title', async () => {
    expect(invoicePrintTitle('12/2024:A')).toBe('فاتورة-12-2024-A');
    expect(invoicePrintTitle('a\\b*c?d"e<f>g|h')).toBe('فاتورة-a-b-c-d-e-f-g-h');
    await openSheet(INVOICE);
    document.title = 'Quorvel Desktop';
    let during = null;
    window.print = vi.fn(() => {
      during = document.title;
    });
    $('[data-invoice-print]').click();
    expect([during, document.title]).toEqual(['فاتورة-12-2024-A', 'Quorvel Desktop']);
    expect($('.invoice-print-guidance').hidden).toBe(true);
    await settle();
    $('[data-invoice-pdf]').click();
    expect(window.print).toHaveBeenCalledTimes(2);
    expect($('.invoice-print-guidance').hidden).toBe(false);
  });

  test('while a print runs its buttons are disabled and further presses, on any print button, do nothing', async () => {
    await openSheet(INVOICE);
    let finish;
    window.print = vi.fn(() => new Promise((resolve) => {
      finish = resolve;
    }));
    $('[data-invoice-print]').click();
    $('[data-invoice-print]').click();
    $('[data-invoice-pdf]').click();
    await settle();
    expect(window.print).toHaveBeenCalledTimes(1);
    expect([$('[data-invoice-print]').disabled, $('[data-invoice-pdf]').disabled]).toEqual([true, true]);
    finish(true);
    await settle();
    expect([$('[data-invoice-print]').disabled, $('[data-invoice-pdf]').disabled]).toEqual([false, false]);
    $('[data-invoice-pdf]').click();
    expect(window.print).toHaveBeenCalledTimes(2);
    finish(true);
    await settle();
  });

  test('without a number, items, instalments or notes: the id, a bare items table, no extra blocks', async () => {
    await openSheet({ sale_type: 'full_payment', items: 'none', installment_payments: null, notes: '' });
    expect($('.invoice-paper-number strong').textContent).toBe('5');
    expect($('.invoice-print-sheet').getAttribute('data-invoice-number')).toBe('5');
    expect($$('.invoice-paper-table tbody tr')).toHaveLength(0);
    expect($('.invoice-paper-installments')).toBeNull();
    expect($('.invoice-paper-notes')).toBeNull();
    expect($('.invoice-paper-meta dd[dir="ltr"]').textContent).toBe('—');
    expect($('.workspace-content .datatable-toolbar')).toBeNull();
  });

  test('instalment states are shown as sent, escaped, and a missing one as a dash', async () => {
    await openSheet({ ...INVOICE, sale_type: 'installment', installment_payments: [
      { amount: 50, due_date: '2025-05-01', status: '<i>late</i>' },
      { amount: 50, due_date: '2025-06-01' },
    ] });
    const states = $$('.invoice-paper-installments tbody tr').map((row) => row.cells[3].textContent);
    expect(states).toEqual(['<i>late</i>', '—']);
    expect($('.invoice-paper-installments i')).toBeNull();
    expect($('.invoice-paper-notes p').textContent).toBe('سطر أول\nسطر ثانٍ');
  });

  test.each([
    ['a debt with something due', { sale_type: 'debt', due_amount: 70 }, true],
    ['a fully paid debt', { sale_type: 'debt', due_amount: 0 }, false],
    ['a full payment', { sale_type: 'full_payment', due_amount: 70 }, false],
    ['an instalment sale', { sale_type: 'installment', due_amount: 70 }, false],
  ])('collection is offered for %s: %s', async (_, change, offered) => {
    await openSheet({ ...INVOICE, ...change });
    expect(Boolean($('[data-invoice-collect]'))).toBe(offered);
  });

  test('a collection sends the new total paid, and notes go to their own path', async () => {
    const saved = { message: 'تم' };
    await openSheet(INVOICE, { 'PUT /api/v1/invoices/5/paid-amount': saved, 'PUT /api/v1/invoices/5/notes': saved });
    $('[data-invoice-collect]').click();
    let form = openEditor();
    expect(form.querySelector('label').textContent).toContain(`(المتبقي ${formatMoney(70)})`);
    expect(form.elements.paid_amount.value).toBe('30');
    fill(form, { paid_amount: '50' });
    await submit(form);
    expect(requests('PUT', '/api/v1/invoices/5/paid-amount')[0].body).toEqual({ paid_amount: 50 });
    expect($('.workspace-content > .notice').textContent).toBe('تم');

    $('[data-invoice-notes]').click();
    form = openEditor();
    fill(form, { notes: 'جديد' });
    await submit(form);
    expect(requests('PUT', '/api/v1/invoices/5/notes')[0].body).toEqual({ notes: 'جديد' });
  });

  test('the list opens the sheet of a row', async () => {
    serveApi({
      'GET /api/v1/invoices?per_page=50': { data: [{ id: '5', invoice_number: 'A-1', sale_type: 'gift', total: 0, due_amount: 0 }] },
      'GET /api/v1/invoices/5': INVOICE,
    });
    renderInvoices(ONLINE);
    await settle();
    expect([...$('.local-sales-table tbody tr').cells].slice(0, 3).map((cell) => cell.textContent)).toEqual(['A-1', '—', 'هدية']);
    $('[data-invoice-details]').click();
    await settle();
    expect($('.topbar h1').textContent).toBe('تفاصيل الفاتورة');
  });
});

// ---- expenses ----

describe('expenses', () => {
  const ROWS = { data: [
    { id: 3, title: 'إيجار', category: 'إيجار', amount: 450, expense_date: '2025-04-01T00:00:00Z', user_name: 'سامر', description: 'نيسان' },
    { id: 4, title: 'كهرباء', amount: '62.5', expense_date: '2025-04-02' },
  ] };

  async function openExpenses(extra = {}) {
    serveApi({ 'GET /api/v1/expenses?per_page=50': ROWS, ...extra });
    renderExpenses(ONLINE);
    await settle();
  }

  test('the date is preset to the local day east of UTC, and the total sums the loaded rows', () => inTimeZone('Asia/Damascus', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-03-31T22:15:00Z'));
    await openExpenses();
    expect($('form[data-expense-form]').elements.expense_date.value).toBe('2025-04-01');
    expect($$('.section-heading p')[1].textContent).toBe(`الإجمالي المعروض للصفحة الحالية: ${formatMoney(512.5)}`);
  }));

  test('create and edit send the same body shape; the create shows its own success text', async () => {
    await openExpenses({ 'POST /api/v1/expenses': { message: 'server text' }, 'PUT /api/v1/expenses/3': {} });
    const form = $('form[data-expense-form]');
    fill(form, { title: 'نقل', amount: '18', category: '', expense_date: '2025-04-03', description: '' });
    await submit(form);
    expect(requests('POST', '/api/v1/expenses')[0].body).toEqual({
      title: 'نقل', amount: 18, category: '', expense_date: '2025-04-03', description: '',
    });
    expect($('.workspace-content > .notice').textContent).toBe('تم تسجيل المصروف بنجاح.');

    $('[data-edit-expense="3"]').click();
    const editor = openEditor();
    expect(editor.elements.expense_date.value).toBe('2025-04-01');
    await submit(editor);
    expect(requests('PUT', '/api/v1/expenses/3')[0].body).toEqual({
      title: 'إيجار', amount: 450, category: 'إيجار', expense_date: '2025-04-01', description: 'نيسان',
    });
  });
});

// ---- card recharges ----

const CATALOG = {
  card_types: [
    { id: 1, name: 'سيريتل', commission_percent: 3, is_active: true },
    { id: 2, name: 'آيتونز', commission_percent: 4.5, is_active: false },
  ],
  currencies: [{ code: 'SYP', name: 'الليرة', units_per_usd: 118.5 }, { code: 'USD', units_per_usd: 1 }],
};
const RECHARGES = {
  data: [
    { id: 11, card_type_name: 'سيريتل', input_amount: 5925, input_currency: 'SYP', amount: 50, commission_amount: 1.5, payment_type: 'debt', paid: true, status: 'completed', payment_due_date: '' },
    { id: 12, card_type_name: 'محذوف', card_type_id: 9, input_amount: 10, input_currency: 'USD', payment_type: 'debt', paid: false, status: 'completed', payment_due_date: '2025-05-01' },
    { id: 13, card_type_name: 'آيتونز', payment_type: 'cash', status: 'cancelled' },
  ],
  meta: { total: 240 },
};

async function openRecharges(catalog = CATALOG, extra = {}) {
  serveApi({ 'GET /api/v1/card-recharges/catalog': catalog, 'GET /api/v1/card-recharges?per_page=100': RECHARGES, ...extra });
  renderCardRecharges(ONLINE);
  await settle();
}

describe('card recharges', () => {
  test('payment and state columns, buttons by state, and the server count', async () => {
    await openRecharges();
    const rows = $$('.local-sales-table')[0].tBodies[0].rows;
    const shown = [...rows].map((row) => [row.cells[6].textContent, row.cells[7].textContent, row.cells[8].textContent]);
    expect(shown).toEqual([
      ['دين مسدد', 'مكتملة', 'تعديلإلغاء'],
      ['دين غير مسدد', 'مكتملة', 'تسجيل السدادتعديلإلغاء'],
      ['كاش', 'ملغاة', ''],
    ]);
    expect($$('.section-heading p')[1].textContent).toBe('240 عملية محمّلة');
  });

  test('without an active card type the form gives way to the empty state; the type table still lists all', async () => {
    await openRecharges({ ...CATALOG, card_types: [CATALOG.card_types[1]] });
    expect($('form[data-recharge-form]')).toBeNull();
    expect($('.empty-state').textContent).toBe('يجب إنشاء عملة ونوع بطاقة فعّال قبل تسجيل الشحن.');
    expect($$('.local-sales-table').at(-1).tBodies[0].rows).toHaveLength(1);
  });

  test('create sends null for an empty due date and the due date typed before switching back to cash', async () => {
    await openRecharges(CATALOG, { 'POST /api/v1/card-recharges': {} });
    const form = $('form[data-recharge-form]');
    expect(form.querySelector('[data-due-date]').hidden).toBe(true);
    fill(form, { card_type_id: '1', amount: '5925' });
    await submit(form);
    fill($('form[data-recharge-form]'), { card_type_id: '1', amount: '10', payment_type: 'debt' });
    expect($('form[data-recharge-form] [data-due-date]').hidden).toBe(false);
    fill($('form[data-recharge-form]'), { payment_due_date: '2025-05-02', payment_type: 'cash' });
    await submit($('form[data-recharge-form]'));
    const bodies = requests('POST', '/api/v1/card-recharges').map((request) => request.body);
    expect(bodies).toEqual([
      { card_type_id: 1, input_currency: 'SYP', amount: 5925, payment_type: 'cash', payment_due_date: null, customer_phone: '', reference_number: '', notes: '' },
      { card_type_id: 1, input_currency: 'SYP', amount: 10, payment_type: 'cash', payment_due_date: '2025-05-02', customer_phone: '', reference_number: '', notes: '' },
    ]);
  });

  test('the editor picks the type by name, keeps an unknown type chosen, and sends an empty due date as text', async () => {
    await openRecharges(CATALOG, { 'PUT /api/v1/card-recharges/11': {}, 'PUT /api/v1/card-recharges/12': {} });
    $('[data-edit-recharge="11"]').click();
    let form = openEditor();
    expect(form.elements.card_type_id.value).toBe('1');
    await submit(form);
    expect(requests('PUT', '/api/v1/card-recharges/11')[0].body).toMatchObject({ card_type_id: 1, input_currency: 'SYP', amount: 5925, payment_due_date: '' });

    $('[data-edit-recharge="12"]').click();
    form = openEditor();
    expect(form.elements.card_type_id.selectedOptions[0].textContent).toBe('محذوف');
    await submit(form);
    expect(requests('PUT', '/api/v1/card-recharges/12')[0].body).toMatchObject({ card_type_id: 9, payment_due_date: '2025-05-01' });
  });

  test('card types: created active, edited with the state as "1"/"0"', async () => {
    await openRecharges(CATALOG, { 'POST /api/v1/card-types': {}, 'PUT /api/v1/card-types/2': {} });
    const form = $('form[data-card-type-form]');
    fill(form, { name: 'MTN', commission_percent: '3.5' });
    await submit(form);
    expect(requests('POST', '/api/v1/card-types')[0].body).toEqual({ name: 'MTN', commission_percent: 3.5, is_active: true, notes: '' });
    expect($('.workspace-content > .notice').textContent).toBe('تمت إضافة نوع البطاقة.');

    $('[data-edit-card-type="2"]').click();
    const editor = openEditor();
    expect(editor.elements.is_active.value).toBe('0');
    await submit(editor);
    expect(requests('PUT', '/api/v1/card-types/2')[0].body).toEqual({ name: 'آيتونز', commission_percent: 4.5, is_active: '0', notes: '' });
  });

  test('pay failure frees the button and alerts; cancel asks first', async () => {
    await openRecharges(CATALOG, {
      'POST /api/v1/card-recharges/12/pay': () => Promise.reject('مرفوض'),
      'POST /api/v1/card-recharges/11/cancel': { message: 'أُلغيت' },
    });
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    $('[data-pay-recharge="12"]').click();
    await settle();
    expect(alert).toHaveBeenCalledWith('تعذر تسجيل السداد: مرفوض');
    expect($('[data-pay-recharge="12"]').disabled).toBe(false);
    expect(requests('POST', '/api/v1/card-recharges/12/pay')[0].body).toBeNull();

    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    $('[data-cancel-recharge="11"]').click();
    $('[data-cancel-recharge="11"]').click();
    await settle();
    expect(confirm).toHaveBeenCalledWith('هل تريد إلغاء عملية الشحن؟');
    expect(requests('POST', '/api/v1/card-recharges/11/cancel')).toHaveLength(1);
    expect($('.workspace-content > .notice').textContent).toBe('أُلغيت');
  });
});
