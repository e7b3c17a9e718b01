import { cleanPage, invoke, key, resetPage, root, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { isolateText as iso } from '../../ui/src/core/format.js';
import { MAX_IMAGE_BYTES, renderCatalog, renderProducts } from '../../ui/src/screens/store/catalog.js';
import { renderPurchases } from '../../ui/src/screens/store/purchases.js';

const ONLINE = { mode: 'online', message: '' };
const SIZE_REFUSED = 'تعذّر حفظ الصورة: حجم الصورة أكبر من 10 ميغابايت.';

const SUPPLIERS = { data: [{ id: 3, name: 'شركة الأمل' }] };
const PRODUCTS = {
  data: [
    { id: 101, name: 'هاتف نوفا', sku: 'PH-1', category: 'هواتف', subcategory_id: 11, quantity: 8, sale_price: 1899, image_url: 'https://shop.test/p.png' },
    { id: 201, name: 'شاحن', sku: null, category: 'شواحن', subcategory_id: 999, quantity: 40, sale_price: 85 },
  ],
};
const DESKTOP_CATALOG = { subcategories: [{ id: 11, name: 'هواتف ذكية', category: { name: 'هواتف' } }, { id: 21, name: 'شواحن', category: null }] };
const CATEGORIES = { data: [{ id: 1, name: 'هواتف', subcategories_count: 1, image_url: null }] };
const SUBCATEGORIES = { data: [{ id: 11, name: 'هواتف ذكية', category_id: 150, category: { name: 'تصنيف بعيد' }, products_count: 2 }] };

// A fake host: GET answers by path, changes answered by `change` (recorded), other commands by name.
function host({ gets = {}, change = async () => ({}), commands = {} } = {}) {
  invoke.mockImplementation(async (name, args) => {
    if (name === 'api_request') {
      if (args.method === 'GET') {
        if (!(args.path in gets)) throw new Error(`unexpected GET ${args.path}`);
        return structuredClone(gets[args.path]);
      }
      return change(args);
    }
    if (!(name in commands)) throw new Error(`unexpected command ${name}`);
    return commands[name](args);
  });
}
const changes = () => invoke.mock.calls.filter(([name, args]) => name === 'api_request' && args.method !== 'GET').map(([, args]) => args);
const $ = (selector) => root().querySelector(selector);
const $$ = (selector) => [...root().querySelectorAll(selector)];
const notices = (form) => [...form.querySelectorAll('.notice-error')].map((notice) => notice.textContent);

async function openPurchases() {
  host({ gets: { '/api/v1/purchases?per_page=100': { data: [] }, '/api/v1/suppliers?per_page=100': SUPPLIERS, '/api/v1/products?per_page=100': PRODUCTS } });
  renderPurchases(ONLINE);
  await settle();
  return $('[data-purchase-form]');
}

function fillRow(row, [product, quantity, price, sale]) {
  row.querySelector('[name="product_id"]').value = String(product);
  row.querySelector('[name="quantity"]').value = String(quantity);
  row.querySelector('[name="purchase_price"]').value = String(price);
  row.querySelector('[name="sale_price"]').value = String(sale);
}

beforeEach(() => resetPage(state));

afterEach(cleanPage);

describe('purchase form', () => {
  test('item rows: each remove button removes its own row, and the body keeps the rows in order', async () => {
    const form = await openPurchases();
    const rows = () => $$('.purchase-items .purchase-item-row');
    const add = form.querySelector('[data-add-purchase-item]');
    add.click();
    add.click();
    expect(rows()).toHaveLength(3);
    rows().forEach((row, index) => fillRow(row, [[101, 201, 101][index], index + 1, 10 * (index + 1), 20 * (index + 1)]));
    rows()[1].querySelector('[data-remove-purchase-item]').click();
    add.click();
    fillRow(rows()[2], [201, 7, 5.5, 9]);
    expect(rows()[2].querySelector('[name="product_id"]').selectedOptions[0].textContent).toBe(`${iso('شاحن')} · ${iso('')}`);

    form.elements.supplier_id.value = '3';
    form.elements.paid_amount.value = '';
    const purchaseDate = form.elements.purchase_date.value;
    form.requestSubmit();
    await settle();
    expect(changes()).toEqual([{
      method: 'POST',
      path: '/api/v1/purchases',
      body: {
        supplier_id: 3,
        purchase_date: purchaseDate,
        paid_amount: 0,
        notes: '',
        items: [
          { product_id: 101, quantity: 1, purchase_price: 10, sale_price: 20 },
          { product_id: 101, quantity: 3, purchase_price: 30, sale_price: 60 },
          { product_id: 201, quantity: 7, purchase_price: 5.5, sale_price: 9 },
        ],
      },
    }]);
  });

  test('the newest row removes itself after older rows went', async () => {
    const form = await openPurchases();
    form.querySelector('[data-add-purchase-item]').click();
    $$('.purchase-item-row')[0].querySelector('[data-remove-purchase-item]').click();
    form.querySelector('[data-add-purchase-item]').click();
    const [kept, newest] = $$('.purchase-item-row');
    newest.querySelector('[data-remove-purchase-item]').click();
    expect($$('.purchase-item-row')).toEqual([kept]);
  });

  test('with no item row each submit adds the notice and sends nothing', async () => {
    const form = await openPurchases();
    $('[data-remove-purchase-item]').click();
    form.elements.supplier_id.value = '3';
    form.requestSubmit();
    form.requestSubmit();
    await settle();
    expect(notices(form)).toEqual(['أضف صنفاً واحداً على الأقل.', 'أضف صنفاً واحداً على الأقل.']);
    expect(changes()).toEqual([]);
  });

  test('the purchase date is the local calendar day, not the UTC one', async () => {
    const zone = process.env.TZ;
    process.env.TZ = 'Asia/Damascus';
    try {
      vi.useFakeTimers({ toFake: ['Date'] });
      // 00:30 on the 1st in Damascus is still the 31st in UTC.
      vi.setSystemTime(new Date('2025-12-31T22:30:00Z'));
      const form = await openPurchases();
      expect(form.elements.purchase_date.value).toBe('2026-01-01');
    } finally {
      process.env.TZ = zone;
    }
  });
});

describe('product form', () => {
  async function openProducts(change) {
    host({ gets: { '/api/v1/desktop/catalog': DESKTOP_CATALOG, '/api/v1/products?per_page=100': PRODUCTS }, change });
    renderProducts(ONLINE);
    await settle();
    return $('[data-product-form]');
  }

  function fillProduct(form) {
    form.elements.name.value = 'غطاء نوفا';
    form.elements.subcategory_id.value = '21';
    form.elements.sale_price.value = '35';
    form.elements.cost_price.value = '';
  }

  function chooseMode(form, mode) {
    const radio = form.querySelector(`input[name="sku_mode"][value="${mode}"]`);
    radio.checked = true;
    radio.dispatchEvent(new Event('change', { bubbles: true }));
  }

  test.each([
    ['auto', [], { sku_mode: 'auto', sku: '' }],
    ['manual', ['manual', 'typed'], { sku_mode: 'manual', sku: 'CS-NX5' }],
    ['manual, then back to auto', ['manual', 'typed', 'auto'], { sku_mode: 'auto', sku: '' }],
  ])('code mode %s: the body carries its mode and code', async (_, steps, expected) => {
    const form = await openProducts();
    fillProduct(form);
    for (const step of steps) {
      if (step === 'typed') form.elements.sku.value = 'CS-NX5';
      else chooseMode(form, step);
    }
    const sku = form.elements.sku;
    expect([sku.disabled, sku.required]).toEqual(expected.sku_mode === 'manual' ? [false, true] : [true, false]);
    form.requestSubmit();
    await settle();
    expect(changes()).toEqual([{
      method: 'POST',
      path: '/api/v1/products',
      body: {
        name: 'غطاء نوفا', subcategory_id: 21, ...expected, operating_system: 'android', quantity: 0, sale_price: 35,
        cost_price: 0, color: '', storage: '', ram: '', warranty: '', description: '',
      },
    }]);
  });

  test('Enter in the code field in manual mode neither submits nor sends', async () => {
    const form = await openProducts();
    fillProduct(form);
    chooseMode(form, 'manual');
    form.elements.sku.value = 'SCAN-1';
    const submitted = vi.fn();
    form.addEventListener('submit', submitted);
    key(form.elements.sku, 'Enter');
    await settle();
    expect(submitted).not.toHaveBeenCalled();
    expect(changes()).toEqual([]);
  });

  test('the submit stays off while sending, so a double submit sends one product', async () => {
    let answer;
    const form = await openProducts(() => new Promise((resolve, reject) => { answer = { resolve, reject }; }));
    fillProduct(form);
    form.requestSubmit();
    form.requestSubmit();
    await settle();
    expect(changes()).toHaveLength(1);
    answer.reject('الاسم مستخدم.');
    await settle();
    expect(form.querySelector('button[type="submit"]').disabled).toBe(false);
    expect(notices(form)).toEqual(['الاسم مستخدم.']);
  });

  test('an edit that leaves the subcategory keeps one that is not in the loaded catalog', async () => {
    const form = await openProducts();
    expect(form).not.toBeNull();
    $$('[data-edit-record]')[1].click();
    const editor = document.querySelector('dialog.record-editor:not(.create-dialog) form');
    expect(editor.elements.subcategory_id.value).toBe('999');
    // The code is required on edit; this product came without one.
    editor.elements.sku.value = 'CH-1';
    editor.requestSubmit();
    await settle();
    expect(changes()[0]).toMatchObject({ method: 'PUT', path: '/api/v1/products/201', body: { subcategory_id: 999, sku: 'CH-1', cost_price: 0 } });
  });
});

describe('catalog', () => {
  function openCatalog({ change, commands } = {}) {
    host({ gets: { '/api/v1/categories?per_page=100': CATEGORIES, '/api/v1/subcategories?per_page=100': SUBCATEGORIES }, change, commands });
    renderCatalog(ONLINE);
    return settle();
  }

  test.each([
    ['category', '[data-category-form]', '/api/v1/categories', { name: 'سماعات' }],
    ['subcategory', '[data-subcategory-form]', '/api/v1/subcategories', { name: 'سماعات', category_id: '1' }],
  ])('the %s form sends one record on a double submit', async (_, selector, path, values) => {
    await openCatalog({ change: () => new Promise(() => {}) });
    const form = $(selector);
    for (const [name, value] of Object.entries(values)) form.elements[name].value = value;
    form.requestSubmit();
    form.requestSubmit();
    await settle();
    expect(changes().map((change) => change.path)).toEqual([path]);
    expect(form.querySelector('button[type="submit"]').disabled).toBe(true);
  });

  test('an untouched subcategory edit keeps a main category beyond the loaded ones', async () => {
    await openCatalog();
    $('[data-edit-record="s0"]').click();
    const editor = document.querySelector('dialog.record-editor:not(.create-dialog) form');
    editor.requestSubmit();
    await settle();
    expect(changes()).toEqual([{ method: 'PUT', path: '/api/v1/subcategories/11', body: { category_id: 150, name: 'هواتف ذكية', description: '' } }]);
  });

  // The chooser the upload button opens picks `file`.
  function pickOnUpload(file) {
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function pick() {
      if (this.type !== 'file') return;
      Object.defineProperty(this, 'files', { value: [file] });
      this.dispatchEvent(new Event('change'));
    });
  }

  test('a picture one byte over the bound is refused before it is read; one at the bound is sent', async () => {
    const upload = vi.fn(async () => ({ message: 'تم رفع الصورة.' }));
    await openCatalog({ commands: { upload_catalog_image: upload } });
    const read = vi.spyOn(FileReader.prototype, 'readAsDataURL');
    pickOnUpload(new File([new Uint8Array(MAX_IMAGE_BYTES + 1)], 'big.png', { type: 'image/png' }));
    $('[data-image-upload="categories:1"]').click();
    await settle(20);
    expect(read).not.toHaveBeenCalled();
    expect(upload).not.toHaveBeenCalled();
    expect($('.workspace-content > .notice').textContent).toBe(SIZE_REFUSED);
    expect($('.workspace-content > .notice').className).toBe('notice notice-info');

    vi.restoreAllMocks();
    pickOnUpload(new File([new Uint8Array(MAX_IMAGE_BYTES)], 'ok.png', { type: 'image/png' }));
    $('[data-image-upload="categories:1"]').click();
    await vi.waitFor(() => expect(upload).toHaveBeenCalledTimes(1), { timeout: 50000 });
    const [args] = upload.mock.calls[0];
    expect([args.kind, args.id, args.fileName, args.contentBase64.length]).toEqual(['categories', 1, 'ok.png', 13981016]);
    await vi.waitFor(() => expect($('.workspace-content > .notice')?.textContent).toBe('تم رفع الصورة.'), { timeout: 60000 });
  });

  test('a thumbnail that fails to load becomes the question-mark placeholder', async () => {
    await openCatalog();
    expect($('[data-image-upload="categories:1"]').textContent).toBe('إضافة صورة');
    host({ gets: { '/api/v1/categories?per_page=100': { data: [{ ...CATEGORIES.data[0], image_url: 'https://shop.test/c.png' }] }, '/api/v1/subcategories?per_page=100': SUBCATEGORIES } });
    renderCatalog(ONLINE);
    await settle();
    const image = $('img.catalog-thumb');
    image.dispatchEvent(new Event('error'));
    expect($('.catalog-image-cell .catalog-thumb').outerHTML).toBe('<span class="catalog-thumb is-empty" title="تعذّر عرض الصورة">؟</span>');
    expect($('[data-image-remove="categories:1"]').textContent).toBe('حذف');
  });
});
