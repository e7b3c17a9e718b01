// The suppliers, purchases, catalog and products screens in the real window against the sample
// server: the sample rows, a product added here sold at the point of sale after a sync, a
// purchase that raises the stock the inventory shows, a category picture uploaded and removed,
// and, with the server cut off, lists from the cache and a supplier kept for the sync button.
//
// As in screens.test.mjs, the sample server runs on a free port behind a TCP relay on the
// program's built-in port, so the connection can be cut while the server keeps its shop.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { PORT, RelayedShop, sampleRequest } from './sample.mjs';

let server = null;

// The server stays up while the relay is closed; the program then finds nothing at its address.
const shop = new RelayedShop();
const openRelay = () => shop.relay.open();
const closeRelay = () => shop.relay.close();

let otherDevice;
const serverCall = (method, path, body) => sampleRequest(method, path, { port: server.port, token: otherDevice, body });

let app;

const topNotice = `document.querySelector('.workspace-content > .notice:not([data-pos-sync-notice])')?.textContent ?? ''`;

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(ready, 20000);
}

// The text of every cell of the first table under `section` (its index among the screen's list sections).
// The table shows a page of its rows: the largest page holds every row of the sample shop.
function tableCells(sectionIndex = 0) {
  return app.execute(
    `const table = document.querySelectorAll('.workspace-content .local-sales-table')[arguments[0]];
     const sizes = table.closest('.table-responsive').previousElementSibling?.querySelector('.datatable-page-size select');
     if (sizes && sizes.value !== '100') {
       sizes.value = '100';
       sizes.dispatchEvent(new Event('change'));
     }
     return [...table.tBodies[0].rows].map((row) => [...row.cells].map((cell) => cell.textContent.trim()));`,
    [sectionIndex],
  );
}

// Fills the named fields of the create form and submits it; waits for the screen's notice.
async function submitForm(selector, values, done) {
  await app.execute(
    `const [selector, values] = arguments;
     const form = document.querySelector(selector);
     for (const [name, value] of Object.entries(values)) {
       const field = form.elements[name];
       field.value = value;
       field.dispatchEvent(new Event('change', { bubbles: true }));
     }
     form.requestSubmit();`,
    [selector, values],
  );
  return app.waitFor(done, 20000);
}

before(async () => {
  ({ server, app, otherDevice } = await shop.open());
});

after(() => shop.close());

test('each screen lists the sample rows of the shop', async () => {
  await openSection('suppliers', `!!document.querySelector('.workspace-content tbody tr')`);
  const suppliers = await tableCells();
  assert.equal(suppliers.length, 5);
  assert.deepEqual(suppliers[0], ['شركة الأمل للاتصالات', '0944123456', 'sales@alamal-tel.sy', 'دمشق - شارع الحمراء', '1', 'تعديلحذف']);
  assert.equal(await app.execute(`return document.querySelectorAll('.local-sales')[1].querySelector('.section-heading p').textContent;`), '5 مورد');

  await openSection('purchases', `!!document.querySelector('.workspace-content tbody tr')`);
  const purchases = await tableCells();
  assert.equal(purchases.length, 4);
  assert.deepEqual(purchases.map((row) => [row[1], row[2], row[6]]), [
    ['مستودع الشام للإكسسوارات', 'صاحب المحل', 'غير مدفوعة'],
    ['شركة الأمل للاتصالات', 'صاحب المحل', 'مدفوعة جزئياً'],
    ['بطاقات سوريا للشحن', 'صاحب المحل', 'مدفوعة'],
    ['مؤسسة النور للإلكترونيات', 'صاحب المحل', 'مدفوعة'],
  ]);
  await app.execute(`document.querySelector('[data-purchase-details="1"]').click();`);
  const details = await app.waitFor(`document.querySelector('dialog.purchase-details')?.textContent.includes('هاتف نوفا X5 128 جيجا') && [...document.querySelectorAll('dialog.purchase-details tbody tr')].map((r) => r.cells[0].textContent)`);
  assert.deepEqual(details, ['هاتف نوفا X5 128 جيجا', 'هاتف ليرا M2 64 جيجا']);
  await app.execute(`document.querySelector('[data-close-details]').click();`);

  await openSection('catalog', `document.querySelectorAll('.workspace-content .local-sales-table').length === 2`);
  const categories = await tableCells(0);
  assert.deepEqual(categories.map((row) => row.slice(1, 3)), [['هواتف', '2'], ['شواحن', '1'], ['أغطية', '1'], ['بطاقات', '1'], ['سماعات', '1']]);
  const subcategories = await tableCells(1);
  assert.deepEqual(subcategories.map((row) => row.slice(1, 4)), [
    ['هواتف ذكية', 'هواتف', '4'], ['هواتف أساسية', 'هواتف', '0'], ['شواحن وكابلات', 'شواحن', '3'],
    ['حماية الهاتف', 'أغطية', '3'], ['بطاقات شحن', 'بطاقات', '2'], ['سماعات لاسلكية', 'سماعات', '0'],
  ]);
  // The sample pictures load from the server under each record's address.
  const loaded = await app.waitFor(
    `[...document.querySelectorAll('img.catalog-thumb')].every((image) => image.complete && image.naturalWidth > 0) && document.querySelectorAll('img.catalog-thumb').length`,
  );
  assert.equal(loaded, 4);

  await openSection('products', `!!document.querySelector('.workspace-content tbody tr')`);
  const products = await tableCells();
  assert.equal(products.length, 12);
  assert.deepEqual(products[0].slice(1, 5), ['هاتف نوفا X5 128 جيجا', 'PH-NX5-128', 'هواتف', '8']);
});

