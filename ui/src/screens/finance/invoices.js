// The server's sales invoices: the list, the printable sheet, notes and debt collection.
import { appRoot, getAll } from '../../core/bridge.js';
import { escapeHtml, formatCell, listOf, money, noticeHtml, numberOf, plainNumber, textOr } from '../../core/format.js';
import { screenRenderers } from '../../core/screens.js';
import { drawScreen, loadScreen } from '../../frame/frame.js';
import { recordOf, recordsOf } from '../../widgets/answers.js';
import { openRecordEditor } from '../../widgets/dialogs.js';
import { endReportPrint, PRINT_PAGE_HEIGHT_PX, PRINT_PAGE_WIDTH_PX, printOnce } from '../../widgets/print.js';
import { dataTableHtml, eachControl } from '../../widgets/table.js';
import { cell, isAbsent } from './common.js';

const INVOICES = 'الفواتير';
const INVOICES_LOADING = 'جارٍ تحميل الفواتير...';
const PDF_GUIDANCE = 'لحفظ نسخة PDF، اختر «Microsoft Print to PDF» أو «Save as PDF» من قائمة الطابعات ثم اضغط طباعة.';

function invoiceNumberOf(invoice, id) {
  return isAbsent(invoice?.invoice_number) ? String(id) : String(invoice.invoice_number);
}

// The document title while the sheet prints: the print dialog names the file after it.
export function invoicePrintTitle(number) {
  return `فاتورة-${String(number).replace(/[\\/:*?"<>|]/g, '-')}`;
}

const INVOICE_COLUMNS = ['invoice_number', 'customer_name', 'sale_type', 'total', 'due_amount', 'invoiced_at'];

function invoiceListHtml(list) {
  const rows = recordsOf(list);
  const table = rows.length === 0
    ? '<p class="empty-state">لا توجد فواتير مسجلة.</p>'
    : dataTableHtml(['رقم الفاتورة', 'العميل', 'نوع البيع', 'الإجمالي', 'المتبقي', 'التاريخ', 'إجراءات'], rows, (row) => `<tr>
        ${INVOICE_COLUMNS.map((key) => `<td>${cell(row, key)}</td>`).join('')}
        <td><button type="button" class="text-button" data-invoice-details="${escapeHtml(String(Number(row.id)))}" data-focus-from="[data-invoice-back='${escapeHtml(String(Number(row.id)))}']">التفاصيل</button></td>
      </tr>`, (row) => [...INVOICE_COLUMNS.map((key) => formatCell(row, key)), '']);
  return `<section class="local-sales">
      <div class="section-heading">
        <div><h2>سجل الفواتير</h2><p>الفواتير المسجلة لدى الخادم.</p></div>
        <button type="button" class="quiet-button" data-invoices-refresh>تحديث</button>
      </div>
      ${table}
    </section>`;
}

function invoiceItemRowsHtml(invoice) {
  return listOf(invoice?.items)
    .map((item, index) => `<tr>
        <td>${index + 1}</td>
        <td>${escapeHtml(textOr(item?.product_name, 'منتج'))}</td>
        <td>${escapeHtml(plainNumber(item?.quantity))}</td>
        <td>${escapeHtml(money(item?.unit_price))}</td>
        <td>${escapeHtml(money(item?.subtotal))}</td>
      </tr>`)
    .join('');
}

// The instalment table, when the invoice has any.
function instalmentsHtml(invoice) {
  const instalments = listOf(invoice?.installment_payments);
  return instalments.length === 0 ? '' : `<div class="invoice-paper-installments">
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
}

function invoiceSheetHtml(invoice, id, notice) {
  recordOf(invoice);
  const number = invoiceNumberOf(invoice, id);
  const collect = invoice?.sale_type === 'debt' && numberOf(invoice?.due_amount) > 0
    ? '<button type="button" class="quiet-button" data-invoice-collect>تسجيل تحصيل</button>'
    : '';
  const items = invoiceItemRowsHtml(invoice);
  const instalmentBlock = instalmentsHtml(invoice);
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
  const answers = await loadScreen(status, 'invoices', INVOICES, INVOICES_LOADING, () => getAll([`/api/v1/invoices/${id}`]));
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
  const answers = await loadScreen(status, 'invoices', INVOICES, INVOICES_LOADING, () => getAll(['/api/v1/invoices?per_page=50']));
  if (!answers) return;
  const content = drawScreen(status, 'invoices', INVOICES, () => invoiceListHtml(answers[0]));
  if (!content) return;
  content.querySelector('[data-invoices-refresh]').addEventListener('click', () => renderInvoices(status));
  eachControl(content, '[data-invoice-details]', (button) => {
    button.addEventListener('click', () => renderInvoices(status, Number(button.getAttribute('data-invoice-details'))));
  });
}

screenRenderers.invoices = renderInvoices;
