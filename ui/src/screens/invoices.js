// The server's sales invoices (list, printable sheet, notes, debt collection), the shop's
// expenses, and phone-card recharges with their card types.
import { appRoot, callApi } from '../core/bridge.js';
import { errorText, escapeHtml, formatCell, formatMoney, isoDate, isolateText, noticeHtml } from '../core/format.js';
import { screenRenderers } from '../core/screens.js';
import { drawScreen, renderShell } from '../frame/frame.js';
import { recordOf, recordsOf } from '../widgets/answers.js';
import { pressChange, wireChangeForm } from '../widgets/changes.js';
import { confirmDelete, openRecordEditor } from '../widgets/dialogs.js';
import { endReportPrint, printOnce } from '../widgets/print.js';
import { drawnContent, stillShown } from '../widgets/drawn.js';
import { dataTableHtml, eachControl } from '../widgets/table.js';

const listOf = (value) => (Array.isArray(value) ? value : []);
const isAbsent = (value) => value === undefined || value === null;
const numberOf = (value) => {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
};
const money = (value) => formatMoney(numberOf(value));
const plainNumber = (value) => String(numberOf(value));
const cell = (row, key) => escapeHtml(formatCell(row, key));
const textOr = (value, fallback) => (isAbsent(value) || value === '' ? fallback : String(value));

const tableHtml = dataTableHtml;

// Loads the screen's answers at once under its loading line; null (with the error drawn, or
// nothing when another screen was opened meanwhile) when a read fails.
async function loadScreen(status, section, title, loadingText, paths) {
  renderShell(status, section, title, `<p class="loading-inline">${escapeHtml(loadingText)}</p>`);
  const loading = drawnContent();
  try {
    const answers = await Promise.all(paths.map((path) => callApi('GET', path)));
    return stillShown(loading) ? answers : null;
  } catch (error) {
    if (stillShown(loading)) renderShell(status, section, title, noticeHtml(errorText(error), 'error'));
    return null;
  }
}

// A create form in its dialog: success (or the host keeping the record for the next sync)
// draws the screen again with the notice; failure puts the error at the top of the form.
function wireCreateForm(form, path, body, success, done) {
  wireChangeForm(form, { path, body: () => body(form), success, repeatable: true }, done);
}

const fieldText = (form, name) => String(form.elements[name]?.value ?? '');

// ---- invoices ----

const INVOICES = 'الفواتير';
const INVOICES_LOADING = 'جارٍ تحميل الفواتير...';
const PDF_GUIDANCE = 'لحفظ نسخة PDF، اختر «Microsoft Print to PDF» أو «Save as PDF» من قائمة الطابعات ثم اضغط طباعة.';

export function invoiceNumberOf(invoice, id) {
  return isAbsent(invoice?.invoice_number) ? String(id) : String(invoice.invoice_number);
}

// The document title while the sheet prints: the print dialog names the file after it.
export function invoicePrintTitle(number) {
  return `فاتورة-${String(number).replace(/[\\/:*?"<>|]/g, '-')}`;
}

function invoiceListHtml(list) {
  const rows = recordsOf(list);
  const table = rows.length === 0
    ? '<p class="empty-state">لا توجد فواتير مسجلة.</p>'
    : tableHtml(['رقم الفاتورة', 'العميل', 'نوع البيع', 'الإجمالي', 'المتبقي', 'التاريخ', 'إجراءات'], rows, (row) => `<tr>
        <td>${cell(row, 'invoice_number')}</td>
        <td>${cell(row, 'customer_name')}</td>
        <td>${cell(row, 'sale_type')}</td>
        <td>${cell(row, 'total')}</td>
        <td>${cell(row, 'due_amount')}</td>
        <td>${cell(row, 'invoiced_at')}</td>
        <td><button type="button" class="text-button" data-invoice-details="${escapeHtml(String(Number(row.id)))}" data-focus-from="[data-invoice-back='${escapeHtml(String(Number(row.id)))}']">التفاصيل</button></td>
      </tr>`);
  return `<section class="local-sales">
      <div class="section-heading">
        <div><h2>سجل الفواتير</h2><p>الفواتير المسجلة لدى الخادم.</p></div>
        <button type="button" class="quiet-button" data-invoices-refresh>تحديث</button>
      </div>
      ${table}
    </section>`;
}