test('a product added on the products screen is sold at the point of sale after a sync', async () => {
  await openSection('products', `!!document.querySelector('[data-product-form]')`);
  const notice = await submitForm('[data-product-form]', {
    name: 'سماعة بلوتوث نوفا بودز', subcategory_id: '51', quantity: '6', sale_price: '120', cost_price: '80', color: 'أبيض',
  }, `(${topNotice}) === 'تمت إضافة المنتج.' && (${topNotice})`);
  assert.equal(notice, 'تمت إضافة المنتج.');
  const row = (await tableCells()).find((cells) => cells[1] === 'سماعة بلوتوث نوفا بودز');
  assert.match(row[2], /^QV-\d{6}$/);
  assert.deepEqual(row.slice(3, 5), ['سماعات', '6']);

  await openSection('pos', `!!document.querySelector('[data-sale-form]') && !document.querySelector('[data-sync]').disabled`);
  await app.execute(`document.querySelector('[data-sync]').click();`);
  await app.waitFor(`(${topNotice}).startsWith('اكتملت المزامنة')`, 30000);
  await app.execute(
    `const field = document.querySelector('[data-pos-barcode]');
     field.value = arguments[0];
     document.querySelector('[data-pos-barcode-form]').requestSubmit();
     const form = document.querySelector('[data-sale-form]');
     form.elements.customer_name.value = 'رامي الحلبي';
     form.elements.customer_phone.value = '0944555666';
     form.requestSubmit();`,
    [row[2]],
  );
  const sold = await app.waitFor(`(${topNotice}).startsWith('حُفظت الفاتورة') && (${topNotice})`, 30000);
  assert.equal(sold, 'حُفظت الفاتورة. تمت مزامنة 1 فاتورة؛ المعلّق 0، والتعارضات 0.');
  const catalog = await serverCall('GET', '/api/v1/pos/products');
  assert.equal(catalog.json.data.find((product) => product.sku === row[2]).quantity, 5);
});

test('a purchase raises the stock that the inventory shows', async () => {
  const inventoryQuantity = async (sku) => {
    await openSection('inventory', `!!document.querySelector('.local-sales tbody tr')`);
    return app.execute(
      `const row = [...document.querySelectorAll('.local-sales tbody tr')].find((r) => r.cells[2].textContent === arguments[0]);
       return Number(row.cells[3].textContent);`,
      [sku],
    );
  };
  const before = await inventoryQuantity('CH-CAR-2');

  await openSection('purchases', `!!document.querySelector('[data-purchase-form] .purchase-item-row')`);
  await app.execute(
    `const row = document.querySelector('[data-purchase-form] .purchase-item-row');
     const values = { product_id: '202', quantity: '12', purchase_price: '36.5', sale_price: '57' };
     for (const [name, value] of Object.entries(values)) row.querySelector('[name="' + name + '"]').value = value;`,
  );
  const notice = await submitForm('[data-purchase-form]', { supplier_id: '3', paid_amount: '200', notes: 'دفعة أولى' },
    `(${topNotice}).startsWith('تم تسجيل') && (${topNotice})`);
  assert.equal(notice, 'تم تسجيل فاتورة الشراء وتحديث المخزون.');
  const first = (await tableCells())[0];
  assert.equal(first[1], 'مستودع الشام للإكسسوارات');
  assert.equal(first[6], 'مدفوعة جزئياً');

  assert.equal(await inventoryQuantity('CH-CAR-2'), before + 12);
  const product = (await serverCall('GET', '/api/v1/products?per_page=100')).json.data.find((p) => p.id === 202);
  assert.equal(product.sale_price, 57);
});

