// Suppliers and purchase invoices with their item rows.
import { appRoot, callApi, getAll } from '../../core/bridge.js';
import { errorText, escapeHtml, formatCell, isoDate, isolateText, listOf, money, plainNumber, separatedHtml } from '../../core/format.js';
import { screenRenderers } from '../../core/screens.js';
import { drawScreen, loadScreen } from '../../frame/frame.js';
import { recordsOf } from '../../widgets/answers.js';
import { wireCreateForm } from '../../widgets/changes.js';
import { closeOnEscape, confirmDelete, openRecordEditor, selectOptionsHtml } from '../../widgets/dialogs.js';
import { stillShown } from '../../widgets/drawn.js';
import { showModalDialog } from '../../widgets/focus.js';
import { eachControl, renderTable } from '../../widgets/table.js';
import { actionsCell, formNumber, formText, idPath, noticeLine, redrawer, sectionHeading, tableHtml, wireRowActions } from './common.js';

// ---- suppliers ----

function supplierFormHtml() {
  return `<form class="sale-form" data-modal-create data-modal-title="إضافة مورد" data-trigger-label="إضافة مورد" data-supplier-form>
      <label>اسم المورد<input type="text" name="name" maxlength="255" required></label>
      <div class="form-grid">
        <label>الهاتف<input type="tel" name="phone" maxlength="50" inputmode="tel"></label>
        <label>البريد الإلكتروني<input type="email" name="email" maxlength="255"></label>
      </div>
      <label>العنوان<textarea name="address" rows="2"></textarea></label>
      <button type="submit" class="primary-button">حفظ المورد</button>
    </form>`;
}

function suppliersHtml(list, notice) {
  const rows = recordsOf(list);
  const total = list?.meta?.total ?? rows.length;
  const rowTexts = (row) => [...['name', 'phone', 'email', 'address'].map((key) => formatCell(row, key)), plainNumber(row.purchases_count), ''];
  const rowHtml = (row, index) => {
    const [name, phone, email, address, purchases] = rowTexts(row).map(escapeHtml);
    return `<tr>
      <td>${name}</td>
      <td dir="auto">${phone}</td>
      <td dir="auto">${email}</td>
      <td>${address}</td>
      <td>${purchases}</td>
      ${actionsCell(index)}
    </tr>`;
  };
  return `${noticeLine(notice)}
    <section class="local-sales store-create">${sectionHeading('إضافة مورد', 'بيانات المورد تحفظ في المتجر الحالي.', supplierFormHtml())}</section>
    <section class="local-sales">
      ${sectionHeading('قائمة الموردين', `${plainNumber(total)} مورد`)}
      ${tableHtml(['المورد', 'الهاتف', 'البريد', 'العنوان', 'فواتير شراء', 'إجراءات'], rows, 'لا يوجد موردون.', rowHtml, rowTexts)}
    </section>`;
}

export async function renderSuppliers(status, notice = '') {
  let rows = [];
  const answers = await loadScreen(status, 'suppliers', 'الموردون', 'جارٍ تحميل الموردين...', () => getAll(['/api/v1/suppliers?per_page=100']));
  if (!answers) return;
  const content = drawScreen(status, 'suppliers', 'الموردون', () => {
    rows = recordsOf(answers[0]);
    return suppliersHtml(answers[0], notice);
  });
  if (!content) return;
  const redraw = redrawer(content, renderSuppliers, status);

  const form = appRoot.querySelector('[data-supplier-form]');
  wireCreateForm(form, {
    path: '/api/v1/suppliers',
    body: () => ({
      name: formText(form, 'name'),
      phone: formText(form, 'phone'),
      email: formText(form, 'email'),
      address: formText(form, 'address'),
    }),
    success: () => 'تم حفظ المورد.',
  }, redraw);

  wireRowActions(
    content,
    rows,
    (row) => openRecordEditor({ title: 'تعديل بيانات المورد', fields: [
      { name: 'name', label: 'اسم المورد', value: row.name, required: true },
      { name: 'phone', label: 'الهاتف', value: row.phone, type: 'tel' },
      { name: 'email', label: 'البريد الإلكتروني', value: row.email, type: 'email' },
      { name: 'address', label: 'العنوان', value: row.address, type: 'textarea' },
    ], path: idPath('/api/v1/suppliers', row), saved: redraw }),
    (row) => confirmDelete(idPath('/api/v1/suppliers', row), 'المورد', redraw),
  );
}

