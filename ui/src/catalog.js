// The store's records on the server: suppliers, purchase invoices with their item rows, the
// catalog of main categories and subcategories, and products with their code (SKU) mode; the
// catalog and the products carry a picture per record.
import { appRoot, callApi, invokeCommand } from './bridge.js';
import { errorText, escapeHtml, formatCell, formatMoney, isoDate, noticeHtml } from './format.js';
import { renderShell, screenRenderers } from './frame.js';
import {
  attachBarcodeScanner,
  closeOnEscape,
  confirmDelete,
  drawnContent,
  openRecordEditor,
  readFileBase64,
  renderTable,
  selectOptionsHtml,
  stillShown,
} from './widgets.js';

// The largest picture the page reads and sends: 10 MiB.
export const MAX_IMAGE_BYTES = 10_485_760;
const IMAGE_TYPES = 'image/jpeg,image/png,image/webp';
const IMAGE_FAILED = 'تعذّر حفظ الصورة: ';

// ---- values ----

function rowsOf(answer) {
  return Array.isArray(answer?.data) ? answer.data : [];
}

// A value as a number in its shortest decimal form, 0 when absent or not a number.
function plainNumber(value) {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? String(number) : '0';
}

function money(value) {
  const number = Number(value ?? 0);
  return formatMoney(Number.isFinite(number) ? number : 0);
}

function cell(row, key) {
  return escapeHtml(formatCell(row, key));
}

function idPath(base, row) {
  return `${base}/${encodeURIComponent(String(row?.id ?? ''))}`;
}

function successText(answer, fallback) {
  const message = answer?.message;
  return message === undefined || message === null || message === '' ? fallback : String(message);
}

function noticeLine(notice) {
  return notice ? noticeHtml(notice, 'info') : '';
}

// An error at the top of a form, under its dialog heading, above any earlier one.
function showFormError(form, text) {
  const heading = form.querySelector(':scope > .section-heading');
  if (heading) heading.insertAdjacentHTML('afterend', noticeHtml(text, 'error'));
  else form.insertAdjacentHTML('afterbegin', noticeHtml(text, 'error'));
}

function tableHtml(headings, rows, emptyText) {
  if (rows.length === 0) return `<p class="empty-state">${escapeHtml(emptyText)}</p>`;
  const head = headings
    .map((heading) => (heading === '' ? '<th scope="col" aria-label="إجراءات"></th>' : `<th scope="col">${escapeHtml(heading)}</th>`))
    .join('');
  return `<div class="table-responsive"><table class="local-sales-table"><thead><tr>${head}</tr></thead><tbody>${rows.join('')}</tbody></table></div>`;
}

function actionsCell(index) {
  return `<td class="record-actions"><button type="button" class="text-button" data-edit-record="${index}">تعديل</button><button type="button" class="text-button" data-delete-record="${index}">حذف</button></td>`;
}

function sectionHeading(title, line, form = '') {
  const paragraph = line ? `<p>${escapeHtml(line)}</p>` : '';
  return `<div class="section-heading"><div><h2>${escapeHtml(title)}</h2>${paragraph}</div>${form}</div>`;
}

// ---- the course every screen follows ----

// Draws the loading line, asks for every path at once and draws what `draw` makes of the
// answers. Answers the drawn content element, or null when the screen shows an error or
// another screen was drawn meanwhile.
async function loadScreen(status, section, title, loadingText, paths, draw) {
  renderShell(status, section, title, `<p class="loading-inline">${escapeHtml(loadingText)}</p>`);
  const loading = drawnContent();
  let html;
  try {
    const answers = await Promise.all(paths.map((path) => callApi('GET', path, null)));
    if (!stillShown(loading)) return null;
    html = draw(answers);
  } catch (error) {
    if (stillShown(loading)) renderShell(status, section, title, noticeHtml(errorText(error), 'error'));
    return null;
  }
  renderShell(status, section, title, html);
  return drawnContent();
}