function invoiceSheetHtml(invoice, id, notice) {
  recordOf(invoice);
  const number = invoiceNumberOf(invoice, id);
  const collect = invoice?.sale_type === 'debt' && numberOf(invoice?.due_amount) > 0
    ? '<button type="button" class="quiet-button" data-invoice-collect>تسجيل تحصيل</button>'
    : '';
  const items = listOf(invoice?.items)
    .map((item, index) => `<tr>
        <td>${index + 1}</td>
        <td>${escapeHtml(textOr(item?.product_name, 'منتج'))}</td>
        <td>${escapeHtml(plainNumber(item?.quantity))}</td>
        <td>${escapeHtml(money(item?.unit_price))}</td>
        <td>${escapeHtml(money(item?.subtotal))}</td>
      </tr>`)
    .join('');
  const instalments = listOf(invoice?.installment_payments);
  const instalmentBlock = instalments.length === 0 ? '' : `<div class="invoice-paper-installments">
        <h3>جدول الأقساط</h3>
        <div class="invoice-paper-table-wrap"><table class="invoice-paper-table">
          <thead><tr><th>#</th><th>المبلغ</th><th>تاريخ الاستحقاق</th><th>الحالة</th></tr></thead>
          <tbody>${instalments.map((payment, index) => `<tr>
            <td>${index + 1}</td>
            <td>${escapeHtml(money(payment?.amount))}</td>
            <td>${cell(payment, 'due_date')}</td>
            <td>${escapeHtml(textOr(payment?.status, '—'))}</td>
          </tr>`).join('')}</tbody>
        </table></div>
      </div>`;
  const notes = textOr(invoice?.notes, '');
  const notesBlock = notes === '' ? '' : `<div class="invoice-paper-notes"><h3>ملاحظات</h3><p>${escapeHtml(notes)}</p></div>`;
  return `${notice ? noticeHtml(notice, 'info') : ''}
    <div class="invoice-actions action-row" data-print-hide>
      <button type="button" class="quiet-button" data-invoice-back="${escapeHtml(String(id))}" data-focus-from="[data-invoice-details]">العودة للفواتير</button>
      <button type="button" class="quiet-button" data-invoice-notes>تعديل الملاحظات</button>
      ${collect}
      <button type="button" class="quiet-button" data-invoice-print>طباعة الفاتورة</button>
      <button type="button" class="primary-button compact-button" data-invoice-pdf>تصدير PDF</button>
    </div>
    <p class="invoice-print-guidance" data-print-hide hidden></p>
    <article class="invoice-print-sheet" data-invoice-number="${escapeHtml(number)}">
      <header class="invoice-paper-header">
        <div class="invoice-paper-brand"><strong>Quorvel <small>Desktop</small></strong><span>فاتورة مبيعات</span></div>
        <div class="invoice-paper-number"><span>رقم الفاتورة</span><strong>${escapeHtml(number)}</strong></div>
      </header>
      <dl class="invoice-paper-meta">
        <div><dt>اسم العميل</dt><dd>${escapeHtml(textOr(invoice?.customer_name, '—'))}</dd></div>
        <div><dt>رقم الهاتف</dt><dd dir="ltr">${escapeHtml(textOr(invoice?.customer_phone, '—'))}</dd></div>
        <div><dt>التاريخ</dt><dd>${cell(invoice, 'invoiced_at')}</dd></div>
        <div><dt>نوع البيع</dt><dd>${cell(invoice, 'sale_type')}</dd></div>
      </dl>
      <div class="invoice-paper-table-wrap"><table class="invoice-paper-table">
        <thead><tr><th>#</th><th>المنتج</th><th>الكمية</th><th>سعر الوحدة</th><th>الإجمالي</th></tr></thead>
        <tbody>${items}</tbody>
      </table></div>
      <dl class="invoice-paper-totals">
        <div><dt>الإجمالي</dt><dd>${escapeHtml(money(invoice?.total))}</dd></div>
        <div><dt>المدفوع</dt><dd>${escapeHtml(money(invoice?.paid_amount))}</dd></div>
        <div class="invoice-paper-due"><dt>المتبقي</dt><dd>${escapeHtml(money(invoice?.due_amount))}</dd></div>
      </dl>
      ${instalmentBlock}
      ${notesBlock}
      <footer class="invoice-paper-footer"><span>${escapeHtml(`الموظف: ${textOr(invoice?.user_name, '—')}`)}</span><span>شكراً لتعاملكم معنا</span></footer>
    </article>`;
}