// ---- purchases ----

function productOptionLabel(product) {
  return `${isolateText(product.name ?? '')} · ${isolateText(product.sku ?? '')}`;
}

function purchaseItemRowHtml(products) {
  const options = selectOptionsHtml(products.map((product) => ({ value: product.id, label: productOptionLabel(product) })), '', 'اختر المنتج');
  return `<div class="purchase-item-row">
      <label class="purchase-item-product">المنتج<select name="product_id" required>${options}</select></label>
      <label>الكمية<input type="number" name="quantity" min="1" value="1" required></label>
      <label>سعر الشراء<input type="number" name="purchase_price" min="0" step="0.01" required></label>
      <label>سعر البيع<input type="number" name="sale_price" min="0" step="0.01" required></label>
      <button type="button" class="quiet-button" data-remove-purchase-item>إزالة الصنف</button>
    </div>`;
}

// Appends one item row to the purchase form; its button removes that row and no other.
export function addPurchaseItemRow() {
  const form = appRoot.querySelector('[data-purchase-form]');
  const container = form?.querySelector('.purchase-items');
  const template = form?.querySelector('template[data-purchase-item]');
  if (!container || !template) return;
  const row = template.content.firstElementChild.cloneNode(true);
  row.querySelector('[data-remove-purchase-item]').addEventListener('click', () => row.remove());
  container.append(row);
}

function purchaseFormHtml(suppliers, products) {
  if (suppliers.length === 0 || products.length === 0) return '';
  const supplierOptions = selectOptionsHtml(suppliers.map((supplier) => ({ value: supplier.id, label: supplier.name })), '', 'اختر المورد');
  return `<form class="sale-form" data-modal-create data-modal-title="فاتورة شراء جديدة" data-trigger-label="فاتورة شراء جديدة" data-purchase-form>
      <div class="form-grid">
        <label>المورد<select name="supplier_id" required>${supplierOptions}</select></label>
        <label>تاريخ الشراء<input type="date" name="purchase_date" value="${escapeHtml(isoDate())}" required></label>
      </div>
      <template data-purchase-item>${purchaseItemRowHtml(products)}</template>
      <div class="purchase-items"></div>
      <button type="button" class="quiet-button purchase-add-item" data-add-purchase-item>إضافة صنف</button>
      <label>المبلغ المدفوع<input type="number" name="paid_amount" min="0" step="0.01" value="0"></label>
      <label>ملاحظات<textarea name="notes" rows="2"></textarea></label>
      <button type="submit" class="primary-button">تسجيل فاتورة الشراء</button>
    </form>`;
}

function purchasesHtml(purchases, suppliers, products, notice) {
  const rowTexts = (row) => [
    ...['purchase_date', 'supplier_name', 'user_name'].map((key) => formatCell(row, key)),
    ...['total', 'paid_amount', 'due_amount'].map((key) => money(row[key])),
    formatCell(row, 'payment_status'),
    '',
  ];
  const rowHtml = (row, index) => `<tr>
      ${rowTexts(row).slice(0, -1).map((text) => `<td>${escapeHtml(text)}</td>`).join('')}
      <td><button type="button" class="text-button" data-purchase-details="${index}">التفاصيل</button></td>
    </tr>`;
  const line = 'يحفظ النظام الفاتورة ويحدّث الكمية ومتوسط التكلفة وسعر البيع في معاملة واحدة.';
  const form = purchaseFormHtml(suppliers, products);
  return `${noticeLine(notice)}
    <section class="local-sales store-create">
      ${sectionHeading('فاتورة شراء جديدة', line, form)}
      ${form ? '' : '<p class="empty-state">أضف مورداً ومنتجاً قبل تسجيل المشتريات.</p>'}
    </section>
    <section class="local-sales">
      ${sectionHeading('سجل المشتريات', '')}
      ${tableHtml(['التاريخ', 'المورد', 'المستخدم', 'الإجمالي', 'المدفوع', 'المتبقي', 'الحالة', ''], purchases, 'لا توجد فواتير شراء.', rowHtml, rowTexts)}
    </section>`;
}