// Sends a create form's body; success draws the screen again with the success text, failure
// puts the error at the top of the form. The submit button is off while the request runs, so
// a double click sends one record.
function wireCreateForm(form, { path, body, success, always = false, check }, redraw) {
  if (!form) return;
  const submit = form.querySelector('button[type="submit"]');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (submit.disabled) return;
    const problem = check?.();
    if (problem) {
      showFormError(form, problem);
      return;
    }
    const sent = body();
    submit.disabled = true;
    callApi('POST', path, sent).then(
      (answer) => redraw(always ? success : successText(answer, success)),
      (error) => {
        submit.disabled = false;
        showFormError(form, errorText(error));
      },
    );
  });
}

// The edit and delete buttons of a list, by the row's place in the loaded rows.
function wireRowActions(content, rows, edit, remove) {
  for (const button of content.querySelectorAll('[data-edit-record]')) {
    button.addEventListener('click', () => edit(rows[Number(button.getAttribute('data-edit-record'))]));
  }
  for (const button of content.querySelectorAll('[data-delete-record]')) {
    button.addEventListener('click', () => remove(rows[Number(button.getAttribute('data-delete-record'))]));
  }
}

function redrawer(content, render, status) {
  return (notice) => {
    if (stillShown(content)) render(status, notice);
  };
}

function formText(form, name) {
  const value = new FormData(form).get(name);
  return value === null ? '' : String(value);
}

function formNumber(form, name, emptyAsZero = false) {
  const value = formText(form, name);
  return emptyAsZero && value.trim() === '' ? 0 : Number(value);
}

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
  const rows = rowsOf(list);
  const total = list?.meta?.total ?? rows.length;
  const body = rows.map((row, index) => `<tr>
      <td>${cell(row, 'name')}</td>
      <td dir="auto">${cell(row, 'phone')}</td>
      <td dir="auto">${cell(row, 'email')}</td>
      <td>${cell(row, 'address')}</td>
      <td>${escapeHtml(plainNumber(row.purchases_count))}</td>
      ${actionsCell(index)}
    </tr>`);
  return `${noticeLine(notice)}
    <section class="local-sales store-create">${sectionHeading('إضافة مورد', 'بيانات المورد تحفظ في المتجر الحالي.', supplierFormHtml())}</section>
    <section class="local-sales">
      ${sectionHeading('قائمة الموردين', `${plainNumber(total)} مورد`)}
      ${tableHtml(['المورد', 'الهاتف', 'البريد', 'العنوان', 'فواتير شراء', 'إجراءات'], body, 'لا يوجد موردون.')}
    </section>`;
}

export async function renderSuppliers(status, notice = '') {
  let rows = [];
  const content = await loadScreen(status, 'suppliers', 'الموردون', 'جارٍ تحميل الموردين...', ['/api/v1/suppliers?per_page=100'], ([list]) => {
    rows = rowsOf(list);
    return suppliersHtml(list, notice);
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
    success: 'تم حفظ المورد.',
    always: true,
  }, redraw);

  wireRowActions(
    content,
    rows,
    (row) => openRecordEditor('تعديل بيانات المورد', [
      { name: 'name', label: 'اسم المورد', value: row.name, required: true },
      { name: 'phone', label: 'الهاتف', value: row.phone, type: 'tel' },
      { name: 'email', label: 'البريد الإلكتروني', value: row.email, type: 'email' },
      { name: 'address', label: 'العنوان', value: row.address, type: 'textarea' },
    ], idPath('/api/v1/suppliers', row), redraw),
    (row) => confirmDelete(idPath('/api/v1/suppliers', row), 'المورد', redraw),
  );
}

// ---- purchases ----