// The printed sheet's content box in the engine's print layout: A4 less 14 mm at each side
// and 16 mm above and below. WebKitGTK lays printed pages out at 0.8 pt per CSS pixel; the
// height keeps a few pixels for the rounding of the rows' heights, so that a page's rows
// always fit on it.
const PRINT_PX_PER_MM = 72 / 25.4 / 0.8;
const PRINT_PAGE_WIDTH_PX = Math.floor((210 - 2 * 14) * PRINT_PX_PER_MM);
const PRINT_PAGE_HEIGHT_PX = Math.floor((297 - 2 * 16) * PRINT_PX_PER_MM) - 4;

// WebKitGTK does not repeat a table's heading row on printed pages, so a long items table is
// printed as one table per page, each under its own heading row. The pages are filled by the
// rows' heights measured at the printed width; a row is never split.
function paginateInvoiceItems(sheet) {
  sheet.querySelector('.invoice-print-pages')?.remove();
  const wrap = sheet.querySelector(':scope > .invoice-paper-table-wrap');
  wrap?.classList.remove('invoice-screen-items');
  const table = wrap?.querySelector('table');
  if (!table?.tHead || !table.tBodies[0] || table.tBodies[0].rows.length === 0) return;

  const probe = sheet.cloneNode(true);
  probe.classList.add('invoice-print-probe');
  probe.style.width = `${PRINT_PAGE_WIDTH_PX}px`;
  probe.setAttribute('aria-hidden', 'true');
  document.body.append(probe);
  const probeTable = probe.querySelector(':scope > .invoice-paper-table-wrap table');
  const tableTop = probeTable.getBoundingClientRect().top - probe.getBoundingClientRect().top;
  const headHeight = probeTable.tHead.getBoundingClientRect().height;
  const heights = Array.from(probeTable.tBodies[0].rows, (row) => row.getBoundingClientRect().height);
  probe.remove();

  const pages = [[]];
  let room = PRINT_PAGE_HEIGHT_PX - tableTop - headHeight;
  heights.forEach((height, index) => {
    if (pages.at(-1).length > 0 && height > room) {
      pages.push([]);
      room = PRINT_PAGE_HEIGHT_PX - headHeight;
    }
    pages.at(-1).push(index);
    room -= height;
  });
  if (pages.length === 1) return;

  const rows = Array.from(table.tBodies[0].rows);
  const printed = document.createElement('div');
  printed.className = 'invoice-print-pages';
  printed.setAttribute('aria-hidden', 'true');
  for (const page of pages) {
    const part = table.cloneNode(false);
    const body = document.createElement('tbody');
    for (const index of page) body.append(rows[index].cloneNode(true));
    part.append(table.tHead.cloneNode(true), body);
    const partWrap = document.createElement('div');
    partWrap.className = 'invoice-paper-table-wrap';
    partWrap.append(part);
    printed.append(partWrap);
  }
  wrap.after(printed);
  wrap.classList.add('invoice-screen-items');
}

// Prints the sheet on display; the print rules keep only the sheet on the paper.
export function printInvoice(asPdf) {
  const sheet = appRoot.querySelector('.invoice-print-sheet');
  if (!sheet) return;
  // A report print that never heard of its end must not take this print's place.
  endReportPrint();
  paginateInvoiceItems(sheet);
  const kept = document.title;
  document.title = invoicePrintTitle(sheet.getAttribute('data-invoice-number') ?? '');
  let printed;
  try {
    printed = window.print();
  } finally {
    document.title = kept;
  }
  if (asPdf) {
    const guidance = appRoot.querySelector('.invoice-print-guidance');
    if (guidance) {
      guidance.textContent = PDF_GUIDANCE;
      guidance.hidden = false;
    }
  }
  return printed;
}

