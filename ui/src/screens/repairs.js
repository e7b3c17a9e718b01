// The repairs screen (registration, repair categories, the order list with its status
// select) and the detail dialog of one order (totals, parts from stock or typed in, the
// status history).
import { appRoot, callApi, getAll } from '../core/bridge.js';
import { errorText, escapeHtml, formatCell, idSegment, isolateText, listOf, money, noticeHtml, plainNumber, separatedHtml } from '../core/format.js';
import { screenRenderers } from '../core/screens.js';
import { drawScreen, loadScreen } from '../frame/frame.js';
import { recordsOf } from '../widgets/answers.js';
import { sendChange, wireCreateForm } from '../widgets/changes.js';
import { closeOnEscape, confirmDelete, openRecordEditor, selectOptionsHtml } from '../widgets/dialogs.js';
import { drawnContent, stillShown } from '../widgets/drawn.js';
import { showModalDialog } from '../widgets/focus.js';
import { dataTableHtml, eachControl, renderTable } from '../widgets/table.js';

const TITLE = 'الصيانة';
const LIST_PATH = '/api/v1/repairs?per_page=50';
const CATEGORIES_PATH = '/api/v1/desktop/repair-categories';
const PARTS_PRODUCTS_PATH = '/api/v1/products?available_only=1&per_page=100';

export const repairStatusLabels = {
  inspection: 'فحص',
  in_progress: 'قيد الإصلاح',
  waiting_parts: 'بانتظار قطع',
  completed: 'مكتمل',
  delivered: 'تم التسليم',
  cancelled: 'ملغى',
};

export function repairStatusLabel(value) {
  if (value === undefined || value === null || value === '') return '—';
  const text = String(value);
  return Object.hasOwn(repairStatusLabels, text) ? repairStatusLabels[text] : text;
}

// ---- values ----

function textOrDash(value) {
  return value === undefined || value === null || value === '' ? '—' : String(value);
}

function numberOrNull(text) {
  return text === '' ? null : Number(text);
}

// The registration body from the form's texts as typed.
export function repairCreateBody(values) {
  return {
    repair_category_id: numberOrNull(values.repair_category_id ?? ''),
    customer_name: values.customer_name ?? '',
    customer_phone: values.customer_phone ?? '',
    device_type: values.device_type ?? '',
    issue_description: values.issue_description ?? '',
    estimated_price: numberOrNull(values.estimated_price ?? ''),
    estimated_days: numberOrNull(values.estimated_days ?? ''),
    notes: values.notes ?? '',
  };
}

// The body of a part: from stock when a product is chosen, else typed in.
export function repairPartBody(values) {
  const quantity = values.quantity ?? '';
  const price = values.unit_price ?? '';
  const body = { quantity: quantity === '' ? 1 : Number(quantity) };
  if ((values.product_id ?? '') !== '') {
    body.product_id = Number(values.product_id);
  } else {
    const cost = values.unit_cost ?? '';
    body.name = String(values.name ?? '').trim();
    body.unit_cost = cost === '' ? 0 : Number(cost);
  }
  if (price !== '') body.unit_price = Number(price);
  return body;
}

function formValues(form) {
  const values = {};
  for (const [name, value] of new FormData(form)) values[name] = String(value);
  return values;
}

// ---- screen markup ----

function categoryOptions(categories) {
  return categories.map((category) => ({ value: String(category?.id ?? ''), label: String(category?.name ?? '') }));
}

function registrationHtml(categories) {
  return `<section class="local-sales repair-register">
      <div class="section-heading">
        <div><h2>تسجيل جهاز للصيانة</h2><p>يسجل الجهاز مباشرة في قائمة الصيانة مع حالة «فحص».</p></div>
        <form class="sale-form" data-repair-create data-modal-create data-modal-title="تسجيل جهاز للصيانة" data-trigger-label="تسجيل جهاز للصيانة">
          <div class="form-grid">
            <label>اسم العميل<input type="text" name="customer_name" maxlength="255" required></label>
            <label>رقم الهاتف<input type="tel" name="customer_phone" maxlength="50" required></label>
            <label>نوع الجهاز<input type="text" name="device_type" maxlength="255" required></label>
            <label>التصنيف<select name="repair_category_id">${selectOptionsHtml(categoryOptions(categories), '', 'بدون تصنيف')}</select></label>
          </div>
          <label>وصف العطل<textarea name="issue_description" rows="3"></textarea></label>
          <div class="form-grid">
            <label>السعر التقديري<input type="number" name="estimated_price" min="0" step="0.01"></label>
            <label>المدة التقديرية بالأيام<input type="number" name="estimated_days" min="0" max="365" step="1"></label>
          </div>
          <label>ملاحظات<textarea name="notes" rows="2"></textarea></label>
          <button type="submit" class="primary-button">تسجيل طلب الصيانة</button>
        </form>
      </div>
    </section>`;
}