function productOptionLabel(product) {
  return `${product.name ?? ''} · ${product.sku ?? ''}`;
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
  const body = purchases.map((row, index) => `<tr>
      <td>${cell(row, 'purchase_date')}</td>
      <td>${cell(row, 'supplier_name')}</td>
      <td>${cell(row, 'user_name')}</td>
      <td>${escapeHtml(money(row.total))}</td>
      <td>${escapeHtml(money(row.paid_amount))}</td>
      <td>${escapeHtml(money(row.due_amount))}</td>
      <td>${cell(row, 'payment_status')}</td>
      <td><button type="button" class="text-button" data-purchase-details="${index}">التفاصيل</button></td>
    </tr>`);
  const line = 'يحفظ النظام الفاتورة ويحدّث الكمية ومتوسط التكلفة وسعر البيع في معاملة واحدة.';
  const form = purchaseFormHtml(suppliers, products);
  return `${noticeLine(notice)}
    <section class="local-sales store-create">
      ${sectionHeading('فاتورة شراء جديدة', line, form)}
      ${form ? '' : '<p class="empty-state">أضف مورداً ومنتجاً قبل تسجيل المشتريات.</p>'}
    </section>
    <section class="local-sales">
      ${sectionHeading('سجل المشتريات', '')}
      ${tableHtml(['التاريخ', 'المورد', 'المستخدم', 'الإجمالي', 'المدفوع', 'المتبقي', 'الحالة', ''], body, 'لا توجد فواتير شراء.')}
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
  const items = Array.isArray(detail?.items) ? detail.items : [];
  const notes = detail?.notes === undefined || detail?.notes === null ? '' : String(detail.notes);
  dialog.innerHTML = `<div class="section-heading">
      <h2 id="${dialog.id}-title">تفاصيل فاتورة الشراء</h2>
      <button type="button" class="quiet-button" data-close-details>إغلاق</button>
    </div>
    <div class="purchase-detail-lines">
      <p>${escapeHtml(`المورد: ${formatCell(detail, 'supplier_name')}`)}</p>
      <p>${escapeHtml(`التاريخ: ${formatCell(detail, 'purchase_date')} · الإجمالي: ${money(detail?.total)}`)}</p>
      <p>${escapeHtml(`المدفوع: ${money(detail?.paid_amount)} · المتبقي: ${money(detail?.due_amount)}`)}</p>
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
  dialog.showModal();
}

export async function renderPurchases(status, notice = '') {
  let purchases = [];
  const content = await loadScreen(
    status,
    'purchases',
    'المشتريات',
    'جارٍ تحميل المشتريات...',
    ['/api/v1/purchases?per_page=100', '/api/v1/suppliers?per_page=100', '/api/v1/products?per_page=100'],
    ([purchaseList, supplierList, productList]) => {
      purchases = rowsOf(purchaseList);
      return purchasesHtml(purchases, rowsOf(supplierList), rowsOf(productList), notice);
    },
  );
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
      success: 'تم تسجيل فاتورة الشراء وتحديث المخزون.',
      always: true,
    }, redraw);
  }

  for (const button of content.querySelectorAll('[data-purchase-details]')) {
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
  }
}

// ---- catalog pictures ----

// The picture cell of a record: its thumbnail (or the placeholder) and its image buttons.
export function catalogImageCell(kind, row) {
  const url = row?.image_url;
  const shown = typeof url === 'string' && url !== '';
  const hook = escapeHtml(`${kind}:${Number(row?.id)}`);
  const thumb = shown
    ? `<img class="catalog-thumb" src="${escapeHtml(url)}" alt="" loading="lazy">`
    : '<span class="catalog-thumb is-empty" aria-hidden="true">＋</span>';
  const remove = shown ? `<button type="button" class="text-button" data-image-remove="${hook}">حذف</button>` : '';
  return `<td class="catalog-image-cell">${thumb}<span class="catalog-image-actions"><button type="button" class="text-button" data-image-upload="${hook}">${shown ? 'تغيير' : 'إضافة صورة'}</button>${remove}</span></td>`;
}

function imageTarget(hook) {
  const text = String(hook ?? '');
  const colon = text.indexOf(':');
  return { kind: text.slice(0, colon), id: Number(text.slice(colon + 1)) };
}

async function uploadImage(button, target, file, report) {
  if (!file) return;
  // Checked before reading: a large file is never read into the page.
  if (file.size > MAX_IMAGE_BYTES) {
    report('حجم الصورة أكبر من 10 ميغابايت.', 'error');
    return;
  }
  button.disabled = true;
  button.textContent = 'جارٍ الرفع...';
  let answer;
  try {
    const contentBase64 = await readFileBase64(file);
    answer = await invokeCommand('upload_catalog_image', { kind: target.kind, id: target.id, fileName: file.name, contentBase64 });
  } catch (error) {
    report(errorText(error), 'error');
    return;
  }
  report(successText(answer, 'تم حفظ الصورة.'), 'info');
}