async function renderInvoiceSheet(status, id, notice) {
  const answers = await loadScreen(status, 'invoices', INVOICES, INVOICES_LOADING, [`/api/v1/invoices/${id}`]);
  if (!answers) return;
  const [invoice] = answers;
  const content = drawScreen(status, 'invoices', 'تفاصيل الفاتورة', () => invoiceSheetHtml(invoice, id, notice));
  if (!content) return;
  const again = (text) => renderInvoices(status, id, text);
  content.querySelector('[data-invoice-back]').addEventListener('click', () => renderInvoices(status));
  const printButtons = [content.querySelector('[data-invoice-print]'), content.querySelector('[data-invoice-pdf]')];
  printButtons[0].addEventListener('click', (event) => printOnce(printButtons, () => printInvoice(false), event.currentTarget));
  printButtons[1].addEventListener('click', (event) => printOnce(printButtons, () => printInvoice(true), event.currentTarget));
  content.querySelector('[data-invoice-notes]').addEventListener('click', () => {
    openRecordEditor({
      title: 'تعديل ملاحظات الفاتورة',
      fields: [{ name: 'notes', label: 'الملاحظات', type: 'textarea', value: textOr(invoice?.notes, '') }],
      path: `/api/v1/invoices/${id}/notes`,
      saved: again,
    });
  });
  content.querySelector('[data-invoice-collect]')?.addEventListener('click', () => {
    openRecordEditor({
      title: 'تحديث تحصيل الدين',
      fields: [{
        name: 'paid_amount',
        label: `إجمالي المدفوع حتى الآن (المتبقي ${money(invoice?.due_amount)})`,
        type: 'number',
        required: true,
        value: numberOf(invoice?.paid_amount),
      }],
      path: `/api/v1/invoices/${id}/paid-amount`,
      saved: again,
    });
  });
}

export async function renderInvoices(status, invoiceId, notice = '') {
  if (!isAbsent(invoiceId)) {
    await renderInvoiceSheet(status, invoiceId, notice);
    return;
  }
  const answers = await loadScreen(status, 'invoices', INVOICES, INVOICES_LOADING, ['/api/v1/invoices?per_page=50']);
  if (!answers) return;
  const content = drawScreen(status, 'invoices', INVOICES, () => invoiceListHtml(answers[0]));
  if (!content) return;
  content.querySelector('[data-invoices-refresh]').addEventListener('click', () => renderInvoices(status));
  eachControl(content, '[data-invoice-details]', (button) => {
    button.addEventListener('click', () => renderInvoices(status, Number(button.getAttribute('data-invoice-details'))));
  });
}

// ---- expenses ----

const EXPENSES = 'المصروفات';

export function expenseBody(form) {
  return {
    title: fieldText(form, 'title'),
    amount: Number(fieldText(form, 'amount')),
    category: fieldText(form, 'category'),
    expense_date: fieldText(form, 'expense_date'),
    description: fieldText(form, 'description'),
  };
}

