// The catalog of main categories and subcategories, and products with their code (SKU) mode;
// the catalog and the products carry a picture per record.
import { appRoot, getAll, invokeCommand } from '../../core/bridge.js';
import { errorText, escapeHtml, formatCell, listOf, money, plainNumber } from '../../core/format.js';
import { screenRenderers } from '../../core/screens.js';
import { drawScreen, loadScreen } from '../../frame/frame.js';
import { recordsOf } from '../../widgets/answers.js';
import { successText, wireCreateForm } from '../../widgets/changes.js';
import { confirmDelete, openRecordEditor, selectOptionsHtml } from '../../widgets/dialogs.js';
import { drawnContent } from '../../widgets/drawn.js';
import { readFileBase64 } from '../../widgets/files.js';
import { attachBarcodeScanner } from '../../widgets/scanner.js';
import { eachControl } from '../../widgets/table.js';
import { actionsCell, formNumber, formText, idPath, noticeLine, redrawer, sectionHeading, tableHtml, wireRowActions } from './common.js';

// The largest picture the page reads and sends: 10 MiB.
export const MAX_IMAGE_BYTES = 10_485_760;
const IMAGE_TYPES = 'image/jpeg,image/png,image/webp';
const IMAGE_FAILED = 'تعذّر حفظ الصورة: ';

// ---- catalog pictures ----

const hasImage = (row) => typeof row?.image_url === 'string' && row.image_url !== '';

// What the picture's cell shows as text: the placeholder's mark when there is no picture.
const imageText = (row) => (hasImage(row) ? '' : '+');