// Wires the thumbnails and image buttons in the page; `report(text, kind)` gets one call per
// finished action, kind "info" or "error". The image commands do not go through callApi: an
// upload is never queued, so its failure must not mark the page offline.
export function wireCatalogImages(report) {
  for (const image of appRoot.querySelectorAll('img.catalog-thumb')) {
    image.addEventListener('error', () => {
      const placeholder = document.createElement('span');
      placeholder.className = 'catalog-thumb is-empty';
      placeholder.title = 'تعذّر عرض الصورة';
      placeholder.textContent = '؟';
      image.replaceWith(placeholder);
    }, { once: true });
  }

  for (const button of appRoot.querySelectorAll('[data-image-upload]')) {
    button.addEventListener('click', () => {
      const target = imageTarget(button.getAttribute('data-image-upload'));
      const chooser = document.createElement('input');
      chooser.type = 'file';
      chooser.accept = IMAGE_TYPES;
      chooser.addEventListener('change', () => uploadImage(button, target, chooser.files?.[0], report));
      chooser.click();
    });
  }

  for (const button of appRoot.querySelectorAll('[data-image-remove]')) {
    button.addEventListener('click', () => {
      if (!window.confirm('حذف الصورة؟')) return;
      const target = imageTarget(button.getAttribute('data-image-remove'));
      button.disabled = true;
      invokeCommand('delete_catalog_image', { kind: target.kind, id: target.id }).then(
        (answer) => report(successText(answer, 'تم حذف الصورة.'), 'info'),
        (error) => report(errorText(error), 'error'),
      );
    });
  }
}

function imageReport(redraw) {
  return (text, kind) => redraw(kind === 'error' ? `${IMAGE_FAILED}${text}` : text);
}

// ---- catalog ----

function categoryFormHtml() {
  return `<form class="sale-form" data-modal-create data-modal-title="إضافة تصنيف" data-trigger-label="إضافة تصنيف" data-category-form>
      <label>اسم التصنيف<input type="text" name="name" maxlength="255" required></label>
      <label>الوصف<textarea name="description" rows="2"></textarea></label>
      <button type="submit" class="primary-button">حفظ التصنيف</button>
    </form>`;
}

function subcategoryFormHtml(categories) {
  if (categories.length === 0) return '';
  const options = selectOptionsHtml(categories.map((category) => ({ value: category.id, label: category.name })), '', 'اختر التصنيف');
  return `<form class="sale-form" data-modal-create data-modal-title="إضافة تصنيف فرعي" data-trigger-label="إضافة تصنيف فرعي" data-subcategory-form>
      <label>التصنيف الرئيسي<select name="category_id" required>${options}</select></label>
      <label>اسم التصنيف الفرعي<input type="text" name="name" maxlength="255" required></label>
      <label>الوصف<textarea name="description" rows="2"></textarea></label>
      <button type="submit" class="primary-button">حفظ التصنيف الفرعي</button>
    </form>`;
}

function catalogHtml(categories, subcategories, notice) {
  const categoryRows = categories.map((row, index) => `<tr>
      ${catalogImageCell('categories', row)}
      <td>${cell(row, 'name')}</td>
      <td>${escapeHtml(plainNumber(row.subcategories_count))}</td>
      ${actionsCell(`c${index}`)}
    </tr>`);
  const subcategoryRows = subcategories.map((row, index) => `<tr>
      ${catalogImageCell('subcategories', row)}
      <td>${cell(row, 'name')}</td>
      <td>${escapeHtml(formatCell(row.category, 'name'))}</td>
      <td>${escapeHtml(plainNumber(row.products_count))}</td>
      ${actionsCell(`s${index}`)}
    </tr>`);
  const subcategoryForm = subcategoryFormHtml(categories);
  return `${noticeLine(notice)}
    <section class="local-sales">
      ${sectionHeading('إضافة تصنيف', 'تنظيم أقسام المنتجات في متجرك.', categoryFormHtml())}
      ${tableHtml(['الصورة', 'التصنيف', 'التصنيفات الفرعية', 'إجراءات'], categoryRows, 'لا توجد تصنيفات.')}
    </section>
    <section class="local-sales">
      ${sectionHeading('إضافة تصنيف فرعي', 'لا يمكن حذف التصنيف الفرعي طالما يحتوي على منتجات.', subcategoryForm)}
      ${subcategoryForm ? '' : '<p class="empty-state">أضف تصنيفاً رئيسياً أولاً.</p>'}
      ${tableHtml(['الصورة', 'التصنيف الفرعي', 'التصنيف الرئيسي', 'المنتجات', 'إجراءات'], subcategoryRows, 'لا توجد تصنيفات فرعية.')}
    </section>`;
}