function expensesHtml(list, notice) {
  const rows = recordsOf(list);
  const total = rows.reduce((sum, row) => sum + numberOf(row?.amount), 0);
  const table = rows.length === 0
    ? '<p class="empty-state">لا توجد مصروفات.</p>'
    : tableHtml(['المصروف', 'التصنيف', 'المبلغ', 'التاريخ', 'المستخدم', 'إجراءات'], rows, (row) => {
      const id = escapeHtml(String(Number(row.id)));
      return `<tr>
        <td>${cell(row, 'title')}</td>
        <td>${cell(row, 'category')}</td>
        <td>${escapeHtml(money(row.amount))}</td>
        <td>${cell(row, 'expense_date')}</td>
        <td>${cell(row, 'user_name')}</td>
        <td class="record-actions"><button type="button" class="text-button" data-edit-expense="${id}">تعديل</button><button type="button" class="text-button" data-delete-expense="${id}">حذف</button></td>
      </tr>`;
    }, {
      // A shop's long list: search and sort read the cells' texts without their markup.
      texts: (row) => [formatCell(row, 'title'), formatCell(row, 'category'), money(row.amount), formatCell(row, 'expense_date'), formatCell(row, 'user_name'), ''],
    });
  return `${notice ? noticeHtml(notice, 'info') : ''}
    <section class="local-sales">
      <div class="section-heading"><div><h2>تسجيل مصروف</h2><p>يُسجّل مباشرة في حساب المتجر عند الاتصال.</p></div></div>
      <form class="sale-form" data-expense-form data-modal-create data-modal-title="إضافة مصروف" data-trigger-label="إضافة مصروف">
        <div class="form-grid">
          <label>اسم المصروف<input type="text" name="title" maxlength="255" required></label>
          <label>المبلغ<input type="number" name="amount" min="0" step="0.01" required></label>
          <label>التصنيف<input type="text" name="category" maxlength="100"></label>
          <label>التاريخ<input type="date" name="expense_date" value="${isoDate()}" required></label>
        </div>
        <label>الوصف<textarea name="description" rows="2"></textarea></label>
        <button type="submit" class="primary-button">حفظ المصروف</button>
      </form>
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>سجل المصروفات</h2><p>${escapeHtml(`الإجمالي المعروض للصفحة الحالية: ${formatMoney(total)}`)}</p></div></div>
      ${table}
    </section>`;
}

export async function renderExpenses(status, notice = '') {
  const answers = await loadScreen(status, 'expenses', EXPENSES, 'جارٍ تحميل المصروفات...', ['/api/v1/expenses?per_page=50']);
  if (!answers) return;
  const content = drawScreen(status, 'expenses', EXPENSES, () => expensesHtml(answers[0], notice));
  if (!content) return;
  const again = (text) => renderExpenses(status, text);
  const rows = listOf(answers[0]?.data);

  wireCreateForm(appRoot.querySelector('form[data-expense-form]'), '/api/v1/expenses', expenseBody, () => 'تم تسجيل المصروف بنجاح.', again);

  eachControl(content, '[data-edit-expense]', (button) => {
    button.addEventListener('click', () => {
      const id = Number(button.getAttribute('data-edit-expense'));
      const row = rows.find((entry) => Number(entry.id) === id);
      if (!row) return;
      openRecordEditor({ title: 'تعديل المصروف', fields: [
        { name: 'title', label: 'اسم المصروف', required: true, value: row.title },
        { name: 'amount', label: 'المبلغ', type: 'number', required: true, value: row.amount },
        { name: 'category', label: 'التصنيف', value: row.category },
        { name: 'expense_date', label: 'التاريخ', type: 'date', required: true, value: textOr(row.expense_date, '').slice(0, 10) },
        { name: 'description', label: 'الوصف', type: 'textarea', value: row.description },
      ], path: `/api/v1/expenses/${id}`, saved: again });
    });
  });
  eachControl(content, '[data-delete-expense]', (button) => {
    button.addEventListener('click', () => confirmDelete(`/api/v1/expenses/${Number(button.getAttribute('data-delete-expense'))}`, 'المصروف', again));
  });
}

// ---- card recharges and card types ----

const RECHARGES = 'شحن البطاقات';

function currencyLabel(currency) {
  const code = String(currency?.code ?? '');
  return `${isolateText(textOr(currency?.name, code))} (${isolateText(code)})`;
}

export function rechargeCreateBody(form) {
  const due = fieldText(form, 'payment_due_date');
  return {
    card_type_id: Number(fieldText(form, 'card_type_id')),
    input_currency: fieldText(form, 'input_currency'),
    amount: Number(fieldText(form, 'amount')),
    payment_type: fieldText(form, 'payment_type'),
    payment_due_date: due === '' ? null : due,
    customer_phone: fieldText(form, 'customer_phone'),
    reference_number: fieldText(form, 'reference_number'),
    notes: fieldText(form, 'notes'),
  };
}

export function cardTypeCreateBody(form) {
  return {
    name: fieldText(form, 'name'),
    commission_percent: Number(fieldText(form, 'commission_percent')),
    is_active: true,
    notes: fieldText(form, 'notes'),
  };
}