function categoriesHtml(categories) {
  const table = categories.length === 0
    ? '<p class="empty-state">لا توجد أصناف صيانة.</p>'
    : dataTableHtml(['الصنف', 'إجراءات'], categories, (category, index) => `<tr>
          <td>${escapeHtml(formatCell(category, 'name'))}</td>
          <td class="record-actions"><button type="button" class="text-button" data-category-edit="${index}">تعديل</button><button type="button" class="text-button" data-category-delete="${index}">حذف</button></td>
        </tr>`, (category) => [formatCell(category, 'name'), '']);
  return `<section class="local-sales repair-categories">
      <div class="section-heading">
        <div><h2>أصناف الصيانة</h2><p>إدارة التصنيفات المتاحة لطلبات الصيانة.</p></div>
        <form class="sale-form" data-category-create data-modal-create data-modal-title="إضافة صنف صيانة" data-trigger-label="إضافة صنف صيانة">
          <label>اسم الصنف<input type="text" name="name" maxlength="255" required></label>
          <label>الوصف<textarea name="description" rows="2"></textarea></label>
          <button type="submit" class="primary-button">إضافة صنف</button>
        </form>
      </div>
      ${table}
    </section>`;
}

const STATUS_CHOICES = Object.entries(repairStatusLabels)
  .map(([value, label]) => `<option value="${value}">${escapeHtml(label)}</option>`)
  .join('');
// The status list's first choice, which it shows until one is chosen.
const STATUS_PROMPT = 'تغيير الحالة';

// What an order's cells show: its fields, none for a button, the status list's prompt.
function orderTexts(repair) {
  return [
    formatCell(repair, 'repair_number'),
    formatCell(repair, 'customer_name'),
    formatCell(repair, 'customer_phone'),
    repairStatusLabel(repair?.status),
    formatCell(repair, 'category'),
    formatCell(repair, 'created_at'),
    '',
    STATUS_PROMPT,
    '',
  ];
}

function orderRowHtml(repair) {
  // Controls carry the order's id, so a redraw finds the same control of the same order.
  const id = escapeHtml(String(repair?.id ?? ''));
  const [number, customer, phone, state, category, created] = orderTexts(repair).map(escapeHtml);
  return `<tr>
      <td>${number}</td>
      <td>${customer}</td>
      <td dir="ltr">${phone}</td>
      <td>${state}</td>
      <td>${category}</td>
      <td>${created}</td>
      <td><button type="button" class="text-button" data-repair-view="${id}">عرض</button></td>
      <td><select data-repair-status="${id}" aria-label="تحديث حالة طلب الصيانة"><option value="">${STATUS_PROMPT}</option>${STATUS_CHOICES}</select></td>
      <td class="record-actions"><button type="button" class="text-button" data-repair-edit="${id}">تعديل</button><button type="button" class="text-button" data-repair-delete="${id}">حذف</button></td>
    </tr>`;
}

function ordersHtml(repairs) {
  const headings = ['رقم الطلب', 'العميل', 'الهاتف', 'الحالة', 'التصنيف', 'تاريخ الإنشاء', 'التفاصيل', 'الحالة الجديدة', 'إجراءات'];
  const table = repairs.length === 0
    ? '<p class="empty-state">لا توجد طلبات صيانة.</p>'
    : dataTableHtml(headings, repairs, orderRowHtml, orderTexts);
  return `<section class="local-sales repair-orders">
      <div class="section-heading">
        <div><h2>طلبات الصيانة</h2><p>تحديث الحالة يرسل طلباً مباشراً للخادم.</p></div>
        <button type="button" class="quiet-button" data-repairs-refresh>تحديث</button>
      </div>
      ${table}
    </section>`;
}