export async function renderCatalog(status, notice = '') {
  let categories = [];
  let subcategories = [];
  const content = await loadScreen(
    status,
    'catalog',
    'التصنيفات',
    'جارٍ تحميل التصنيفات...',
    ['/api/v1/categories?per_page=100', '/api/v1/subcategories?per_page=100'],
    ([categoryList, subcategoryList]) => {
      categories = rowsOf(categoryList);
      subcategories = rowsOf(subcategoryList);
      return catalogHtml(categories, subcategories, notice);
    },
  );
  if (!content) return;
  const redraw = redrawer(content, renderCatalog, status);

  const categoryForm = appRoot.querySelector('[data-category-form]');
  wireCreateForm(categoryForm, {
    path: '/api/v1/categories',
    body: () => ({ name: formText(categoryForm, 'name'), description: formText(categoryForm, 'description') }),
    success: 'تمت إضافة التصنيف.',
  }, redraw);
  const subcategoryForm = appRoot.querySelector('[data-subcategory-form]');
  wireCreateForm(subcategoryForm, {
    path: '/api/v1/subcategories',
    body: () => ({
      category_id: formNumber(subcategoryForm, 'category_id'),
      name: formText(subcategoryForm, 'name'),
      description: formText(subcategoryForm, 'description'),
    }),
    success: 'تمت إضافة التصنيف الفرعي.',
  }, redraw);

  const categoryOptions = categories.map((category) => ({ value: category.id, label: category.name }));
  const pick = (hook) => (hook.startsWith('c') ? ['c', categories[Number(hook.slice(1))]] : ['s', subcategories[Number(hook.slice(1))]]);
  for (const button of content.querySelectorAll('[data-edit-record]')) {
    button.addEventListener('click', () => {
      const [kind, row] = pick(button.getAttribute('data-edit-record'));
      if (kind === 'c') {
        openRecordEditor('تعديل التصنيف', [
          { name: 'name', label: 'اسم التصنيف', value: row.name, required: true },
          { name: 'description', label: 'الوصف', value: row.description, type: 'textarea' },
        ], idPath('/api/v1/categories', row), redraw);
      } else {
        openRecordEditor('تعديل التصنيف الفرعي', [
          { name: 'category_id', label: 'التصنيف الرئيسي', value: row.category_id, options: categoryOptions, numeric: true, required: true },
          { name: 'name', label: 'اسم التصنيف الفرعي', value: row.name, required: true },
          { name: 'description', label: 'الوصف', value: row.description, type: 'textarea' },
        ], idPath('/api/v1/subcategories', row), redraw);
      }
    });
  }
  for (const button of content.querySelectorAll('[data-delete-record]')) {
    button.addEventListener('click', () => {
      const [kind, row] = pick(button.getAttribute('data-delete-record'));
      if (kind === 'c') confirmDelete(idPath('/api/v1/categories', row), 'التصنيف', redraw);
      else confirmDelete(idPath('/api/v1/subcategories', row), 'التصنيف الفرعي', redraw);
    });
  }

  wireCatalogImages(imageReport(redraw));
}

// ---- products ----

const AUTO_HINT = 'سيُولّد رمز فريد تلقائياً عند حفظ المنتج.';
const MANUAL_HINT = 'اكتب الرمز أو امسحه بالكاميرا. يمكن استخدام قارئ باركود موصول؛ اضغط Enter لإكمال القراءة دون إرسال النموذج.';
const SYSTEMS = [
  { value: 'android', label: 'Android' },
  { value: 'ios', label: 'iOS' },
];

function subcategoryLabel(subcategory) {
  return `${subcategory?.category?.name ?? ''} / ${subcategory?.name ?? ''}`;
}