// The body of the purchase form, from its own fields and each item row's four, in row order.
export function purchaseBody(form) {
  const items = [...form.querySelectorAll('.purchase-items .purchase-item-row')].map((row) => ({
    product_id: Number(row.querySelector('[name="product_id"]').value),
    quantity: Number(row.querySelector('[name="quantity"]').value),
    purchase_price: Number(row.querySelector('[name="purchase_price"]').value),
    sale_price: Number(row.querySelector('[name="sale_price"]').value),
  }));
  return {
    supplier_id: formNumber(form, 'supplier_id'),
    purchase_date: formText(form, 'purchase_date'),
    paid_amount: formNumber(form, 'paid_amount', true),
    notes: formText(form, 'notes'),
    items,
  };
}

function openPurchaseDetails(detail) {
  const dialog = document.createElement('dialog');
  dialog.className = 'record-editor purchase-details';
  dialog.id = `purchase-${crypto.randomUUID()}`;
  dialog.setAttribute('aria-labelledby', `${dialog.id}-title`);
  const items = listOf(detail?.items);
  const notes = detail?.notes === undefined || detail?.notes === null ? '' : String(detail.notes);
  dialog.innerHTML = `<div class="section-heading">
      <h2 id="${dialog.id}-title">تفاصيل فاتورة الشراء</h2>
      <button type="button" class="quiet-button" data-close-details>إغلاق</button>
    </div>
    <div class="purchase-detail-lines">
      <p>${escapeHtml(`المورد: ${formatCell(detail, 'supplier_name')}`)}</p>
      <p>${separatedHtml([`التاريخ: ${formatCell(detail, 'purchase_date')}`, `الإجمالي: ${money(detail?.total)}`])}</p>
      <p>${separatedHtml([`المدفوع: ${money(detail?.paid_amount)}`, `المتبقي: ${money(detail?.due_amount)}`])}</p>
    </div>
    ${renderTable(items, [
      { key: 'product_name', label: 'المنتج' },
      { key: 'quantity', label: 'الكمية' },
      { key: 'purchase_price', label: 'سعر الشراء' },
      { key: 'sale_price', label: 'سعر البيع' },
      { key: 'subtotal', label: 'الإجمالي' },
    ])}
    ${notes !== '' ? `<p class="purchase-notes">${escapeHtml(notes)}</p>` : ''}`;
  appRoot.append(dialog);
  dialog.querySelector('[data-close-details]').addEventListener('click', () => dialog.close());
  closeOnEscape(dialog);
  dialog.addEventListener('close', () => dialog.remove());
  showModalDialog(dialog);
}

export async function renderPurchases(status, notice = '') {
  let purchases = [];
  const answers = await loadScreen(status, 'purchases', 'المشتريات', 'جارٍ تحميل المشتريات...', () =>
    getAll(['/api/v1/purchases?per_page=100', '/api/v1/suppliers?per_page=100', '/api/v1/products?per_page=100']),
  );
  if (!answers) return;
  const content = drawScreen(status, 'purchases', 'المشتريات', () => {
    const [purchaseList, supplierList, productList] = answers;
    purchases = recordsOf(purchaseList);
    return purchasesHtml(purchases, recordsOf(supplierList), recordsOf(productList), notice);
  });
  if (!content) return;
  const redraw = redrawer(content, renderPurchases, status);

  const form = appRoot.querySelector('[data-purchase-form]');
  if (form) {
    addPurchaseItemRow();
    form.querySelector('[data-add-purchase-item]').addEventListener('click', () => addPurchaseItemRow());
    wireCreateForm(form, {
      path: '/api/v1/purchases',
      body: () => purchaseBody(form),
      check: () => (form.querySelector('.purchase-items .purchase-item-row') ? '' : 'أضف صنفاً واحداً على الأقل.'),
      success: () => 'تم تسجيل فاتورة الشراء وتحديث المخزون.',
    }, redraw);
  }

  eachControl(content, '[data-purchase-details]', (button) => {
    button.addEventListener('click', () => {
      const row = purchases[Number(button.getAttribute('data-purchase-details'))];
      button.disabled = true;
      callApi('GET', idPath('/api/v1/purchases', row), null)
        .then(
          (detail) => {
            if (stillShown(content)) openPurchaseDetails(detail);
          },
          (error) => window.alert(`تعذر تحميل تفاصيل فاتورة الشراء: ${errorText(error)}`),
        )
        .finally(() => {
          button.disabled = false;
        });
    });
  });
}


screenRenderers.suppliers = renderSuppliers;
screenRenderers.purchases = renderPurchases;