function repairsHtml(repairs, categories, notice) {
  return `${notice ? noticeHtml(notice, 'info') : ''}${registrationHtml(categories)}${categoriesHtml(categories)}${ordersHtml(repairs)}`;
}

// ---- screen wiring ----

function editFields(repair, categories) {
  const value = (key) => repair?.[key];
  return [
    { name: 'customer_name', label: 'اسم العميل', value: value('customer_name'), required: true },
    { name: 'customer_phone', label: 'رقم الهاتف', value: value('customer_phone'), required: true },
    { name: 'device_type', label: 'نوع الجهاز', value: value('device_type'), required: true },
    {
      name: 'repair_category_id',
      label: 'التصنيف',
      value: value('repair_category_id'),
      options: categoryOptions(categories),
      numeric: true,
      nullable: true,
    },
    { name: 'issue_description', label: 'وصف العطل', value: value('issue_description'), type: 'textarea' },
    { name: 'estimated_price', label: 'السعر التقديري', value: value('estimated_price'), type: 'number', nullable: true },
    { name: 'estimated_days', label: 'المدة التقديرية بالأيام', value: value('estimated_days'), type: 'number', step: '1', nullable: true },
    { name: 'notes', label: 'ملاحظات', value: value('notes'), type: 'textarea' },
  ];
}

function wireRepairs(status, repairs, categories, content) {
  const redraw = (notice = '') => {
    if (stillShown(content)) renderRepairs(status, notice);
  };
  const order = (control, attribute) => repairs.find((repair) => String(repair?.id ?? '') === control.getAttribute(attribute));

  wireCreateForms(redraw);
  content.querySelector('[data-repairs-refresh]').addEventListener('click', () => renderRepairs(status));
  wireCategoryActions(content, categories, redraw);
  eachControl(content, '[data-repair-status]', (select) => {
    wireStatusChoice(select, (chosen) => {
      const repair = order(select, 'data-repair-status');
      openRecordEditor({
        title: 'تحديث طلب الصيانة',
        fields: [{ name: 'details', label: 'ملاحظات الحالة الجديدة', value: '', type: 'textarea' }],
        path: `/api/v1/repairs/${idSegment(repair?.id)}/status`,
        saved: redraw,
        method: 'POST',
        extra: { status: chosen },
      });
    });
  });
  wireOrderActions(status, content, categories, order, redraw);
}

function wireCreateForms(redraw) {
  const repairForm = appRoot.querySelector('form[data-repair-create]');
  wireCreateForm(repairForm, {
    path: '/api/v1/repairs',
    body: () => repairCreateBody(formValues(repairForm)),
    success: () => 'تم تسجيل طلب الصيانة.',
  }, redraw);
  const categoryForm = appRoot.querySelector('form[data-category-create]');
  wireCreateForm(categoryForm, {
    path: CATEGORIES_PATH,
    body: () => {
      const values = formValues(categoryForm);
      return { name: values.name ?? '', description: values.description ?? '' };
    },
    success: 'تمت إضافة صنف الصيانة.',
  }, redraw);
}

function wireCategoryActions(content, categories, redraw) {
  const at = (list, button, attribute) => list[Number(button.getAttribute(attribute))];
  eachControl(content, '[data-category-edit]', (button) => {
    button.addEventListener('click', () => {
      const category = at(categories, button, 'data-category-edit');
      openRecordEditor({
        title: 'تعديل صنف الصيانة',
        fields: [
          { name: 'name', label: 'اسم الصنف', value: category?.name, required: true },
          { name: 'description', label: 'الوصف', value: category?.description, type: 'textarea' },
        ],
        path: `${CATEGORIES_PATH}/${idSegment(category?.id)}`,
        saved: redraw,
      });
    });
  });
  eachControl(content, '[data-category-delete]', (button) => {
    button.addEventListener('click', () => {
      const category = at(categories, button, 'data-category-delete');
      confirmDelete(`${CATEGORIES_PATH}/${idSegment(category?.id)}`, 'صنف الصيانة', redraw);
    });
  });
}