// The recharge editor's fields. Its card type is found by name; when no type carries that
// name the recharge's own type stays chosen under its name, so an untouched save keeps it
// (and without a known id the select asks for a choice instead of taking the first type).
export function rechargeEditorFields(row, cardTypes, currencies) {
  const types = cardTypes.map((type) => ({ value: Number(type.id), label: textOr(type.name, '') }));
  const match = cardTypes.find((type) => !isAbsent(type.name) && type.name === row.card_type_name)
    ?? cardTypes.find((type) => !isAbsent(row.card_type_id) && Number(type.id) === Number(row.card_type_id));
  let current = match ? Number(match.id) : '';
  if (!match) {
    current = isAbsent(row.card_type_id) ? '' : Number(row.card_type_id);
    types.unshift({ value: current, label: textOr(row.card_type_name, '—') });
  }
  return [
    { name: 'card_type_id', label: 'نوع البطاقة', required: true, numeric: true, value: current, options: types },
    {
      name: 'input_currency',
      label: 'العملة',
      required: true,
      value: row.input_currency,
      options: currencies.map((currency) => ({ value: String(currency.code ?? ''), label: currencyLabel(currency) })),
    },
    { name: 'amount', label: 'مبلغ الشحن', type: 'number', required: true, value: row.input_amount },
    {
      name: 'payment_type',
      label: 'نوع الدفع',
      required: true,
      value: row.payment_type,
      options: [{ value: 'cash', label: 'كاش' }, { value: 'debt', label: 'دين' }],
    },
    { name: 'payment_due_date', label: 'تاريخ استحقاق الدين', value: row.payment_due_date },
    { name: 'customer_phone', label: 'هاتف العميل', value: row.customer_phone },
    { name: 'reference_number', label: 'الرقم المرجعي', value: row.reference_number },
    { name: 'notes', label: 'ملاحظات', type: 'textarea', value: row.notes },
  ];
}

export function cardTypeEditorFields(type) {
  return [
    { name: 'name', label: 'اسم النوع', required: true, value: type.name },
    { name: 'commission_percent', label: 'نسبة العمولة %', type: 'number', required: true, value: type.commission_percent },
    {
      name: 'is_active',
      label: 'الحالة',
      required: true,
      value: type.is_active === true ? '1' : '0',
      options: [{ value: '1', label: 'مفعّل' }, { value: '0', label: 'معطّل' }],
    },
    { name: 'notes', label: 'ملاحظات', type: 'textarea', value: type.notes },
  ];
}

function rechargeFormHtml(cardTypes, currencies) {
  const active = cardTypes.filter((type) => type.is_active === true);
  if (active.length === 0 || currencies.length === 0) {
    return '<p class="empty-state">يجب إنشاء عملة ونوع بطاقة فعّال قبل تسجيل الشحن.</p>';
  }
  const typeOptions = active
    .map((type) => `<option value="${escapeHtml(String(Number(type.id)))}">${escapeHtml(`${isolateText(textOr(type.name, ''))} · عمولة ${isolateText(`${plainNumber(type.commission_percent)}%`)}`)}</option>`)
    .join('');
  const currencyOptions = currencies
    .map((currency, index) => `<option value="${escapeHtml(String(currency.code ?? ''))}"${index === 0 ? ' selected' : ''}>${escapeHtml(`${currencyLabel(currency)} · سعر الصرف ${isolateText(plainNumber(currency.units_per_usd ?? 1))}`)}</option>`)
    .join('');
  return `<form class="sale-form" data-recharge-form data-modal-create data-modal-title="تسجيل شحن بطاقة" data-trigger-label="شحن بطاقة جديدة">
      <div class="form-grid">
        <label>نوع البطاقة<select name="card_type_id" required><option value="">اختر النوع</option>${typeOptions}</select></label>
        <label>العملة<select name="input_currency" required>${currencyOptions}</select></label>
        <label>مبلغ الشحن<input type="number" name="amount" min="0.01" step="0.01" required></label>
        <label>نوع الدفع<select name="payment_type"><option value="cash" selected>كاش</option><option value="debt">دين</option></select></label>
        <label data-due-date hidden>تاريخ استحقاق الدين<input type="date" name="payment_due_date"></label>
        <label>هاتف العميل<input type="tel" name="customer_phone" maxlength="25" inputmode="tel" dir="ltr"></label>
        <label>رقم مرجعي<input type="text" name="reference_number" maxlength="100"></label>
      </div>
      <label>ملاحظات<textarea name="notes" rows="2"></textarea></label>
      <button type="submit" class="primary-button">تسجيل عملية الشحن</button>
    </form>`;
}