// The picture cell of a record: its thumbnail (or the placeholder) and its image buttons.
function catalogImageCell(kind, row) {
  const url = row?.image_url;
  const shown = hasImage(row);
  const hook = escapeHtml(`${kind}:${Number(row?.id)}`);
  const thumb = shown
    ? `<img class="catalog-thumb" src="${escapeHtml(url)}" alt="" loading="lazy">`
    : '<span class="catalog-thumb is-empty" aria-hidden="true">+</span>';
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
export function wireCatalogImages(report, root = drawnContent()) {
  eachControl(root, 'img.catalog-thumb', (image) => {
    image.addEventListener('error', () => {
      const placeholder = document.createElement('span');
      placeholder.className = 'catalog-thumb is-empty';
      placeholder.title = 'تعذّر عرض الصورة';
      placeholder.textContent = '؟';
      image.replaceWith(placeholder);
    }, { once: true });
  });

  eachControl(root, '[data-image-upload]', (button) => {
    button.addEventListener('click', () => {
      const target = imageTarget(button.getAttribute('data-image-upload'));
      const chooser = document.createElement('input');
      chooser.type = 'file';
      chooser.accept = IMAGE_TYPES;
      chooser.addEventListener('change', () => uploadImage(button, target, chooser.files?.[0], report));
      chooser.click();
    });
  });

  eachControl(root, '[data-image-remove]', (button) => {
    button.addEventListener('click', () => {
      if (!window.confirm('حذف الصورة؟')) return;
      const target = imageTarget(button.getAttribute('data-image-remove'));
      button.disabled = true;
      invokeCommand('delete_catalog_image', { kind: target.kind, id: target.id }).then(
        (answer) => report(successText(answer, 'تم حذف الصورة.'), 'info'),
        (error) => report(errorText(error), 'error'),
      );
    });
  });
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
  const categoryTexts = (row) => [imageText(row), formatCell(row, 'name'), plainNumber(row.subcategories_count), ''];
  const categoryRows = (row, index) => `<tr>
      ${catalogImageCell('categories', row)}
      ${categoryTexts(row).slice(1, -1).map((text) => `<td>${escapeHtml(text)}</td>`).join('')}
      ${actionsCell(`c${index}`)}
    </tr>`;
  const subcategoryTexts = (row) => [imageText(row), formatCell(row, 'name'), formatCell(row.category, 'name'), plainNumber(row.products_count), ''];
  const subcategoryRows = (row, index) => `<tr>
      ${catalogImageCell('subcategories', row)}
      ${subcategoryTexts(row).slice(1, -1).map((text) => `<td>${escapeHtml(text)}</td>`).join('')}
      ${actionsCell(`s${index}`)}
    </tr>`;
  const subcategoryForm = subcategoryFormHtml(categories);
  return `${noticeLine(notice)}
    <section class="local-sales">
      ${sectionHeading('إضافة تصنيف', 'تنظيم أقسام المنتجات في متجرك.', categoryFormHtml())}
      ${tableHtml(['الصورة', 'التصنيف', 'التصنيفات الفرعية', 'إجراءات'], categories, 'لا توجد تصنيفات.', categoryRows, categoryTexts)}
    </section>
    <section class="local-sales">
      ${sectionHeading('إضافة تصنيف فرعي', 'لا يمكن حذف التصنيف الفرعي طالما يحتوي على منتجات.', subcategoryForm)}
      ${subcategoryForm ? '' : '<p class="empty-state">أضف تصنيفاً رئيسياً أولاً.</p>'}
      ${tableHtml(['الصورة', 'التصنيف الفرعي', 'التصنيف الرئيسي', 'المنتجات', 'إجراءات'], subcategories, 'لا توجد تصنيفات فرعية.', subcategoryRows, subcategoryTexts)}
    </section>`;
}

function wireCatalogForms(redraw) {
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
}

// The edit and delete buttons of both tables: a hook `c<index>` names a category, `s<index>` a
// subcategory.
function wireCatalogRows(content, categories, subcategories, redraw) {
  const categoryOptions = categories.map((category) => ({ value: category.id, label: category.name }));
  const pick = (hook) => (hook.startsWith('c') ? ['c', categories[Number(hook.slice(1))]] : ['s', subcategories[Number(hook.slice(1))]]);
  eachControl(content, '[data-edit-record]', (button) => {
    button.addEventListener('click', () => {
      const [kind, row] = pick(button.getAttribute('data-edit-record'));
      if (kind === 'c') {
        openRecordEditor({ title: 'تعديل التصنيف', fields: [
          { name: 'name', label: 'اسم التصنيف', value: row.name, required: true },
          { name: 'description', label: 'الوصف', value: row.description, type: 'textarea' },
        ], path: idPath('/api/v1/categories', row), saved: redraw });
      } else {
        openRecordEditor({ title: 'تعديل التصنيف الفرعي', fields: [
          { name: 'category_id', label: 'التصنيف الرئيسي', value: row.category_id, options: categoryOptions, numeric: true, required: true },
          { name: 'name', label: 'اسم التصنيف الفرعي', value: row.name, required: true },
          { name: 'description', label: 'الوصف', value: row.description, type: 'textarea' },
        ], path: idPath('/api/v1/subcategories', row), saved: redraw });
      }
    });
  });
  eachControl(content, '[data-delete-record]', (button) => {
    button.addEventListener('click', () => {
      const [kind, row] = pick(button.getAttribute('data-delete-record'));
      if (kind === 'c') confirmDelete(idPath('/api/v1/categories', row), 'التصنيف', redraw);
      else confirmDelete(idPath('/api/v1/subcategories', row), 'التصنيف الفرعي', redraw);
    });
  });
}

export async function renderCatalog(status, notice = '') {
  let categories = [];
  let subcategories = [];
  const answers = await loadScreen(status, 'catalog', 'التصنيفات', 'جارٍ تحميل التصنيفات...', () =>
    getAll(['/api/v1/categories?per_page=100', '/api/v1/subcategories?per_page=100']),
  );
  if (!answers) return;
  const content = drawScreen(status, 'catalog', 'التصنيفات', () => {
    categories = recordsOf(answers[0]);
    subcategories = recordsOf(answers[1]);
    return catalogHtml(categories, subcategories, notice);
  });
  if (!content) return;
  const redraw = redrawer(content, renderCatalog, status);

  wireCatalogForms(redraw);
  wireCatalogRows(content, categories, subcategories, redraw);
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
  const stopCamera = attachBarcodeScanner({
    input,
    panel: editor.querySelector('[data-sku-camera-panel]'),
    video: editor.querySelector('video'),
    message: editor.querySelector('[data-sku-camera-message]'),
    toggle: camera,
    stopButton: editor.querySelector('[data-sku-camera-stop]'),
  });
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
  const rowTexts = (row) => [imageText(row), ...['name', 'sku', 'category'].map((key) => formatCell(row, key)), plainNumber(row.quantity), money(row.sale_price), ''];
  const rowHtml = (row, index) => {
    const [, name, sku, category, quantity, price] = rowTexts(row).map(escapeHtml);
    return `<tr>
      ${catalogImageCell('products', row)}
      <td>${name}</td>
      <td><span class="code-text">${sku}</span></td>
      <td>${category}</td>
      <td>${quantity}</td>
      <td>${price}</td>
      ${actionsCell(index)}
    </tr>`;
  };
  const form = productFormHtml(subcategories);
  return `${noticeLine(notice)}
    <section class="local-sales store-create">
      ${sectionHeading('إضافة منتج', 'بيانات واضحة وسريعة، مع دعم الرموز اليدوية والمسح والتوليد التلقائي.', form)}
      ${form ? '' : '<p class="empty-state">لا توجد تصنيفات فرعية. أضف التصنيفات من لوحة الويب أولاً.</p>'}
    </section>
    <section class="local-sales">
      ${sectionHeading('المنتجات الحالية', '')}
      ${tableHtml(['الصورة', 'المنتج', 'الرمز', 'التصنيف', 'الكمية', 'سعر البيع', 'إجراءات'], products, 'لا توجد منتجات.', rowHtml, rowTexts)}
    </section>`;
}

export async function renderProducts(status, notice = '') {
  let subcategories = [];
  let products = [];
  const answers = await loadScreen(status, 'products', 'إضافة منتج', 'جارٍ تحميل التصنيفات...', () =>
    getAll(['/api/v1/desktop/catalog', '/api/v1/products?per_page=100']),
  );
  if (!answers) return;
  const content = drawScreen(status, 'products', 'إضافة منتج', () => {
    const [catalog, productList] = answers;
    subcategories = listOf(catalog?.subcategories);
    products = recordsOf(productList);
    return productsHtml(subcategories, products, notice);
  });
  if (!content) return;
  const redraw = redrawer(content, renderProducts, status);

  const form = appRoot.querySelector('[data-product-form]');
  if (form) {
    wireCodeMode(form);
    wireCreateForm(form, { path: '/api/v1/products', body: () => productBody(form), success: () => 'تمت إضافة المنتج.' }, redraw);
  }

  const subcategoryOptions = subcategories.map((sub) => ({ value: sub.id, label: subcategoryLabel(sub) }));
  wireRowActions(
    content,
    products,
    (row) => openRecordEditor({ title: 'تعديل المنتج', fields: [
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
    ], path: idPath('/api/v1/products', row), saved: redraw }),
    (row) => confirmDelete(idPath('/api/v1/products', row), 'المنتج', redraw),
  );

  wireCatalogImages(imageReport(redraw));
}

screenRenderers.catalog = renderCatalog;
screenRenderers.products = renderProducts;
