import { cleanPage, invoke, key, resetPage, root, sentBodies, serveApi, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { formatMoney } from '../../ui/src/core/format.js';
import { openRepairDetail, renderRepairs, repairCreateBody, repairPartBody, repairStatusLabel } from '../../ui/src/screens/repairs.js';

// The machine is shared by many builds: jsdom renders can take seconds.
vi.setConfig({ testTimeout: 20_000 });

const ONLINE = { mode: 'online', message: '' };
const LIST = '/api/v1/repairs?per_page=50';
const CATEGORIES = '/api/v1/desktop/repair-categories';
const PRODUCTS = '/api/v1/products?available_only=1&per_page=100';

const REPAIRS = [
  { id: 11, repair_number: 'R-11', customer_name: 'رنا <b>', customer_phone: '0933', status: 'waiting_parts', category: 'شاشات', created_at: '2026-05-01T08:00:00Z' },
  { id: 12, repair_number: 'R-12', customer_name: 'عمر', customer_phone: '0944', status: 'odd_state', category: null, created_at: null },
];
const CATEGORY_ROWS = [{ id: 1, name: 'شاشات', description: '' }, { id: 2, name: 'بطاريات', description: 'x' }];
const DETAIL = {
  repair_number: 'R-11', customer_name: 'رنا', customer_phone: '0933', device_type: 'نوفا X5', status: 'in_progress',
  issue_description: 'شاشة', notes: '', repair_category_id: 9, estimated_price: null, parts_total: 635, grand_total: 635,
  parts: [
    { id: 5, name: 'شاشة أصلية', from_inventory: false, quantity: 1, unit_price: 620, line_total: 620 },
    { id: 6, name: 'واقي', from_inventory: true, quantity: 1, unit_price: 15, line_total: 15 },
  ],
  status_updates: [{ status: 'in_progress', details: 'بدأ', user_name: 'صاحب المحل', created_at: '2026-05-01T09:00:00Z' }],
};
const STOCK = [{ id: 303, name: 'واقي شاشة', quantity: 80, sale_price: 15 }, { id: 201, name: 'شاحن', quantity: 4, sale_price: 85.5 }];

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const baseRoutes = () => ({
  [`GET ${LIST}`]: { data: REPAIRS },
  [`GET ${CATEGORIES}`]: { data: CATEGORY_ROWS },
  'GET /api/v1/repairs/11': DETAIL,
  [`GET ${PRODUCTS}`]: { data: STOCK },
});

function fill(form, values) {
  for (const [name, value] of Object.entries(values)) {
    form.elements[name].value = value;
    form.elements[name].dispatchEvent(new Event('change', { bubbles: true }));
  }
}

function choose(select, value) {
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

// The screen over the base routes and `extra`; a test may change `routes` afterwards.
let routes;
async function openScreen(extra = {}) {
  routes = { ...baseRoutes(), ...extra };
  serveApi(routes);
  await renderRepairs(ONLINE);
  await settle();
}

beforeEach(() => resetPage(state));

afterEach(cleanPage);

describe('request bodies', () => {
  test.each([
    ['from stock: no name, no cost; the price only when typed', { product_id: '303', name: 'x', quantity: '2', unit_price: '', unit_cost: '4' }, { quantity: 2, product_id: 303 }],
    ['from stock with a price', { product_id: '303', name: '', quantity: '', unit_price: '12.5', unit_cost: '' }, { quantity: 1, product_id: 303, unit_price: 12.5 }],
    ['typed in: trimmed name, no price when empty, cost 0', { product_id: '', name: '  شاشة ليرا  ', quantity: '', unit_price: '', unit_cost: '' }, { quantity: 1, name: 'شاشة ليرا', unit_cost: 0 }],
    ['typed in with price and cost', { product_id: '', name: '', quantity: '3', unit_price: '0', unit_cost: '40' }, { quantity: 3, name: '', unit_cost: 40, unit_price: 0 }],
  ])('part %s', (_, values, body) => {
    expect(repairPartBody(values)).toStrictEqual(body);
  });

  test('registration: nulls for no category, price and duration; 0 is kept', () => {
    const empty = { repair_category_id: '', customer_name: 'a', customer_phone: 'b', device_type: 'c', issue_description: '', estimated_price: '', estimated_days: '', notes: '' };
    expect(repairCreateBody(empty)).toMatchObject({ repair_category_id: null, estimated_price: null, estimated_days: null });
    expect(repairCreateBody({ ...empty, repair_category_id: '2', estimated_price: '0', estimated_days: '0' })).toMatchObject({
      repair_category_id: 2, estimated_price: 0, estimated_days: 0,
    });
  });

  test('status labels: known, unknown kept, empty as a dash', () => {
    expect([repairStatusLabel('waiting_parts'), repairStatusLabel('odd'), repairStatusLabel(''), repairStatusLabel(undefined)]).toEqual([
      'بانتظار قطع', 'odd', '—', '—',
    ]);
  });
});

describe('repairs screen', () => {
  test('lists the orders with escaped texts and registers a repair through its dialog', async () => {
    await openScreen({ 'POST /api/v1/repairs': { message: 'ignored' } });
    const rows = $$('.repair-orders tbody tr').map((row) => [...row.cells].slice(0, 6).map((cell) => cell.textContent));
    expect(rows[0].slice(0, 5)).toEqual(['R-11', 'رنا <b>', '0933', 'بانتظار قطع', 'شاشات']);
    expect(rows[1]).toEqual(['R-12', 'عمر', '0944', 'odd_state', '—', '—']);
    expect(root().querySelector('.repair-orders b')).toBeNull();

    const form = $('form[data-repair-create]');
    expect(form.closest('dialog.create-dialog')).not.toBeNull();
    fill(form, { customer_name: 'هبة', customer_phone: '0947', device_type: 'ليرا', estimated_price: '0' });
    form.requestSubmit();
    await settle();
    expect(sentBodies('POST', '/api/v1/repairs')).toEqual([{
      repair_category_id: null, customer_name: 'هبة', customer_phone: '0947', device_type: 'ليرا',
      issue_description: '', estimated_price: 0, estimated_days: null, notes: '',
    }]);
    expect($('.workspace-content > .notice').textContent).toBe('تم تسجيل طلب الصيانة.');
  });

  test('a refused registration keeps the form with the error on top', async () => {
    await openScreen({ 'POST /api/v1/repairs': () => Promise.reject('اسم العميل مطلوب.') });
    const form = $('form[data-repair-create]');
    fill(form, { customer_name: 'x', customer_phone: 'y', device_type: 'z' });
    form.requestSubmit();
    await settle();
    expect(form.querySelector('.notice-error').textContent).toBe('اسم العميل مطلوب.');
    expect(form.querySelector('button[type="submit"]').disabled).toBe(false);
  });

  test('the status select: its empty choice does nothing; a status asks for a note and sends both', async () => {
    await openScreen({ 'POST /api/v1/repairs/11/status': { message: 'تم تحديث الحالة.' } });
    const select = $('[data-repair-status="11"]');
    choose(select, '');
    expect($('dialog.record-editor:not(.create-dialog)')).toBeNull();

    choose(select, 'completed');
    const editor = $('dialog.record-editor:not(.create-dialog)');
    expect(editor.querySelector('h2').textContent).toBe('تحديث طلب الصيانة');
    expect([select.value, select.disabled]).toEqual(['', false]);
    // Closing sends nothing.
    key(editor, 'Escape');
    expect(sentBodies('POST', '/api/v1/repairs/11/status')).toEqual([]);

    choose(select, 'completed');
    const form = $('dialog.record-editor:not(.create-dialog) form');
    form.elements.details.value = 'جاهز للتسليم';
    form.requestSubmit();
    await settle();
    expect(sentBodies('POST', '/api/v1/repairs/11/status')).toEqual([{ status: 'completed', details: 'جاهز للتسليم' }]);
    expect($('.workspace-content > .notice').textContent).toBe('تم تحديث الحالة.');
  });

  // The web view fires change on each arrow press of a closed list.
  test.each([
    ['Enter', (select) => key(select, 'Enter')],
    ['Space', (select) => key(select, ' ')],
    ['leaving the list', (select) => select.dispatchEvent(new FocusEvent('blur'))],
  ])('a status reached by arrows is chosen only on %s', async (_, settleOn) => {
    await openScreen({});
    const select = $('[data-repair-status="12"]');
    const editor = () => $('dialog.record-editor:not(.create-dialog)');
    for (const value of ['inspection', 'in_progress', 'waiting_parts', 'completed']) {
      key(select, 'ArrowDown');
      choose(select, value);
      expect(editor()).toBeNull();
    }
    settleOn(select);
    expect(editor().querySelector('h2').textContent).toBe('تحديث طلب الصيانة');
    expect(select.value).toBe('');
    expect(document.activeElement).toBe(editor().querySelector('form').elements.details);
  });

  test('Escape after arrows puts the list back and opens nothing', async () => {
    await openScreen({});
    const select = $('[data-repair-status="12"]');
    key(select, 'ArrowDown');
    choose(select, 'inspection');
    key(select, 'Escape');
    select.dispatchEvent(new FocusEvent('blur'));
    expect([select.value, $('dialog.record-editor:not(.create-dialog)')]).toEqual(['', null]);
  });

  test('editing keeps a category that is not among the loaded ones', async () => {
    await openScreen({ 'PUT /api/v1/repairs/11': {} });
    $('[data-repair-edit="11"]').click();
    await settle();
    const form = $('dialog.record-editor:not(.create-dialog) form');
    expect(form.elements.repair_category_id.value).toBe('9');
    form.requestSubmit();
    await settle();
    expect(sentBodies('PUT', '/api/v1/repairs/11')[0]).toMatchObject({ repair_category_id: 9, estimated_price: null, customer_name: 'رنا' });
  });
});

describe('repair detail', () => {
  const detailDialog = () => $('dialog.repair-detail-dialog');

  test('shows totals, parts and history; the part form follows the chosen source', async () => {
    serveApi(baseRoutes());
    await openRepairDetail(11, () => {});
    const totals = $$('.repair-totals strong').map((cell) => cell.textContent);
    expect(totals).toEqual(['—', formatMoney(635), formatMoney(635)]);
    expect($$('.repair-detail-dialog tbody tr').map((row) => row.cells[1].textContent).slice(0, 2)).toEqual(['يدوي', 'المخزون']);
    expect(detailDialog().querySelector('.datatable-toolbar')).toBeNull();

    const form = $('[data-repair-part-form]');
    const typed = [...form.querySelectorAll('[data-typed-part]')];
    expect([typed.map((label) => label.hidden), form.elements.unit_price.required]).toEqual([[false, false], true]);
    fill(form, { product_id: '201' });
    expect([typed.map((label) => label.hidden), form.elements.unit_price.required, form.elements.unit_price.value]).toEqual([[true, true], false, '85.5']);
    fill(form, { product_id: '' });
    expect([typed.map((label) => label.hidden), form.elements.unit_price.value]).toEqual([[false, false], '']);
  });

  test.each([
    ['may change: a last column with an empty heading', undefined, ['القطعة', 'المصدر', 'الكمية', 'السعر', 'المجموع', '']],
    ['may not change: no last column', false, ['القطعة', 'المصدر', 'الكمية', 'السعر', 'المجموع']],
  ])('the parts table headings when the parts %s', async (_, editable, headings) => {
    serveApi({ ...baseRoutes(), 'GET /api/v1/repairs/11': { ...DETAIL, parts_editable: editable } });
    await openRepairDetail(11, () => {});
    expect($$('.repair-parts thead th').map((cell) => cell.textContent)).toEqual(headings);
  });

  test('a repair whose parts may not change has no part form and no delete; a failed product list leaves only the empty choice', async () => {
    serveApi({ ...baseRoutes(), 'GET /api/v1/repairs/11': { ...DETAIL, parts_editable: false }, [`GET ${PRODUCTS}`]: () => Promise.reject('x') });
    await openRepairDetail(11, () => {});
    expect([$('[data-repair-part-form]'), $('[data-part-delete]'), $('.muted-note').textContent]).toEqual([null, null, 'تم تسليم الجهاز؛ لا يمكن تعديل القطع.']);

    detailDialog().remove();
    serveApi({ ...baseRoutes(), [`GET ${PRODUCTS}`]: () => Promise.reject('x') });
    await openRepairDetail(11, () => {});
    expect([...$('[data-repair-part-form]').elements.product_id.options].map((option) => option.value)).toEqual(['']);
  });

  // The order of the two loads after a part change is free: the reopened detail must stay.
  test.each([['the screen', 'list'], ['the detail', 'detail']])('after a part change the detail reopens over the reloaded screen (%s answering first)', async (_, first) => {
    await openScreen({ 'POST /api/v1/repairs/11/parts': {}, 'DELETE /api/v1/repairs/11/parts/6': {} });
    $('[data-repair-view="11"]').click();
    await vi.waitFor(() => expect(detailDialog()).not.toBeNull(), { timeout: 60000 });

    // Each reload waits until the test lets it answer.
    const change = async (act, method, path) => {
      const waiting = {};
      routes[`GET ${LIST}`] = () => new Promise((resolve) => { waiting.list = () => resolve({ data: REPAIRS }); });
      routes['GET /api/v1/repairs/11'] = () => new Promise((resolve) => { waiting.detail = () => resolve(structuredClone(DETAIL)); });
      act();
      await vi.waitFor(() => expect(Object.keys(waiting).sort()).toEqual(['detail', 'list']), { timeout: 60000 });
      waiting[first]();
      await settle();
      waiting[first === 'list' ? 'detail' : 'list']();
      await settle();
      expect(sentBodies(method, path).length).toBe(1);
      expect($$('dialog.repair-detail-dialog').length).toBe(1);
      expect(detailDialog().hasAttribute('open')).toBe(true);
      expect($('.repair-orders')).not.toBeNull();
    };

    await change(() => {
      const form = $('[data-repair-part-form]');
      fill(form, { product_id: '303', quantity: '2' });
      form.requestSubmit();
    }, 'POST', '/api/v1/repairs/11/parts');
    expect(sentBodies('POST', '/api/v1/repairs/11/parts')).toEqual([{ quantity: 2, product_id: 303, unit_price: 15 }]);

    vi.spyOn(window, 'confirm').mockReturnValue(true);
    await change(() => $('[data-part-delete="1"]').click(), 'DELETE', '/api/v1/repairs/11/parts/6');
    expect(window.confirm).toHaveBeenCalledWith('حذف القطعة؟ ستعود الكمية إلى المخزون.');
  });

  test('a detail that cannot be read again after a part change is told at the top of the reloaded screen', async () => {
    await openScreen({ 'POST /api/v1/repairs/11/parts': {} });
    $('[data-repair-view="11"]').click();
    await vi.waitFor(() => expect(detailDialog()).not.toBeNull(), { timeout: 60000 });
    // The detail fails before the screen has answered: the notice waits for the screen's drawing.
    let answerList;
    routes[`GET ${LIST}`] = () => new Promise((resolve) => { answerList = () => resolve({ data: REPAIRS }); });
    routes['GET /api/v1/repairs/11'] = () => Promise.reject('انقطع الاتصال');
    const form = $('[data-repair-part-form]');
    fill(form, { name: 'بطارية', unit_price: '90' });
    form.requestSubmit();
    await vi.waitFor(() => expect(answerList).toBeTypeOf('function'), { timeout: 60000 });
    await settle();
    answerList();
    await settle();
    expect(detailDialog()).toBeNull();
    expect($('.repair-orders')).not.toBeNull();
    expect($$('.workspace-content .notice').map((notice) => [notice.getAttribute('role'), notice.textContent]))
      .toEqual([['alert', 'تعذر تحميل تفاصيل طلب الصيانة: انقطع الاتصال']]);
  });

  test('a refused part shows in the message slot, replacing the one before', async () => {
    serveApi({ ...baseRoutes(), 'POST /api/v1/repairs/11/parts': () => Promise.reject('الكمية غير متوفرة.') });
    await openRepairDetail(11, () => {});
    const form = $('[data-repair-part-form]');
    fill(form, { name: 'بطارية', unit_price: '90' });
    form.requestSubmit();
    await settle();
    form.requestSubmit();
    await settle();
    expect($$('[data-part-message] .notice').map((notice) => notice.textContent)).toEqual(['الكمية غير متوفرة.']);
    expect(form.querySelector('button[type="submit"]').disabled).toBe(false);
  });
});