function productFormHtml(subcategories) {
  if (subcategories.length === 0) return '';
  const options = selectOptionsHtml(subcategories.map((sub) => ({ value: sub.id, label: subcategoryLabel(sub) })), '', 'اختر التصنيف');
  return `<form class="sale-form" data-modal-create data-modal-title="إضافة منتج" data-trigger-label="إضافة منتج" data-product-form>
      <label>اسم المنتج<input type="text" name="name" maxlength="255" required></label>
      <label>التصنيف الفرعي<select name="subcategory_id" required>${options}</select></label>
      <fieldset class="sku-mode-options">
        <legend>طريقة رمز المنتج (SKU)</legend>
        <label class="sku-mode-option"><input type="radio" name="sku_mode" value="auto" checked><span><strong>توليد تلقائي</strong><small>ينشئ الخادم رمزاً فريداً عند الحفظ.</small></span></label>
        <label class="sku-mode-option"><input type="radio" name="sku_mode" value="manual"><span><strong>مسح أو إدخال يدوي</strong><small>استخدم QR/باركود بالكاميرا أو قارئاً موصولاً.</small></span></label>
      </fieldset>
      <div class="sku-editor">
        <label for="product-sku">رمز المنتج</label>
        <div class="sku-input-row">
          <input type="text" id="product-sku" name="sku" maxlength="100" dir="ltr" autocomplete="off" spellcheck="false" disabled>
          <button type="button" class="quiet-button" data-sku-camera-toggle aria-expanded="false" disabled>مسح بالكاميرا</button>
        </div>
        <small class="sku-hint" data-sku-hint>${AUTO_HINT}</small>
        <div class="barcode-camera-panel" data-sku-camera-panel hidden>
          <video class="barcode-camera-video" muted playsinline></video>
          <div class="barcode-camera-controls">
            <span data-sku-camera-message>وجّه الكاميرا إلى QR أو الباركود.</span>
            <button type="button" class="quiet-button" data-sku-camera-stop>إيقاف</button>
          </div>
        </div>
      </div>
      <label>نظام التشغيل<select name="operating_system" required>${selectOptionsHtml(SYSTEMS, 'android')}</select></label>
      <div class="form-grid product-form-numbers">
        <label>الكمية<input type="number" name="quantity" min="0" step="1" value="0" required></label>
        <label>سعر البيع<input type="number" name="sale_price" min="0" step="0.01" required></label>
        <label>تكلفة الشراء<input type="number" name="cost_price" min="0" step="0.01" value="0"></label>
        <label>اللون<input type="text" name="color" maxlength="100"></label>
        <label>السعة<input type="text" name="storage" maxlength="100"></label>
        <label>RAM<input type="text" name="ram" maxlength="100"></label>
      </div>
      <label>الضمان<input type="text" name="warranty" maxlength="255"></label>
      <label>الوصف<textarea name="description" rows="2"></textarea></label>
      <button type="submit" class="primary-button">حفظ المنتج</button>
    </form>`;
}

// The body of the product form. A disabled code field is not part of the form's data: in the
// mode "auto" the code goes as the empty text and the server makes one.
export function productBody(form) {
  return {
    name: formText(form, 'name'),
    subcategory_id: formNumber(form, 'subcategory_id'),
    sku_mode: formText(form, 'sku_mode') === 'manual' ? 'manual' : 'auto',
    sku: formText(form, 'sku'),
    operating_system: formText(form, 'operating_system'),
    quantity: formNumber(form, 'quantity'),
    sale_price: formNumber(form, 'sale_price'),
    cost_price: formNumber(form, 'cost_price', true),
    color: formText(form, 'color'),
    storage: formText(form, 'storage'),
    ram: formText(form, 'ram'),
    warranty: formText(form, 'warranty'),
    description: formText(form, 'description'),
  };
}

// The code mode of the product form: "manual" opens the code field and the camera, "auto"
// closes and empties them and stops a running camera.
function wireCodeMode(form) {
  const editor = form.querySelector('.sku-editor');
  const input = editor.querySelector('input[name="sku"]');
  const camera = editor.querySelector('[data-sku-camera-toggle]');
  const hint = editor.querySelector('[data-sku-hint]');
  const stopCamera = attachBarcodeScanner(
    input,
    editor.querySelector('[data-sku-camera-panel]'),
    editor.querySelector('video'),
    editor.querySelector('[data-sku-camera-message]'),
    camera,
    editor.querySelector('[data-sku-camera-stop]'),
  );
  for (const radio of form.querySelectorAll('input[name="sku_mode"]')) {
    radio.addEventListener('change', () => {
      const manual = formText(form, 'sku_mode') === 'manual';
      input.disabled = !manual;
      input.required = manual;
      camera.disabled = !manual;
      hint.textContent = manual ? MANUAL_HINT : AUTO_HINT;
      if (!manual) {
        input.value = '';
        stopCamera();
      }
    });
  }
}