test('a picture uploaded for a category shows as its thumbnail and can be removed', async () => {
  const picture = await serverCall('GET', '/storage/catalog/categories/1/phones.png');
  assert.equal(picture.status, 200);
  await openSection('catalog', `!!document.querySelector('[data-image-upload="categories:4"]')`);
  // The file chooser picks this file.
  await app.execute(
    `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     const file = new File([bytes], 'cards.png', { type: 'image/png' });
     HTMLInputElement.prototype.click = function pick() {
       if (this.type !== 'file') return;
       Object.defineProperty(this, 'files', { value: [file] });
       this.dispatchEvent(new Event('change'));
     };
     document.querySelector('[data-image-upload="categories:4"]').click();`,
    [picture.bytes.toString('base64')],
  );
  const thumb = `document.querySelector('[data-image-remove="categories:4"]')?.closest('td').querySelector('img.catalog-thumb')`;
  await app.waitFor(`(${topNotice}) === 'تم رفع الصورة.' && !!${thumb}`, 20000);
  await app.waitFor(`${thumb}.complete && ${thumb}.naturalWidth === 96`, 20000);
  const url = await app.execute(`return ${thumb}.src;`);
  assert.match(url, new RegExp(`^https://localhost:${PORT}/storage/catalog/categories/4/\\d+-cards\\.png$`));

  await app.execute(`window.confirm = () => true; document.querySelector('[data-image-remove="categories:4"]').click();`);
  await app.waitFor(`(${topNotice}) === 'تم حذف الصورة.'`, 20000);
  assert.equal(await app.execute(`return document.querySelector('[data-image-upload="categories:4"]').textContent;`), 'إضافة صورة');
  assert.equal(await app.execute(`return document.querySelector('[data-image-upload="categories:4"]').closest('td').querySelector('.catalog-thumb.is-empty').textContent;`), '+');
  assert.equal((await serverCall('GET', new URL(url).pathname)).status, 404);
});

test('with the server cut off the lists come from the cache and a new supplier waits for the sync button', async () => {
  await closeRelay();
  try {
    await openSection('catalog', `!!document.querySelector('.workspace-content tbody tr')`);
    assert.equal((await tableCells(0)).length, 5);
    assert.equal(await app.execute(`return document.querySelector('.connection-badge').classList.contains('offline');`), true);

    await openSection('suppliers', `!!document.querySelector('[data-supplier-form]')`);
    assert.equal((await tableCells()).length, 5);
    const kept = await submitForm('[data-supplier-form]', { name: 'مؤسسة الفرات للجوالات', phone: '0933111222', address: 'دير الزور' },
      `document.querySelector('.workspace-content > .notice-info[role="status"]')?.textContent`);
    assert.match(kept, /^انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة\. المرجع: [0-9a-f-]{36}\./);
    const queued = (await app.invoke('get_local_api_operations', {})).value;
    assert.deepEqual(queued.map((op) => [op.method, op.path, op.status]), [['POST', '/api/v1/suppliers', 'pending']]);
  } finally {
    await openRelay();
  }

  await openSection('sync', `!!document.querySelector('.sync-summary')`);
  await app.execute(`document.querySelector('[data-sync]').click();`);
  const line = await app.waitFor(`document.querySelector('[data-sync-message]')?.textContent`, 30000);
  assert.equal(line, 'اكتملت المزامنة: 1 عملية نظام و0 فاتورة مرسلة؛ 0 معلّقة و0 تحتاج مراجعة.');
  const suppliers = (await serverCall('GET', '/api/v1/suppliers?per_page=100')).json.data;
  assert.deepEqual(suppliers.filter((s) => s.name === 'مؤسسة الفرات للجوالات').map((s) => s.phone), ['0933111222']);

  await openSection('suppliers', `document.querySelectorAll('.workspace-content tbody tr').length === 6`);
});
