import { cleanPage, commandCalls, invoke, key, localOperations, localSales, resetPage, root, serveCommands, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { syncPos } from '../../ui/src/core/pos-sync.js';
import { formatMoney, isolateText as iso } from '../../ui/src/core/format.js';
import { renderInventory, renderPos } from '../../ui/src/screens/pos.js';
import { MAX_BACKUP_BYTES, renderBackups, renderSync } from '../../ui/src/screens/sync.js';

const ONLINE = { mode: 'online', message: '' };
const OFFLINE = { mode: 'offline', message: '' };
const NO_MORE = 'لا توجد كمية متاحة إضافية لهذا المنتج في آخر مزامنة.';
const UNKNOWN = 'لم نعثر على منتج بهذا الرمز. تحقق من الرمز أو أضف المنتج أولاً.';

const CATALOG = [
  { id: 7, name: 'شاحن <سريع>', sku: 'CH-25W', quantity: 2, sale_price: 85.5, category: 'شواحن' },
  { id: 8, name: 'غطاء', sku: 'ch-25w', quantity: 9, sale_price: 20, category: null },
  { id: 9, name: 'كابل', sku: null, quantity: 0, sale_price: 10, category: 'شواحن' },
  { id: 10, name: 'Glass Guard', sku: ' SP-Glass ', quantity: 5, category: 'أغطية' },
];
const SUMMARY = {
  products_updated: 4, pos_sync_available: true, pos_sales_sync_available: true, sales_synced: 1,
  pending_sales: 0, conflicted_sales: 0, operations_synced: 2, pending_operations: 1, conflicted_operations: 1,
};

const host = serveCommands;
const calls = commandCalls;
const $ = (selector) => root().querySelector(selector);
const $$ = (selector) => [...root().querySelectorAll(selector)];
const text = (selector) => $(selector)?.textContent.trim() ?? null;
const addButton = (id) => $(`[data-add-product="${id}"]`);
const cartRows = () => $$('.cart-row').map((row) => [row.querySelector('strong').textContent, row.querySelector('.quantity-control span').textContent]);

async function openPos(extra = {}, status = OFFLINE) {
  host({ get_pos_products: CATALOG, get_local_sales: [], ...extra });
  renderPos(status);
  await settle();
}

function typeCode(code) {
  $('[data-pos-barcode]').value = code;
  $('[data-pos-barcode-form]').requestSubmit();
}

function fill(form, values) {
  for (const [name, value] of Object.entries(values)) {
    const field = form.elements[name];
    field.value = value;
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }
}

beforeEach(() => resetPage(state));

afterEach(cleanPage);

describe('point-of-sale product grid by keys', () => {
  const cards = () => $$('[data-product-list] .product-card');
  const stops = () => $$('[data-product-list] [tabindex="0"]');
  const nameOf = (card) => card.querySelector('.product-name').textContent;
  const pressOn = (name, options) => key(document.activeElement, name, options);

  beforeEach(() => {
    document.dir = 'rtl';
  });

  afterEach(() => {
    document.dir = '';
    // The next test opens the screen from its heading, not from a card.
    root().querySelector('.topbar h1')?.focus();
  });

  test('takes keys as soon as its cards are drawn, before the device\'s sales come', async () => {
    host({ get_pos_products: CATALOG, get_local_sales: localSales([
      { id: 's1', status: 'pending', error: null, created_at: '2026-01-02T10:00:00Z', payload: { customer_name: 'منى' } },
    ]) });
    renderPos(OFFLINE);
    while (cards().length === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    expect($('.local-sales template[data-drawn-later]')).not.toBeNull();
    cards()[0].focus();
    pressOn('ArrowLeft');
    expect([nameOf(document.activeElement), stops()]).toEqual(['غطاء', [cards()[1]]]);
    await settle();
  });

  test('is one Tab stop: the arrows move it between the cards, right to left, and Enter or the space bar adds one', async () => {
    await openPos();
    expect(stops()).toEqual([cards()[0]]);
    // Neither the cards' buttons nor the grid's own are stops of their own.
    expect($$('[data-product-list] button').every((button) => button.tabIndex === -1)).toBe(true);
    cards()[0].focus();
    const steps = [['ArrowLeft', 'غطاء'], ['ArrowLeft', 'كابل'], ['ArrowRight', 'غطاء'], ['End', 'Glass Guard'], ['ArrowLeft', 'Glass Guard'], ['Home', 'شاحن <سريع>']];
    for (const [name, expected] of steps) {
      pressOn(name);
      expect([name, nameOf(document.activeElement)]).toEqual([name, expected]);
      expect(stops()).toEqual([document.activeElement]);
    }
    pressOn('Enter');
    pressOn(' ');
    expect(cartRows()).toEqual([['شاحن <سريع>', '2']]);
    // At its cap, and sold out: the warning, nothing added.
    pressOn('Enter');
    pressOn('End');
    pressOn('ArrowRight');
    expect(nameOf(document.activeElement)).toBe('كابل');
    $('[data-pos-barcode-feedback]').innerHTML = '';
    pressOn(' ');
    expect(text('[data-pos-barcode-feedback] .notice-warning')).toBe(NO_MORE);
    expect(cartRows()).toEqual([['شاحن <سريع>', '2']]);
  });

  test('past the last card drawn it draws more; a search gives the stop back to the first card', async () => {
    const catalog = Array.from({ length: 61 }, (_, index) => ({ id: index + 1, name: `منتج ${index + 1}`, sku: `P${index + 1}`, quantity: 3, sale_price: 1 }));
    await openPos({ get_pos_products: catalog });
    expect(cards()).toHaveLength(60);
    cards()[0].focus();
    pressOn('End');
    pressOn('ArrowLeft');
    expect(cards()).toHaveLength(61);
    expect(nameOf(document.activeElement)).toBe('منتج 61');
    expect(stops()).toEqual([document.activeElement]);
    $('[data-product-search]').value = 'منتج 6';
    $('[data-product-search]').dispatchEvent(new Event('input'));
    expect(stops().map(nameOf)).toEqual(['منتج 6']);
  });
});

describe('point-of-sale cart by keys', () => {
  const stops = () => $$('[data-cart-list] [tabindex="0"]');
  const named = (button) => `${button.hasAttribute('data-cart-decrease') ? '−' : '+'}${button.closest('.cart-row').querySelector('strong').textContent}`;

  beforeEach(() => {
    document.dir = 'rtl';
  });

  afterEach(() => {
    document.dir = '';
  });

  test('Tab passes «إضافة الرمز», whose key is Enter in the code field, and stops at the camera', async () => {
    await openPos();
    expect($('[data-pos-barcode-form] [type="submit"]').tabIndex).toBe(-1);
    expect($('[data-pos-camera-toggle]').tabIndex).toBe(0);
    $('[data-pos-barcode]').value = 'sp-glass';
    $('[data-pos-barcode]').form.requestSubmit();
    expect(cartRows()).toEqual([['Glass Guard', '1']]);
  });

  test('is one Tab stop: the arrows reach every "−" and "+", right to left and row to row, and the stop follows the redraws', async () => {
    await openPos();
    expect(stops()).toEqual([]);
    for (const id of [7, 8, 10]) addButton(id).click();
    expect(stops().map(named)).toEqual(['−شاحن <سريع>']);
    stops()[0].focus();
    // Where there is no button that way the focus stays.
    const steps = [
      ['ArrowLeft', '+شاحن <سريع>'], ['ArrowDown', '+غطاء'], ['ArrowLeft', '−Glass Guard'], ['ArrowRight', '+غطاء'],
      ['ArrowRight', '−غطاء'], ['ArrowUp', '−شاحن <سريع>'], ['ArrowUp', '−شاحن <سريع>'], ['ArrowRight', '−شاحن <سريع>'],
      ['End', '+Glass Guard'], ['ArrowLeft', '+Glass Guard'], ['ArrowDown', '+Glass Guard'], ['ArrowUp', '+غطاء'],
    ];
    const reached = new Set();
    for (const [name, expected] of steps) {
      key(document.activeElement, name);
      expect([name, named(document.activeElement)]).toEqual([name, expected]);
      expect(stops()).toEqual([document.activeElement]);
      reached.add(expected);
    }
    expect(reached.size).toBe($$('[data-cart-list] button').length);

    // A press redraws the cart: the pressed button keeps the focus and the stop.
    document.activeElement.click();
    expect(cartRows()).toEqual([['شاحن <سريع>', '1'], ['غطاء', '2'], ['Glass Guard', '1']]);
    expect(named(document.activeElement)).toBe('+غطاء');
    expect(stops()).toEqual([document.activeElement]);
    // Its row gone, the stop goes back to the first button.
    key(document.activeElement, 'End');
    expect(stops().map(named)).toEqual(['+Glass Guard']);
    $('[data-cart-decrease="10"]').click();
    expect(stops().map(named)).toEqual(['−شاحن <سريع>']);
  });
});

describe('point-of-sale cart', () => {
  test('a product can be added up to its synced quantity; "+" in the cart passes the cap', async () => {
    await openPos();
    expect(addButton(9).disabled).toBe(true);
    addButton(7).click();
    addButton(7).click();
    expect(cartRows()).toEqual([['شاحن <سريع>', '2']]);
    expect(addButton(7).disabled).toBe(true);
    // A search redraws the cards as the grid draws them; a click at the cap still only warns.
    $('[data-product-search]').value = 'شاحن';
    $('[data-product-search]').dispatchEvent(new Event('input'));
    expect(addButton(7).disabled).toBe(false);
    addButton(7).click();
    expect(text('[data-pos-barcode-feedback] .notice-warning')).toBe(NO_MORE);
    expect(cartRows()).toEqual([['شاحن <سريع>', '2']]);

    $('[data-cart-increase="7"]').click();
    expect(cartRows()).toEqual([['شاحن <سريع>', '3']]);
    expect(text('[data-cart-total]')).toBe(formatMoney(256.5));
    expect($('[data-save-sale]').disabled).toBe(false);
    for (let index = 0; index < 3; index += 1) $('[data-cart-decrease="7"]').click();
    expect(cartRows()).toEqual([]);
    expect(text('[data-cart-list]')).toBe('أضف منتجات للبدء.');
    expect($('[data-save-sale]').disabled).toBe(true);
    expect(addButton(7).disabled).toBe(false);
  });

  test('the search matches name and code in lower case, and shows the empty line on no match', async () => {
    await openPos();
    const search = $('[data-product-search]');
    const shown = (query) => {
      search.value = query;
      search.dispatchEvent(new Event('input'));
      return $$('[data-add-product]').map((button) => Number(button.dataset.addProduct));
    };
    expect(shown('  glass ')).toEqual([10]);
    expect(shown('ch-25W')).toEqual([7, 8]);
    expect(shown('لا شيء')).toEqual([]);
    expect(text('[data-product-list]')).toBe('لا توجد نتائج مطابقة.');
    expect(shown('')).toHaveLength(4);
  });

  test('an empty catalog shows both empty texts and makes the passed notice a warning', async () => {
    host({ get_pos_products: [], get_local_sales: [] });
    renderPos(OFFLINE, 'اكتملت المزامنة');
    await settle();
    expect($('.workspace-content > .notice').className).toBe('notice notice-warning');
    expect(text('.pos-catalog > .empty-state')).toBe('لا توجد منتجات محفوظة. اتصل بالخادم واضغط «مزامنة الآن» لتحميل المنتجات.');
    expect(text('[data-product-list]')).toBe('لا توجد نتائج مطابقة.');
  });
});

describe('code entry', () => {
  test.each([
    ['different case and spaces', '  ch-25w ', 7, 'أُضيف شاحن <سريع> إلى الفاتورة.'],
    ['a stored code with spaces', 'sp-glass', 10, 'أُضيف Glass Guard إلى الفاتورة.'],
  ])('%s: the first product with that code joins the cart', async (_, code, id, notice) => {
    await openPos();
    typeCode(code);
    expect(cartRows()[0][0]).toBe(CATALOG.find((product) => product.id === id).name);
    expect(text('[data-pos-barcode-feedback] .notice-info')).toBe(notice);
    expect($('[data-pos-barcode]').value).toBe('');
  });

  test('an unknown code keeps the field; a code at its cap warns', async () => {
    await openPos();
    typeCode('NOPE-1');
    expect(text('[data-pos-barcode-feedback] .notice-warning')).toBe(UNKNOWN);
    expect($('[data-pos-barcode]').value).toBe('NOPE-1');
    expect(cartRows()).toEqual([]);
    // Enter in the field adds without submitting the form a second time.
    const field = $('[data-pos-barcode]');
    for (let index = 0; index < 3; index += 1) {
      field.value = 'CH-25W';
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    }
    expect(cartRows()).toEqual([['شاحن <سريع>', '2']]);
    expect(text('[data-pos-barcode-feedback] .notice-warning')).toBe(NO_MORE);
    expect(field.value).toBe('CH-25W');
  });
});

describe('saving a sale', () => {
  const NOW = new Date('2026-03-04T05:06:07.089Z');

  test.each([
    ['full payment', { sale_type: 'full_payment', paid_amount: '50' }, { debt_due_date: null, paid_amount: 0 }],
    ['debt without a date', { sale_type: 'debt', paid_amount: '' }, { debt_due_date: '', paid_amount: 0 }],
    ['debt with date and amount', { sale_type: 'debt', debt_due_date: '2026-04-01', paid_amount: '12.5' }, { debt_due_date: '2026-04-01', paid_amount: 12.5 }],
  ])('%s: queues the exact sale, then syncs and redraws with the counts', async (_, fields, expected) => {
    vi.useFakeTimers({ toFake: ['Date'], now: NOW });
    await openPos({ queue_pos_sale: 'id-1', sync_pos: { ...SUMMARY, sales_synced: 3, pending_sales: 1, conflicted_sales: 2 } });
    addButton(10).click();
    addButton(7).click();
    addButton(10).click();
    const form = $('[data-sale-form]');
    fill(form, { customer_name: '  سارة  ', customer_phone: ' 0790 ', notes: '  بدون كيس ', ...fields });
    expect($('[data-due-date]').hidden).toBe(fields.sale_type !== 'debt');
    form.requestSubmit();
    await settle();

    const [{ sale }] = calls('queue_pos_sale');
    expect(JSON.stringify(sale)).toBe(JSON.stringify({
      customer_name: 'سارة',
      customer_phone: '0790',
      sale_type: fields.sale_type,
      debt_due_date: expected.debt_due_date,
      paid_amount: expected.paid_amount,
      invoiced_at: '2026-03-04T05:06:07.089Z',
      notes: '  بدون كيس ',
      items: [
        { product_id: 10, quantity: 2, unit_price: 0 },
        { product_id: 7, quantity: 1, unit_price: 85.5 },
      ],
    }));
    expect(calls('sync_pos')).toHaveLength(1);
    expect(text('.workspace-content > .notice')).toBe('حُفظت الفاتورة. تمت مزامنة 3 فاتورة؛ المعلّق 1، والتعارضات 2.');
    expect(cartRows()).toEqual([]);
  });

  test('a refused sale keeps cart and fields and shows the host text in the form', async () => {
    const refusals = ['حدد تاريخ استحقاق الدين.', 'الكمية المطلوبة تتجاوز المتاح محلياً (المتاح: 2). حدّث المخزون عند الاتصال.'];
    await openPos({ queue_pos_sale: () => Promise.reject(refusals.shift()) });
    addButton(7).click();
    const form = $('[data-sale-form]');
    fill(form, { customer_name: 'علي', customer_phone: '1', sale_type: 'debt' });
    form.requestSubmit();
    await settle();
    form.requestSubmit();
    await settle();
    expect($$('[data-sale-error]').map((notice) => [notice.className, notice.textContent])).toEqual([
      ['notice notice-error', 'الكمية المطلوبة تتجاوز المتاح محلياً (المتاح: 2). حدّث المخزون عند الاتصال.'],
    ]);
    expect(form.firstElementChild.matches('[data-sale-error]')).toBe(true);
    expect([$('[data-save-sale]').disabled, text('[data-save-sale]')]).toEqual([false, 'حفظ الفاتورة']);
    expect(cartRows()).toEqual([['شاحن <سريع>', '1']]);
    expect(form.elements.customer_name.value).toBe('علي');
    expect(calls('sync_pos')).toHaveLength(0);
  });

  test('while a sale is saving, cart changes keep the save button off and a second submit queues nothing', async () => {
    let finish;
    await openPos({ queue_pos_sale: () => new Promise((resolve) => { finish = resolve; }), sync_pos: () => Promise.reject('offline') });
    addButton(8).click();
    const form = $('[data-sale-form]');
    fill(form, { customer_name: 'علي', customer_phone: '1' });
    form.requestSubmit();
    await settle();
    $('[data-cart-increase="8"]').click();
    expect($('[data-save-sale]').disabled).toBe(true);
    form.requestSubmit();
    finish('id');
    await settle();
    expect(calls('queue_pos_sale')).toHaveLength(1);
    expect(text('.workspace-content > .notice')).toBe('حُفظت الفاتورة محلياً وستُرسل عند عودة الاتصال. offline');
  });
});

describe('the first drawing', () => {
  test('comes in three frames: the screen with its empty cart, then its cards, then the device\'s sales; none written again', async () => {
    // What the screen shows after each task that changed it.
    const states = [];
    const shown = () => ({
      cards: $$('[data-product-list] .product-card').length,
      stop: $('[data-product-list] .product-card')?.tabIndex ?? null,
      sold: $$('[data-add-product]').map((button) => button.disabled),
      sales: $$('.local-sales tbody tr').length,
      cart: text('[data-cart-list]'),
      total: text('[data-cart-total]'),
      sync: [$('[data-pos-sync-notice]').hidden, text('[data-pos-sync-notice]'), $('[data-sync]').disabled],
    });
    const watcher = new MutationObserver(() => {
      if ($('[data-pos-count]')) states.push(shown());
    });
    watcher.observe(root(), { subtree: true, childList: true, attributes: true, characterData: true });
    await openPos({ sync_pos: () => new Promise(() => {}), get_local_sales: localSales([
      { id: 's1', status: 'pending', error: null, created_at: '2026-01-02T10:00:00Z', payload: { customer_name: 'منى' } },
      { id: 's2', status: 'synced', error: null, created_at: '2026-01-01T10:00:00Z', payload: { customer_name: 'سعيد' } },
    ]) }, ONLINE);
    watcher.disconnect();
    const screen = {
      cart: 'أضف منتجات للبدء.',
      total: formatMoney(0),
      sync: [false, 'يتم تحديث المنتجات ومزامنة الفواتير في الخلفية؛ يمكنك متابعة العمل الآن.', true],
    };
    expect(states).toEqual([
      { ...screen, cards: 0, stop: null, sold: [], sales: 0 },
      { ...screen, cards: 4, stop: 0, sold: [false, false, true, false], sales: 0 },
      { ...screen, cards: 4, stop: 0, sold: [false, false, true, false], sales: 2 },
    ]);
  });
});

describe('background sync', () => {
  test('online: runs once and reports in its notice; offline: none', async () => {
    await openPos({ sync_pos: SUMMARY }, ONLINE);
    expect(calls('sync_pos')).toHaveLength(1);
    expect([$('[data-pos-sync-notice]').className, text('[data-pos-sync-notice]')]).toEqual([
      'notice notice-info', 'اكتملت المزامنة بالخلفية: 4 منتج، 1 فاتورة مرسلة، 0 معلّقة، 0 تحتاج مراجعة.',
    ]);
    expect($('[data-sync]').disabled).toBe(false);

    invoke.mockClear();
    await openPos({}, OFFLINE);
    expect(calls('sync_pos')).toHaveLength(0);
    expect($('[data-pos-sync-notice]').hidden).toBe(true);
  });

  test('a failure is a warning; one that ends after leaving the screen changes nothing', async () => {
    let fail;
    await openPos({ sync_pos: () => new Promise((_, reject) => { fail = reject; }) }, ONLINE);
    expect($('[data-sync]').disabled).toBe(true);
    fail('لا اتصال');
    await settle();
    expect([$('[data-pos-sync-notice]').className, text('[data-pos-sync-notice]')]).toEqual([
      'notice notice-warning', 'تعذّرت المزامنة بالخلفية، ويمكنك متابعة العمل بالبيانات المحفوظة محلياً: لا اتصال',
    ]);

    await openPos({ sync_pos: () => new Promise((_, reject) => { fail = reject; }) }, ONLINE);
    host({ get_local_sales: [], get_local_api_operations: [] });
    renderSync(ONLINE);
    await settle();
    fail('late');
    await settle();
    expect(text('.topbar h1')).toBe('المزامنة');
    expect(root().textContent).not.toContain('late');
  });
});

describe('the page goes offline when the server is out of reach', () => {
  const NO_SERVER = 'تعذّر الاتصال بالخادم لمزامنة المنتجات: انتهت المهلة';
  const badge = () => [$('.connection-badge').className, text('.connection-badge')];

  test.each([
    ['a sale kept locally', NO_SERVER, true],
    ['a sale whose sync the server refused', 'انتهت جلسة الدخول.', false],
  ])('%s', async (_, failure, offline) => {
    // The background sync at opening succeeds; the one after the sale fails.
    let syncs = 0;
    await openPos({ queue_pos_sale: 'id-1', sync_pos: () => (syncs++ === 0 ? { ...SUMMARY, products_updated: 0 } : Promise.reject(failure)) }, ONLINE);
    expect(state.forcedOffline).toBe(false);
    addButton(7).click();
    const form = $('[data-sale-form]');
    fill(form, { customer_name: 'سارة', customer_phone: '0790' });
    form.requestSubmit();
    await settle();
    expect(text('.workspace-content > .notice')).toBe(`حُفظت الفاتورة محلياً وستُرسل عند عودة الاتصال. ${failure}`);
    expect(state.forcedOffline).toBe(offline);
    expect(badge()).toEqual(offline ? ['connection-badge offline', 'وضع عدم الاتصال'] : ['connection-badge online', 'متصل وآمن']);
  });

  test('a background sync that finds no server', async () => {
    await openPos({ sync_pos: () => Promise.reject(NO_SERVER) }, ONLINE);
    await settle();
    expect(state.forcedOffline).toBe(true);
    expect(badge()).toEqual(['connection-badge offline', 'وضع عدم الاتصال']);
  });

  test('after the connection returns, each sync of the point of sale that reaches the server turns it online', async () => {
    const OFF = ['connection-badge offline', 'وضع عدم الاتصال'];
    const ON = ['connection-badge online', 'متصل وآمن'];
    let answer = () => Promise.reject(NO_SERVER);
    await openPos({ queue_pos_sale: 'id-1', sync_pos: () => answer() }, ONLINE);
    expect(badge()).toEqual(OFF);

    // The sync after a sale.
    answer = () => SUMMARY;
    addButton(7).click();
    const form = $('[data-sale-form]');
    fill(form, { customer_name: 'سارة', customer_phone: '0790' });
    form.requestSubmit();
    await settle();
    expect([state.forcedOffline, badge()]).toEqual([false, ON]);

    // The sync button finds no server; the background sync of the next opening is answered,
    // a refusal of the catalog included.
    answer = () => Promise.reject(NO_SERVER);
    $('[data-sync]').click();
    await settle();
    expect(badge()).toEqual(OFF);
    answer = () => ({ ...SUMMARY, pos_sync_available: false, pos_sales_sync_available: false });
    renderPos(ONLINE);
    await settle();
    expect([state.forcedOffline, badge()]).toEqual([false, ON]);
  });
});

describe('the catalog the background sync loaded', () => {
  test('is in the grid, the count and the code look-up at once; cart and fields stay', async () => {
    let finish;
    let catalog = [CATALOG[0]];
    host({ get_pos_products: () => catalog, get_local_sales: [], sync_pos: () => new Promise((resolve) => { finish = resolve; }) });
    renderPos(ONLINE);
    await settle();
    addButton(7).click();
    $('[data-sale-form]').elements.customer_name.value = 'سارة';
    expect(text('[data-pos-count]')).toBe('1');
    typeCode('sp-glass');
    expect(text('[data-pos-barcode-feedback]')).toBe(UNKNOWN);

    catalog = CATALOG;
    finish({ ...SUMMARY, catalog_changed: true });
    await settle();
    expect(text('[data-pos-count]')).toBe('4');
    expect($('[data-pos-empty-catalog]').hidden).toBe(true);
    expect($$('[data-add-product]').map((button) => Number(button.dataset.addProduct))).toEqual([7, 8, 9, 10]);
    typeCode('sp-glass');
    expect(cartRows()).toEqual([['شاحن <سريع>', '1'], ['Glass Guard', '1']]);
    expect($('[data-sale-form]').elements.customer_name.value).toBe('سارة');
    expect(calls('get_pos_products')).toHaveLength(2);
  });

  test('a fresh profile: the empty notice gives way to the products', async () => {
    let catalog = [];
    host({ get_pos_products: () => catalog, get_local_sales: [], sync_pos: () => {
      catalog = CATALOG;
      return { ...SUMMARY, catalog_changed: true };
    } });
    renderPos(ONLINE);
    await settle();
    expect($('[data-pos-empty-catalog]').hidden).toBe(true);
    expect($$('[data-add-product]')).toHaveLength(4);
  });

  test('a sync that left the catalog as it was reads nothing again and keeps the cards', async () => {
    await openPos({ sync_pos: { ...SUMMARY, catalog_changed: false } }, ONLINE);
    expect(calls('sync_pos')).toHaveLength(1);
    expect(calls('get_pos_products')).toHaveLength(1);
    expect(text('[data-pos-sync-notice]')).toBe('اكتملت المزامنة بالخلفية: 4 منتج، 1 فاتورة مرسلة، 0 معلّقة، 0 تحتاج مراجعة.');
  });

  test('a sync of another screen that changed the catalog while this one read it: read again', async () => {
    let loaded;
    let catalog = [CATALOG[0]];
    let syncs = 0;
    host({
      get_pos_products: () => (loaded ? catalog : new Promise((resolve) => { loaded = () => resolve(catalog); })),
      get_local_sales: [],
      sync_pos: () => ({ ...SUMMARY, catalog_changed: syncs++ === 0 }),
    });
    renderPos(ONLINE);
    await settle();
    // The other run ends while the screen's read is on its way, with the old catalog.
    await syncPos();
    loaded();
    catalog = CATALOG;
    await settle();
    expect(calls('sync_pos')).toHaveLength(2);
    expect(calls('get_pos_products')).toHaveLength(2);
    expect(text('[data-pos-count]')).toBe('4');
  });
});

describe('a catalog of 10,000 products', () => {
  const BIG = Array.from({ length: 10000 }, (_, index) => ({
    id: index + 1, name: `منتج ${index + 1}`, sku: `SKU-${String(index + 1).padStart(5, '0')}`, quantity: 3, sale_price: 1, category: 'عام',
  }));

  test('draws a first screenful, more on demand, and finds any code and name', async () => {
    await openPos({ get_pos_products: BIG });
    const cards = () => $$('[data-product-list] .product-card').length;
    expect(cards()).toBe(60);
    expect(text('[data-grid-more]')).toBe('عرض المزيد (9940 منتج آخر)');
    $('[data-grid-more]').click();
    expect(cards()).toBe(120);
    typeCode('sku-09999');
    expect(cartRows()).toEqual([['منتج 9999', '1']]);
    const search = $('[data-product-search]');
    search.value = 'منتج 9998';
    search.dispatchEvent(new Event('input'));
    expect($$('[data-add-product]').map((button) => Number(button.dataset.addProduct))).toEqual([9998]);
    expect($('[data-grid-more]')).toBeNull();
  });

  test('read again after a sync: the page stays free, codes meanwhile reach the cart, the shown cards stay in place', async () => {
    const changed = BIG.map((product) => (product.id === 2 ? { ...product, quantity: 0 } : product));
    changed.push({ id: 10001, name: 'منتج جديد', sku: 'NEW-1', quantity: 1, sale_price: 1, category: 'عام' });
    let finish;
    let catalog = BIG;
    host({ get_pos_products: () => catalog, get_local_sales: [], sync_pos: () => new Promise((resolve) => { finish = resolve; }) });
    renderPos(ONLINE);
    await settle();
    $('[data-grid-more]').click();
    const first = $('[data-product-list] .product-card');
    // Every look at the clock finds 5 ms gone: each slice of the work is short.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    catalog = changed;
    finish({ ...SUMMARY, catalog_changed: true });
    await settle(3);
    expect(text('[data-pos-count]')).toBe('10000');
    typeCode('sku-00003');
    expect(cartRows()).toEqual([['منتج 3', '1']]);
    await settle(200);
    expect(text('[data-pos-count]')).toBe('10001');
    typeCode('new-1');
    expect(cartRows()).toEqual([['منتج 3', '1'], ['منتج جديد', '1']]);
    const cards = $$('[data-product-list] .product-card');
    expect(cards).toHaveLength(120);
    expect(cards[0]).toBe(first);
    expect(cards[1].textContent).toContain(`المتاح ${iso('0')}`);
    expect(addButton(2).disabled).toBe(true);
    expect(text('[data-grid-more]')).toBe('عرض المزيد (9881 منتج آخر)');
  });
});

describe('local sales table', () => {
  test('shows each sale with its badge; a conflict shows the server text and a discard button, unless another account made it', async () => {
    await openPos({
      get_local_sales: localSales([
        { id: 'abcdef12-3456', status: 'conflict', error: 'الكمية غير متوفرة', created_at: '2026-01-02T10:00:00Z', payload: { customer_name: '<b>منى</b>' } },
        { id: '12345678-9999', status: 'pending', error: null, created_at: '2026-01-01T10:00:00Z', payload: { customer_name: 'سعيد' } },
        { id: 'fedcba98-7777', status: 'conflict', error: 'مرفوضة', other_account: true, created_at: '2026-01-01T09:00:00Z', payload: { customer_name: 'هدى' } },
      ]),
    });
    const rows = $$('.local-sales tbody tr').map((row) => [...row.cells].map((cell) => cell.textContent.trim()));
    expect(rows.map((cells) => [cells[0], cells[2], cells[3]])).toEqual([
      ['<b>منى</b>', 'يحتاج مراجعة', 'الكمية غير متوفرة حذف محلياً'],
      ['سعيد', 'بانتظار الاتصال', '12345678'],
      ['هدى', 'يحتاج مراجعة', 'مرفوضة ينتظر تسجيل دخول الحساب الذي أنشأه؛ لا يُرسل ولا يُحذف بحساب آخر.'],
    ]);
    expect($$('[data-discard-sale]').map((button) => button.dataset.discardSale)).toEqual(['abcdef12-3456']);
  });

  test.each([
    ['pos', renderPos, 'تم حذف الفاتورة المتعارضة بعد تأكيدك.'],
    ['sync', renderSync, null],
  ])('a confirmed discard of a sale on %s reads that screen again', async (_, render, notice) => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const conflict = { id: 'abcdef12-3456', status: 'conflict', error: 'مرفوضة', created_at: '2026-01-02T10:00:00Z', payload: { customer_name: 'منى' } };
    host({ get_pos_products: CATALOG, get_local_sales: localSales([conflict]), get_local_api_operations: localOperations([]), discard_conflicted_sale: null });
    render(OFFLINE);
    await settle();
    const notices = () => $$('.notice').map((shown) => shown.textContent.trim());
    const before = notices();
    $('[data-discard-sale]').click();
    await settle();
    expect(calls('discard_conflicted_sale')).toEqual([{ saleId: 'abcdef12-3456' }]);
    expect(calls('get_local_sales')).toHaveLength(2);
    expect(notices()).toEqual(notice ? [notice, ...before] : before);
  });

  test('a failed load shows only the error', async () => {
    host({ get_pos_products: () => Promise.reject('تعذّرت قراءة المنتجات المحفوظة محلياً: disk'), get_local_sales: [] });
    renderPos(ONLINE);
    await settle();
    expect($$('.workspace-content > *').map((element) => [element.className, element.getAttribute('role'), element.textContent])).toEqual([
      ['notice notice-error', 'alert', 'تعذّرت قراءة المنتجات المحفوظة محلياً: disk'],
    ]);
    expect(calls('sync_pos')).toHaveLength(0);
  });
});

describe('inventory', () => {
  test('falls back to the local catalog with every row normal, and the notice with the failure', async () => {
    host({ api_request: () => Promise.reject('تعذّر الاتصال بالخادم'), get_pos_products: CATALOG.slice(0, 2) });
    renderInventory(ONLINE);
    await settle();
    expect(text('.workspace-content > .notice')).toBe('تعذر تحديث المخزون من الخادم؛ هذه آخر نسخة محلية. تعذّر الاتصال بالخادم');
    const rows = $$('.local-sales tbody tr').map((row) => [...row.cells].map((cell) => cell.textContent));
    expect(rows).toEqual([
      ['شاحن <سريع>', 'شواحن', 'CH-25W', '2', 'طبيعي'],
      ['غطاء', '—', 'ch-25w', '9', 'طبيعي'],
    ]);
  });

  test.each([
    ['an answer', { message: 'تمت الزيادة.', product: { name: 'غطاء', quantity: 10 } }, `${iso('تمت الزيادة.')} ${iso('غطاء')} · الكمية: ${iso('10')}.`],
    ['an answer without message or product', {}, `${iso('تم تحديث المخزون.')} ${iso('')} · الكمية: ${iso('')}.`],
    ['a change kept offline', 'انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة. المرجع: 0b9f6c1e-4a57-4c1b-9d2e-1f0a7b3c5d88. (Could not connect to server)', 'تم حفظ زيادة وحدة للمنتج CS-1 محلياً، وستُرسل عند المزامنة. راجع صفحة المزامنة للتأكد من قبولها.'],
  ])('a scan with %s redraws with its notice', async (_, scanAnswer, notice) => {
    host({
      api_request: ({ method }) => {
        if (method === 'GET') return { data: [] };
        return typeof scanAnswer === 'string' ? Promise.reject(scanAnswer) : scanAnswer;
      },
    });
    renderInventory(ONLINE);
    await settle();
    $('[data-inventory-barcode]').value = '  CS-1 ';
    $('[data-inventory-scan-form]').requestSubmit();
    await settle();
    expect(invoke).toHaveBeenCalledWith('api_request', { method: 'POST', path: '/api/v1/inventory/scan-increment', body: { barcode: 'CS-1' } });
    expect(text('.workspace-content > .notice')).toBe(notice);
  });

  test('a refused scan shows the error in the scan area and enables the button again', async () => {
    host({ api_request: ({ method }) => (method === 'GET' ? { data: [] } : Promise.reject('لا يوجد منتج بهذا الرمز.')) });
    renderInventory(ONLINE);
    await settle();
    $('[data-inventory-barcode]').value = 'X';
    $('[data-inventory-scan-form]').requestSubmit();
    await settle();
    expect([$('[data-inventory-scan-feedback] .notice').className, text('[data-inventory-scan-feedback]')]).toEqual([
      'notice notice-error', 'لا يوجد منتج بهذا الرمز.',
    ]);
    expect($('[data-inventory-scan-form] button[type="submit"]').disabled).toBe(false);
  });
});

describe('sync screen', () => {
  const sales = [
    { id: 's1', status: 'conflict', error: 'رفض', created_at: '2026-01-02T10:00:00Z', payload: { customer_name: 'منى' } },
    { id: 's2', status: 'synced', error: null, created_at: '2026-01-01T10:00:00Z', payload: { customer_name: 'سعيد' } },
  ];
  const operations = [
    { id: 'op-1', method: 'POST', path: '/api/v1/inventory/scan-increment', status: 'pending', error: null, created_at: '2026-01-03T10:00:00Z' },
    { id: 'op-2', method: 'PUT', path: '/api/v1/products/4', status: 'conflict', error: 'الحقل مطلوب', created_at: '2026-01-02T10:00:00Z' },
  ];
  const cells = (section) => $$(`.local-sales:nth-of-type(${section}) tbody tr`).map((row) => [...row.cells].map((cell) => cell.textContent.trim()));

  test('counts both queues and shows each row with its details', async () => {
    host({ get_local_sales: localSales(sales), get_local_api_operations: localOperations(operations) });
    renderSync(ONLINE);
    await settle();
    expect($$('.sync-summary strong').map((value) => value.textContent)).toEqual(['1', '2', '1']);
    const tables = $$('.local-sales');
    const rows = (table) => [...table.querySelectorAll('tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent.trim()));
    expect(rows(tables[0]).map((row) => [row[0], row[1], row[3], row[4]])).toEqual([
      ['POST', '/api/v1/inventory/scan-increment', 'بانتظار الاتصال', 'op-1'],
      ['PUT', '/api/v1/products/4', 'يحتاج مراجعة', 'الحقل مطلوب حذف محلياً'],
    ]);
    expect(rows(tables[1]).map((row) => [row[0], row[2], row[3]])).toEqual([
      ['منى', 'يحتاج مراجعة', 'رفض حذف محلياً'],
      ['سعيد', 'تمت المزامنة', 's2'],
    ]);
  });

  test.each([
    [true, true, 'اكتملت المزامنة: 2 عملية نظام و1 فاتورة مرسلة؛ 1 معلّقة و1 تحتاج مراجعة.'],
    [true, false, 'اكتملت المزامنة: 2 عملية نظام و1 فاتورة مرسلة؛ 1 معلّقة و1 تحتاج مراجعة. لا تتوفر صلاحية كافية لمزامنة فواتير نقطة البيع.'],
  ])('sync with catalog %s and sales %s: reads the lists again, ends offline, writes the summary', async (catalog, salesFlag, line) => {
    state.forcedOffline = true;
    host({ get_local_sales: [], get_local_api_operations: [], sync_pos: { ...SUMMARY, pos_sync_available: catalog, pos_sales_sync_available: salesFlag } });
    renderSync(ONLINE);
    await settle();
    $('[data-sync]').click();
    await settle();
    expect(state.forcedOffline).toBe(false);
    expect(calls('get_local_sales')).toHaveLength(2);
    expect(text('[data-sync-message]')).toBe(line);
  });

  test('a failed sync or discard shows the host text in place', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    host({
      get_local_sales: [],
      get_local_api_operations: localOperations(operations),
      sync_pos: () => Promise.reject('تعذّر الاتصال بالخادم لمزامنة المنتجات: refused'),
      discard_conflicted_api_operation: () => Promise.reject('لم يتم العثور على عملية متعارضة قابلة للحذف.'),
    });
    renderSync(ONLINE);
    await settle();
    $('[data-sync]').click();
    await settle();
    expect([$('[data-sync-message] .notice').className, text('[data-sync-message]')]).toEqual([
      'notice notice-error', 'تعذّر الاتصال بالخادم لمزامنة المنتجات: refused',
    ]);
    expect(state.forcedOffline).toBe(true);
    expect($('[data-sync]').disabled).toBe(false);
    $('[data-discard-operation]').click();
    await settle();
    expect(calls('discard_conflicted_api_operation')).toEqual([{ operationId: 'op-2' }]);
    expect($('[data-discard-operation]').nextElementSibling.textContent).toBe(' لم يتم العثور على عملية متعارضة قابلة للحذف.');
    expect($('[data-discard-operation]').disabled).toBe(false);
  });
});

describe('backups screen', () => {
  const LIST = {
    auto_backup: true,
    data: [
      { id: 12, created_at: '2026-01-31T22:00:00Z', restored_at: null, type: 'safety', type_label: 'احتياطية', summary: ['128 منتجاً', '342 فاتورة'], total_records: 470, size_bytes: 2097152, file_name: 'a.quorvel-backup' },
      { id: 5, created_at: '2026-01-15T09:30:00Z', restored_at: '2026-01-20T10:00:00Z', type: 'manual', type_label: 'يدوية', summary: [], total_records: 120, size_bytes: 600, file_name: 'b.quorvel-backup' },
    ],
  };
  const localWork = {
    get_local_sales: localSales([{ status: 'pending' }, { status: 'pending' }, { status: 'conflict' }]),
    get_local_api_operations: localOperations([{ status: 'pending' }, { status: 'synced' }]),
  };

  async function openBackups(extra = {}) {
    host({ backup_action: ({ action }) => (action === 'list' ? LIST : { message: 'ok' }), ...localWork, ...extra });
    renderBackups(ONLINE);
    await settle();
  }

  test('lists the backups with counters and the unsynced-work warning', async () => {
    await openBackups();
    expect(calls('backup_action')[0]).toEqual({ action: 'list', backupId: null, password: null });
    expect($$('.sync-summary span').map((caption) => caption.textContent)).toEqual(['نسخة محفوظة', 'آخر نسخة', 'النسخ التلقائي اليومي (يُدار من لوحة الويب)']);
    expect(text('.sync-summary-card:nth-child(3) strong')).toBe('مفعّل');
    expect(text('.notice-warning')).toBe('على هذا الجهاز 3 عملية لم تُزامن بعد. زامنها من قسم المزامنة قبل الاستعادة حتى لا تُطبَّق فوق البيانات المستعادة.');
    const rows = $$('tbody tr').map((row) => [row.cells[1].querySelector('.sale-badge').className, row.cells[2].textContent]);
    expect(rows).toEqual([['sale-badge conflict', '128 منتجاً · 342 فاتورة'], ['sale-badge synced', '120 سجل']]);
    expect($$('tbody tr')[1].cells[0].textContent).toContain('استُعيدت ');
  });

  test('every action sends the record id as a number', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    await openBackups({ download_backup: '/home/u/Downloads/b (1).quorvel-backup' });
    $('[data-delete-backup="12"]').click();
    await settle();
    expect(calls('backup_action')).toContainEqual({ action: 'delete', backupId: 12, password: null });
    expect(text('.workspace-content > .notice')).toBe('تم حذف النسخة.');
    $('[data-download-backup="5"]').click();
    await settle();
    expect(calls('download_backup')).toEqual([{ backupId: 5, fileName: 'b.quorvel-backup' }]);
    expect(text('.workspace-content > .notice')).toBe('تم حفظ النسخة في: /home/u/Downloads/b (1).quorvel-backup');
  });

  test('the restore dialog warns about unsynced work, sends the password and keeps errors inside', async () => {
    const answers = [() => Promise.reject('كلمة المرور غير صحيحة.'), () => ({ message: 'تمت استعادة النسخة بنجاح.' })];
    await openBackups({ sync_pos: () => Promise.reject('offline') });
    host({
      backup_action: ({ action }) => (action === 'restore' ? answers.shift()() : LIST),
      sync_pos: () => Promise.reject('offline'),
      ...localWork,
    });
    $('[data-restore-backup="5"]').click();
    const dialog = document.querySelector('dialog[id^="restore-"]');
    expect(text('dialog .notice-error')).toBe('لديك 3 عملية غير مزامنة على هذا الجهاز؛ ستُرسل بعد الاستعادة فوق البيانات المستعادة.');
    expect(document.activeElement).toBe(dialog.querySelector('[name="password"]'));
    const form = dialog.querySelector('form');
    form.elements.password.value = 'bad';
    form.elements.confirm.checked = true;
    form.requestSubmit();
    await settle();
    expect(dialog.querySelector('[data-restore-error]').textContent).toBe('كلمة المرور غير صحيحة.');
    expect(dialog.isConnected).toBe(true);
    form.elements.password.value = 'Sample#2026';
    form.requestSubmit();
    await settle();
    expect(calls('backup_action').filter((args) => args.action === 'restore')).toEqual([
      { action: 'restore', backupId: 5, password: 'bad' },
      { action: 'restore', backupId: 5, password: 'Sample#2026' },
    ]);
    expect(dialog.isConnected).toBe(false);
    expect(calls('sync_pos')).toHaveLength(1);
    expect(text('.workspace-content > .notice')).toBe('تمت استعادة النسخة بنجاح.');
  });

  test('a restore that fails after its dialog was closed shows the failure on the screen', async () => {
    let refuse;
    await openBackups({ sync_pos: () => Promise.reject('offline') });
    host({
      backup_action: ({ action }) => (action === 'restore' ? new Promise((_, reject) => { refuse = reject; }) : LIST),
      sync_pos: () => Promise.reject('offline'),
      ...localWork,
    });
    $('[data-restore-backup="5"]').click();
    const dialog = document.querySelector('dialog[id^="restore-"]');
    const form = dialog.querySelector('form');
    form.elements.password.value = 'Sample#2026';
    form.elements.confirm.checked = true;
    form.requestSubmit();
    await settle();
    dialog.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settle();
    expect(dialog.isConnected).toBe(false);
    refuse('انتهت مهلة الاستعادة.');
    await settle();
    expect([$('.workspace-content > .notice').className, text('.workspace-content > .notice')]).toEqual([
      'notice notice-error', 'انتهت مهلة الاستعادة.',
    ]);
  });

  test('a file over 200 MiB is refused unread; one at the bound is read and sent', async () => {
    await openBackups({ upload_backup: null });
    const choose = (size) => {
      const file = new File(['QUORVEL'], 'mine.quorvel-backup');
      Object.defineProperty(file, 'size', { value: size });
      const input = $('[data-upload-backup]');
      Object.defineProperty(input, 'files', { value: [file], configurable: true });
      input.dispatchEvent(new Event('change'));
    };
    choose(MAX_BACKUP_BYTES + 1);
    await settle();
    expect([$('.workspace-content > .notice').className, text('.workspace-content > .notice')]).toEqual([
      'notice notice-error', 'حجم الملف أكبر من 200 ميغابايت.',
    ]);
    expect(calls('upload_backup')).toHaveLength(0);
    choose(MAX_BACKUP_BYTES);
    await settle(10);
    expect(calls('upload_backup')).toEqual([{ fileName: 'mine.quorvel-backup', contentBase64: btoa('QUORVEL') }]);
    expect(text('.workspace-content > .notice')).toBe('تم التحقق من الملف وإضافته إلى القائمة. اضغط «استعادة» بجانبه عندما تكون جاهزاً.');
  });

  test.each([
    ['the owner-only text is information without retry', 'النسخ الاحتياطي متاح لمالك المتجر فقط.', 'notice notice-info', false],
    ['any other failure is an error with a retry button', 'تعذّر الاتصال بالخادم', 'notice notice-error', true],
  ])('%s', async (_, failure, className, retry) => {
    host({ backup_action: () => Promise.reject(failure), ...localWork });
    renderBackups(ONLINE);
    await settle();
    expect([$('.workspace-content > .notice').className, $('.workspace-content > .notice').getAttribute('role'), text('.workspace-content > .notice')]).toEqual([className, 'alert', failure]);
    expect(Boolean($('[data-retry-backups]'))).toBe(retry);
    expect($('.backup-intro')).toBeNull();
  });
});