function rechargeRowHtml(row) {
  const id = escapeHtml(String(Number(row.id)));
  const debt = row.payment_type === 'debt';
  const cancelled = row.status === 'cancelled';
  const payment = debt ? (row.paid === true ? 'دين مسدد' : 'دين غير مسدد') : 'كاش';
  let actions = '';
  if (debt && row.paid !== true && !cancelled) actions += `<button type="button" class="text-button" data-pay-recharge="${id}">تسجيل السداد</button>`;
  if (!cancelled) {
    actions += `<button type="button" class="text-button" data-edit-recharge="${id}">تعديل</button>`;
    actions += `<button type="button" class="text-button" data-cancel-recharge="${id}">إلغاء</button>`;
  }
  return `<tr>
      <td>${cell(row, 'operated_at')}</td>
      <td>${cell(row, 'card_type_name')}</td>
      <td class="recharge-phone" dir="ltr">${cell(row, 'customer_phone')}</td>
      <td>${escapeHtml(`${money(row.input_amount)} ${textOr(row.input_currency, '')}`.trim())}</td>
      <td>${escapeHtml(money(row.amount))}</td>
      <td>${escapeHtml(money(row.commission_amount))}</td>
      <td>${payment}</td>
      <td>${cancelled ? 'ملغاة' : 'مكتملة'}</td>
      <td class="record-actions">${actions}</td>
    </tr>`;
}

function cardTypesTableHtml(cardTypes) {
  if (cardTypes.length === 0) return '';
  return tableHtml(['النوع', 'العمولة', 'الحالة', 'إجراءات'], cardTypes, (type) => {
    const id = escapeHtml(String(Number(type.id)));
    return `<tr>
        <td>${cell(type, 'name')}</td>
        <td dir="ltr">${escapeHtml(`${plainNumber(type.commission_percent)}%`)}</td>
        <td>${type.is_active === true ? 'مفعّل' : 'معطّل'}</td>
        <td class="record-actions"><button type="button" class="text-button" data-edit-card-type="${id}">تعديل</button><button type="button" class="text-button" data-delete-card-type="${id}">حذف</button></td>
      </tr>`;
  });
}

function rechargesHtml(catalog, list, notice) {
  const cardTypes = recordsOf(catalog, 'card_types');
  const currencies = recordsOf(catalog, 'currencies');
  const rows = recordsOf(list);
  const count = isAbsent(list?.meta?.total) ? rows.length : list.meta.total;
  const table = rows.length === 0 ? '<p class="empty-state">لا توجد عمليات شحن.</p>' : tableHtml(
    ['التاريخ', 'نوع البطاقة', 'العميل', 'المبلغ المُدخل', 'الإجمالي ($)', 'العمولة ($)', 'الدفع', 'الحالة', 'إجراءات'],
    rows, rechargeRowHtml,
  );
  return `${notice ? noticeHtml(notice, 'info') : ''}
    <section class="local-sales">
      <div class="section-heading"><div><h2>تسجيل عملية شحن</h2><p>تُحول قيمة الشحن إلى الدولار حسب سعر العملة الحالي، ثم تُحسب العمولة من نوع البطاقة.</p></div></div>
      ${rechargeFormHtml(cardTypes, currencies)}
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>عمليات الشحن</h2><p>${escapeHtml(`${plainNumber(count)} عملية محمّلة`)}</p></div></div>
      ${table}
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>إدارة أنواع البطاقات</h2><p>يمكن تعطيل النوع المرتبط بعمليات بدلاً من حذفه.</p></div></div>
      <form class="sale-form" data-card-type-form data-modal-create data-modal-title="إضافة نوع بطاقة" data-trigger-label="إضافة نوع بطاقة">
        <label>اسم النوع<input type="text" name="name" maxlength="255" required></label>
        <label>نسبة العمولة %<input type="number" name="commission_percent" min="0" max="100" step="0.01" required></label>
        <label>ملاحظات<textarea name="notes" rows="2"></textarea></label>
        <button type="submit" class="primary-button">إضافة نوع بطاقة</button>
      </form>
      ${cardTypesTableHtml(cardTypes)}
    </section>`;
}