// The web view fires change on every arrow press of a closed list: a status met on the way
// is not chosen yet. It is chosen by Enter or Space, by leaving the list after the keys
// moved it, or by a change that no key made (an option picked from the open list).
function wireStatusChoice(select, choose) {
  let browsing = false;
  const settle = () => {
    browsing = false;
    const chosen = select.value;
    if (chosen === '') return;
    select.value = '';
    select.disabled = true;
    choose(chosen);
    select.disabled = false;
  };
  select.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      if (select.value === '') return;
      event.preventDefault();
      settle();
    } else if (event.key === 'Escape') {
      if (!browsing) return;
      event.preventDefault();
      browsing = false;
      select.value = '';
    } else if (event.key !== 'Tab') {
      browsing = true;
    }
  });
  select.addEventListener('pointerdown', () => {
    browsing = false;
  });
  select.addEventListener('change', () => {
    if (!browsing) settle();
  });
  select.addEventListener('blur', () => {
    if (browsing) settle();
  });
}

// The buttons of each order: its detail, its edit and its deletion.
function wireOrderActions(status, content, categories, order, redraw) {
  eachControl(content, '[data-repair-view]', (button) => {
    button.addEventListener('click', () => {
      const repair = order(button, 'data-repair-view');
      button.disabled = true;
      openRepairDetail(repair?.id, (notice) => renderRepairs(status, notice)).then(
        () => {
          button.disabled = false;
        },
        (error) => {
          button.disabled = false;
          window.alert(detailFailedText(error));
        },
      );
    });
  });

  eachControl(content, '[data-repair-edit]', (button) => {
    button.addEventListener('click', async () => {
      const id = idSegment(order(button, 'data-repair-edit')?.id);
      button.disabled = true;
      let repair;
      try {
        repair = await callApi('GET', `/api/v1/repairs/${id}`);
      } catch (error) {
        button.disabled = false;
        window.alert(`تعذر تحميل طلب الصيانة للتعديل: ${errorText(error)}`);
        return;
      }
      button.disabled = false;
      if (!stillShown(content)) return;
      openRecordEditor({ title: 'تعديل طلب الصيانة', fields: editFields(repair, categories), path: `/api/v1/repairs/${id}`, saved: redraw });
    });
  });

  eachControl(content, '[data-repair-delete]', (button) => {
    button.addEventListener('click', () => {
      const repair = order(button, 'data-repair-delete');
      confirmDelete(`/api/v1/repairs/${idSegment(repair?.id)}`, 'طلب الصيانة', redraw);
    });
  });
}

export async function renderRepairs(status, notice = '') {
  const answers = await loadScreen(status, 'repairs', TITLE, 'جارٍ تحميل طلبات الصيانة...', () => getAll([LIST_PATH, CATEGORIES_PATH]));
  if (!answers) return;
  let repairs;
  let categories;
  const content = drawScreen(status, 'repairs', TITLE, () => {
    repairs = recordsOf(answers[0]);
    categories = recordsOf(answers[1]);
    return repairsHtml(repairs, categories, notice);
  });
  if (content) wireRepairs(status, repairs, categories, content);
}

// ---- detail dialog ----

const detailFailedText = (error) => `تعذر تحميل تفاصيل طلب الصيانة: ${errorText(error)}`;

// A detail that could not be read again after a part change: its dialog has closed, so the
// repairs screen, when it is the one shown, says so at its top.
function showDetailReloadFailure(error) {
  const content = drawnContent();
  if (!content?.querySelector('.repair-orders')) return;
  content.insertAdjacentHTML('afterbegin', noticeHtml(detailFailedText(error), 'error'));
}

const STATUS_UPDATE_COLUMNS = [
  { key: 'status', label: 'الحالة' },
  { key: 'details', label: 'التفاصيل' },
  { key: 'user_name', label: 'المستخدم' },
  { key: 'created_at', label: 'التاريخ' },
];

function partsTableHtml(parts, editable) {
  if (parts.length === 0) return '<p class="empty-state">لم تُضف قطع لهذا الطلب.</p>';
  const last = editable ? '<th scope="col" aria-label="إجراءات"></th>' : '';
  const rows = parts
    .map((part, index) => `<tr>
        <td>${escapeHtml(formatCell(part, 'name'))}</td>
        <td>${part?.from_inventory === true ? 'المخزون' : 'يدوي'}</td>
        <td>${escapeHtml(plainNumber(part?.quantity))}</td>
        <td>${escapeHtml(money(part?.unit_price))}</td>
        <td>${escapeHtml(money(part?.line_total))}</td>
        ${editable ? `<td><button type="button" class="text-button" data-part-delete="${index}">حذف</button></td>` : ''}
      </tr>`)
    .join('');
  return `<div class="table-responsive repair-parts" data-datatable-ready="true"><table class="local-sales-table"><thead><tr><th scope="col">القطعة</th><th scope="col">المصدر</th><th scope="col">الكمية</th><th scope="col">السعر</th><th scope="col">المجموع</th>${last}</tr></thead><tbody>${rows}</tbody></table></div>`;
}