function productsHtml(subcategories, products, notice) {
  const body = products.map((row, index) => `<tr>
      ${catalogImageCell('products', row)}
      <td>${cell(row, 'name')}</td>
      <td dir="ltr">${cell(row, 'sku')}</td>
      <td>${cell(row, 'category')}</td>
      <td>${escapeHtml(plainNumber(row.quantity))}</td>
      <td>${escapeHtml(money(row.sale_price))}</td>
      ${actionsCell(index)}
    </tr>`);
  const form = productFormHtml(subcategories);
  return `${noticeLine(notice)}
    <section class="local-sales store-create">
      ${sectionHeading('إضافة منتج', 'بيانات واضحة وسريعة، مع دعم الرموز اليدوية والمسح والتوليد التلقائي.', form)}
      ${form ? '' : '<p class="empty-state">لا توجد تصنيفات فرعية. أضف التصنيفات من لوحة الويب أولاً.</p>'}
    </section>
    <section class="local-sales">
      ${sectionHeading('المنتجات الحالية', '')}
      ${tableHtml(['الصورة', 'المنتج', 'الرمز', 'التصنيف', 'الكمية', 'سعر البيع', 'إجراءات'], body, 'لا توجد منتجات.')}
    </section>`;
}

export async function renderProducts(status, notice = '') {
  let subcategories = [];
  let products = [];
  const content = await loadScreen(
    status,
    'products',
    'إضافة منتج',
    'جارٍ تحميل التصنيفات...',
    ['/api/v1/desktop/catalog', '/api/v1/products?per_page=100'],
    ([catalog, productList]) => {
      subcategories = Array.isArray(catalog?.subcategories) ? catalog.subcategories : [];
      products = rowsOf(productList);
      return productsHtml(subcategories, products, notice);
    },
  );
  if (!content) return;
  const redraw = redrawer(content, renderProducts, status);

  const form = appRoot.querySelector('[data-product-form]');
  if (form) {
    wireCodeMode(form);
    wireCreateForm(form, { path: '/api/v1/products', body: () => productBody(form), success: 'تمت إضافة المنتج.', always: true }, redraw);
  }

  const subcategoryOptions = subcategories.map((sub) => ({ value: sub.id, label: subcategoryLabel(sub) }));
  wireRowActions(
    content,
    products,
    (row) => openRecordEditor('تعديل المنتج', [
      { name: 'name', label: 'اسم المنتج', value: row.name, required: true },
      { name: 'subcategory_id', label: 'التصنيف الفرعي', value: row.subcategory_id, options: subcategoryOptions, numeric: true, required: true },
      { name: 'sku', label: 'رمز المنتج (SKU)', value: row.sku, type: 'sku', required: true },
      { name: 'operating_system', label: 'نظام التشغيل', value: row.operating_system, options: SYSTEMS, required: true },
      { name: 'quantity', label: 'الكمية', value: row.quantity, type: 'number', step: '1', required: true },
      { name: 'sale_price', label: 'سعر البيع', value: row.sale_price, type: 'number', required: true },
      { name: 'cost_price', label: 'متوسط التكلفة', value: row.cost_price, type: 'number' },
      { name: 'color', label: 'اللون', value: row.color },
      { name: 'storage', label: 'السعة', value: row.storage },
      { name: 'ram', label: 'RAM', value: row.ram },
      { name: 'warranty', label: 'الضمان', value: row.warranty },
      { name: 'description', label: 'الوصف', value: row.description, type: 'textarea' },
    ], idPath('/api/v1/products', row), redraw),
    (row) => confirmDelete(idPath('/api/v1/products', row), 'المنتج', redraw),
  );

  wireCatalogImages(imageReport(redraw));
}

screenRenderers.suppliers = renderSuppliers;
screenRenderers.purchases = renderPurchases;
screenRenderers.catalog = renderCatalog;
screenRenderers.products = renderProducts;