export async function renderCardRecharges(status, notice = '') {
  const answers = await loadScreen(status, 'card-recharges', RECHARGES, 'جارٍ تحميل أنواع البطاقات والعمليات...', [
    '/api/v1/card-recharges/catalog',
    '/api/v1/card-recharges?per_page=100',
  ]);
  if (!answers) return;
  const [catalog, list] = answers;
  const content = drawScreen(status, 'card-recharges', RECHARGES, () => rechargesHtml(catalog, list, notice));
  if (!content) return;
  const again = (text) => renderCardRecharges(status, text);
  const cardTypes = listOf(catalog?.card_types);
  const currencies = listOf(catalog?.currencies);
  const rows = listOf(list?.data);
  const rowOf = (button, attribute) => rows.find((row) => Number(row.id) === Number(button.getAttribute(attribute)));

  const rechargeForm = appRoot.querySelector('form[data-recharge-form]');
  if (rechargeForm) {
    const due = rechargeForm.querySelector('[data-due-date]');
    const showDue = () => {
      due.hidden = rechargeForm.elements.payment_type.value !== 'debt';
    };
    rechargeForm.elements.payment_type.addEventListener('change', showDue);
    showDue();
  }
  wireCreateForm(rechargeForm, '/api/v1/card-recharges', rechargeCreateBody, 'تم تسجيل عملية الشحن.', again);
  wireCreateForm(appRoot.querySelector('form[data-card-type-form]'), '/api/v1/card-types', cardTypeCreateBody, 'تمت إضافة نوع البطاقة.', again);

  eachControl(content, '[data-pay-recharge]', (button) => {
    button.addEventListener('click', () => {
      pressChange(
        button,
        { path: `/api/v1/card-recharges/${Number(button.getAttribute('data-pay-recharge'))}/pay`, success: 'تم تسجيل السداد.' },
        again,
        (text) => window.alert(`تعذر تسجيل السداد: ${text}`),
      );
    });
  });
  eachControl(content, '[data-cancel-recharge]', (button) => {
    button.addEventListener('click', () => {
      if (!window.confirm('هل تريد إلغاء عملية الشحن؟')) return;
      pressChange(
        button,
        { path: `/api/v1/card-recharges/${Number(button.getAttribute('data-cancel-recharge'))}/cancel`, success: 'تم إلغاء العملية.' },
        again,
        (text) => window.alert(`تعذر إلغاء العملية: ${text}`),
      );
    });
  });
  eachControl(content, '[data-edit-recharge]', (button) => {
    button.addEventListener('click', () => {
      const row = rowOf(button, 'data-edit-recharge');
      if (!row) return;
      openRecordEditor({ title: 'تعديل عملية الشحن', fields: rechargeEditorFields(row, cardTypes, currencies), path: `/api/v1/card-recharges/${Number(row.id)}`, saved: again });
    });
  });
  eachControl(content, '[data-edit-card-type]', (button) => {
    button.addEventListener('click', () => {
      const id = Number(button.getAttribute('data-edit-card-type'));
      const type = cardTypes.find((entry) => Number(entry.id) === id);
      if (type) openRecordEditor({ title: 'تعديل نوع البطاقة', fields: cardTypeEditorFields(type), path: `/api/v1/card-types/${id}`, saved: again });
    });
  });
  eachControl(content, '[data-delete-card-type]', (button) => {
    button.addEventListener('click', () => confirmDelete(`/api/v1/card-types/${Number(button.getAttribute('data-delete-card-type'))}`, 'نوع البطاقة', again));
  });
}

screenRenderers.invoices = renderInvoices;
screenRenderers.expenses = renderExpenses;
screenRenderers['card-recharges'] = renderCardRecharges;