function partFormHtml(products) {
  const options = products.map((product) => ({
    value: String(product?.id ?? ''),
    label: `${product?.name ?? ''} (متوفر ${plainNumber(product?.quantity)})`,
  }));
  return `<form class="sale-form repair-part-form" data-repair-part-form>
      <div class="form-grid">
        <label>من المخزون<select name="product_id">${selectOptionsHtml(options, '', '— قطعة غير موجودة في المخزون —')}</select></label>
        <label data-typed-part>أو اسم القطعة<input type="text" name="name" maxlength="255" placeholder="مثال: شاشة iPhone 13"></label>
        <label>الكمية<input type="number" name="quantity" min="1" step="1" value="1" required></label>
        <label>السعر للزبون<input type="number" name="unit_price" min="0" step="0.01"></label>
        <label data-typed-part>التكلفة<input type="number" name="unit_cost" min="0" step="0.01"></label>
      </div>
      <button type="submit" class="primary-button">إضافة القطعة</button>
    </form>`;
}

function historyHtml(updates) {
  if (updates.length === 0) return '<p class="empty-state">لا توجد تحديثات للحالة.</p>';
  return renderTable(updates, STATUS_UPDATE_COLUMNS, { enhance: false });
}

function detailHtml(repair, products, titleId) {
  const editable = repair.parts_editable !== false;
  const parts = listOf(repair.parts);
  const notes = repair.notes === undefined || repair.notes === null || repair.notes === ''
    ? ''
    : `<p>ملاحظات: ${escapeHtml(String(repair.notes))}</p>`;
  const fee = repair.estimated_price === undefined || repair.estimated_price === null ? '—' : money(repair.estimated_price);
  return `<div class="section-heading">
      <h2 id="${titleId}">${escapeHtml(`طلب ${repair.repair_number ?? ''}`)}</h2>
      <button type="button" class="quiet-button" data-close-detail>إغلاق</button>
    </div>
    <div class="repair-detail-lines">
      <p>${separatedHtml([`العميل: ${isolateText(textOrDash(repair.customer_name))}`, `الهاتف: ${isolateText(textOrDash(repair.customer_phone))}`])}</p>
      <p>${separatedHtml([`الجهاز: ${textOrDash(repair.device_type)}`, `الحالة: ${repairStatusLabel(repair.status)}`])}</p>
      <p>${escapeHtml(`العطل: ${textOrDash(repair.issue_description)}`)}</p>
      ${notes}
    </div>
    <div class="repair-totals">
      <div><span>أجرة الصيانة</span><strong>${escapeHtml(fee)}</strong></div>
      <div><span>القطع</span><strong>${escapeHtml(money(repair.parts_total))}</strong></div>
      <div class="is-total"><span>الإجمالي للزبون</span><strong>${escapeHtml(money(repair.grand_total))}</strong></div>
    </div>
    <h3>القطع المستخدمة</h3>
    <div data-part-message></div>
    ${partsTableHtml(parts, editable)}
    ${editable ? partFormHtml(products) : '<p class="muted-note">تم تسليم الجهاز؛ لا يمكن تعديل القطع.</p>'}
    <h3>سجل تحديثات الحالة</h3>
    ${historyHtml(listOf(repair.status_updates))}`;
}

// The repair and the products that can serve as parts; a failed product list counts as empty.
async function loadRepairDetail(repairId) {
  const [repair, products] = await Promise.allSettled([
    callApi('GET', `/api/v1/repairs/${idSegment(repairId)}`, null),
    callApi('GET', PARTS_PRODUCTS_PATH, null),
  ]);
  if (repair.status === 'rejected') throw repair.reason;
  const record = repair.value !== null && typeof repair.value === 'object' ? repair.value : {};
  const productRows = products.status === 'fulfilled' ? products.value?.data : undefined;
  return { repair: record, products: listOf(productRows) };
}

// The source rule of the part form: a chosen product hides the typed-in fields, makes the
// price optional and offers its own price; no product needs a typed price.
function wirePartSource(form, products) {
  const select = form.elements.product_id;
  const price = form.elements.unit_price;
  const typed = form.querySelectorAll('[data-typed-part]');
  const priceOf = new Map(products.map((product) => [String(product?.id ?? ''), product?.sale_price]));
  const apply = () => {
    const chosen = select.value !== '';
    for (const label of typed) label.hidden = chosen;
    price.required = !chosen;
    const own = Number(priceOf.get(select.value));
    if (chosen && price.value === '' && priceOf.get(select.value) !== null && Number.isFinite(own)) price.value = String(own);
  };
  select.addEventListener('change', () => {
    price.value = '';
    apply();
  });
  apply();
}

// The add-part form of an order whose parts can still change.
function wirePartForm(dialog, repairId, products, refresh, showError) {
  const form = dialog.querySelector('[data-repair-part-form]');
  if (!form) return;
  wirePartSource(form, products);
  const submit = form.querySelector('button[type="submit"]');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (submit.disabled) return;
    submit.disabled = true;
    const body = repairPartBody(formValues(form));
    sendChange('POST', `/api/v1/repairs/${idSegment(repairId)}/parts`, body, { repeatable: true, from: form, action: 'إضافة قطعة' }).then(refresh, (error) => {
      submit.disabled = false;
      showError(error);
    });
  });
}

function wirePartDeletes(dialog, repairId, parts, refresh, showError) {
  for (const button of dialog.querySelectorAll('[data-part-delete]')) {
    button.addEventListener('click', () => {
      const part = parts[Number(button.getAttribute('data-part-delete'))];
      const question = part?.from_inventory === true ? 'حذف القطعة؟ ستعود الكمية إلى المخزون.' : 'حذف القطعة؟';
      if (!window.confirm(question)) return;
      button.disabled = true;
      sendChange('DELETE', `/api/v1/repairs/${idSegment(repairId)}/parts/${idSegment(part?.id)}`, null, { from: button, action: 'حذف قطعة' }).then(refresh, (error) => {
        button.disabled = false;
        showError(error);
      });
    });
  }
}

function showRepairDetail(repairId, repair, products, onChanged, notice = '') {
  for (const old of document.querySelectorAll('dialog.repair-detail-dialog')) old.remove();
  const dialog = document.createElement('dialog');
  dialog.className = 'record-editor repair-detail-dialog';
  const titleId = `repair-detail-${crypto.randomUUID()}`;
  dialog.setAttribute('aria-labelledby', titleId);
  dialog.innerHTML = detailHtml(repair, products, titleId);
  appRoot.append(dialog);

  const slot = dialog.querySelector('[data-part-message]');
  if (notice) slot.innerHTML = noticeHtml(notice, 'info');
  const showError = (error) => {
    slot.innerHTML = noticeHtml(errorText(error), 'error');
  };
  // After a part change the screen loads again and the detail opens anew over it, once both
  // loads have ended, so that the screen's drawing never removes the reopened dialog. A change
  // the host kept for the next sync is told in both.
  const refresh = (outcome) => {
    if (!outcome) return;
    dialog.close();
    const told = outcome.kept ? outcome.text : '';
    // The screen draws its own failure in its place; the detail opens again all the same.
    const screen = Promise.resolve().then(() => onChanged?.(told));
    Promise.allSettled([loadRepairDetail(repairId), screen]).then(([detail]) => {
      if (detail.status === 'rejected') showDetailReloadFailure(detail.reason);
      else showRepairDetail(repairId, detail.value.repair, detail.value.products, onChanged, told);
    });
  };

  dialog.querySelector('[data-close-detail]').addEventListener('click', () => dialog.close());
  closeOnEscape(dialog);
  dialog.addEventListener('close', () => dialog.remove());

  wirePartForm(dialog, repairId, products, refresh, showError);
  wirePartDeletes(dialog, repairId, listOf(repair.parts), refresh, showError);
  showModalDialog(dialog);
}

export async function openRepairDetail(repairId, onChanged) {
  const { repair, products } = await loadRepairDetail(repairId);
  showRepairDetail(repairId, repair, products, onChanged);
}

screenRenderers.repairs = renderRepairs;
