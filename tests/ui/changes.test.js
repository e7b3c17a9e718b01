// A change the host keeps for the next sync, on every kind of screen control: pressed twice it
// is sent once, the form or dialog is done, and the screen tells the host's message as
// information; pressed again from the redrawn screen, a change on a record that repeats the
// latest one still queued is not queued again, and is sent again once the queue no longer holds
// it. Any other change, a correction back to an earlier value among them, is queued in order.
import { cleanPage, commandCalls, invoke, resetPage, root, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { renderCardRecharges } from '../../ui/src/screens/finance/card-recharges.js';
import { renderExpenses } from '../../ui/src/screens/finance/expenses.js';
import { renderInvoices } from '../../ui/src/screens/finance/invoices.js';
import { renderReports } from '../../ui/src/screens/reports.js';
import { renderRepairs } from '../../ui/src/screens/repairs.js';
import { renderAttendance, renderPayrolls, renderUsers } from '../../ui/src/screens/staff.js';
import { renderSuppliers } from '../../ui/src/screens/store/purchases.js';
import { renderSupport } from '../../ui/src/screens/support.js';
import { boot, renderShell } from '../../ui/src/frame/frame.js';
import '../../ui/src/screens/overview.js';
import { sendChange, startChangeMemory } from '../../ui/src/widgets/changes.js';
import { stopUntilNextDrawing } from '../../ui/src/widgets/drawn.js';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// The machine is shared by many builds: jsdom renders can take seconds.
vi.setConfig({ testTimeout: 20_000 });

const ONLINE = { mode: 'online', message: '' };
const OPERATION = '0b9f6c1e-4a57-4c1b-9d2e-1f0a7b3c5d88';
// The host's own answer (checked against the host by its C++ tests), under any operation id.
const HOST = JSON.parse(readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/kept-locally.json'), 'utf8'));
const keptAs = (id) => HOST.kept.replace(HOST.operation_id, id);
const KEPT = keptAs(OPERATION);

const $ = (selector) => document.querySelector(selector);
const dialogForm = (selector) => $(`dialog ${selector}`) ?? $(selector);

function fill(form, values) {
  for (const [name, value] of Object.entries(values)) {
    form.elements[name].value = value;
    form.elements[name].dispatchEvent(new Event('change', { bubbles: true }));
  }
}

// Two presses before any answer: a form sent twice (as a second Enter would), a button clicked twice.
function submitTwice(form) {
  form.requestSubmit();
  form.requestSubmit();
}

function clickTwice(selector) {
  $(selector).click();
  $(selector).click();
}

function openEditorAndSubmitTwice(opener) {
  opener();
  submitTwice($('dialog.record-editor[open] form[data-record-editor]'));
}

const GETS = {
  'GET /api/v1/expenses?per_page=50': { data: [{ id: 3, title: 'إيجار', amount: 450, expense_date: '2025-04-01' }] },
  'GET /api/v1/card-recharges/catalog': {
    card_types: [{ id: 1, name: 'سيريتل', commission_percent: 3, is_active: true }],
    currencies: [{ code: 'USD', name: 'دولار', units_per_usd: 1 }],
  },
  'GET /api/v1/card-recharges?per_page=100': { data: [{ id: 5, card_type_name: 'سيريتل', payment_type: 'debt', paid: false, status: 'completed' }] },
  'GET /api/v1/invoices/7': { id: 7, invoice_number: 'INV-7', notes: '', sale_type: 'debt', total: 100, paid_amount: 0, due_amount: 100 },
  'GET /api/v1/payrolls?per_page=100': { data: [] },
  'GET /api/v1/employees': { data: [{ id: 4, name: 'عمر' }] },
  'GET /api/v1/users?per_page=100': { data: [{ id: 2, name: 'رهف', email: 'r@x.y', role: 'employee', permissions: [] }] },
  'GET /api/v1/me': { user: { id: 2 } },
  'GET /api/v1/attendance?per_page=50&user_id=2': { data: [] },
  'GET /api/v1/repairs?per_page=50': { data: [{ id: 2, repair_number: 'R-2', status: 'waiting_parts' }] },
  'GET /api/v1/desktop/repair-categories': { data: [] },
  'GET /api/v1/repairs/2': { repair_number: 'R-2', status: 'waiting_parts', parts: [], status_updates: [] },
  'GET /api/v1/products?available_only=1&per_page=100': { data: [] },
  'GET /api/v1/support/tickets': { tickets: [{ id: 3, subject: 'طباعة' }] },
  'GET /api/v1/support/tickets/3/messages?read=1': { messages: [] },
  'GET /api/v1/suppliers?per_page=100': { data: [] },
  'GET /api/v1/currencies': { data: [], available_currencies: [] },
};
const reportsGet = (path) => path.startsWith('/api/v1/reports/insights?') ? { financial: {}, period: {} } : undefined;

// name, screen, press (on the drawn screen), the change's route, whether a second identical
// change is a new one (a create form).
const CASES = [
  ['expense create', (s) => renderExpenses(s), () => {
    const form = dialogForm('form[data-expense-form]');
    fill(form, { title: 'نقل', amount: '18' });
    submitTwice(form);
  }, 'POST /api/v1/expenses', true],
  ['expense edit', (s) => renderExpenses(s), () => openEditorAndSubmitTwice(() => $('[data-edit-expense="3"]').click()), 'PUT /api/v1/expenses/3', false],
  ['expense delete', (s) => renderExpenses(s), () => clickTwice('[data-delete-expense="3"]'), 'DELETE /api/v1/expenses/3', false],
  ['recharge pay', (s) => renderCardRecharges(s), () => clickTwice('[data-pay-recharge="5"]'), 'POST /api/v1/card-recharges/5/pay', false],
  ['recharge cancel', (s) => renderCardRecharges(s), () => clickTwice('[data-cancel-recharge="5"]'), 'POST /api/v1/card-recharges/5/cancel', false],
  ['card type create', (s) => renderCardRecharges(s), () => {
    const form = dialogForm('form[data-card-type-form]');
    fill(form, { name: 'MTN', commission_percent: '2' });
    submitTwice(form);
  }, 'POST /api/v1/card-types', true],
  ['invoice notes', (s) => renderInvoices(s, 7), () => openEditorAndSubmitTwice(() => $('[data-invoice-notes]').click()), 'PUT /api/v1/invoices/7/notes', false],
  ['payroll create', (s) => renderPayrolls(s), () => {
    const form = dialogForm('form[data-payroll-form]');
    fill(form, { user_id: '4', base_salary: '900' });
    submitTwice(form);
  }, 'POST /api/v1/payrolls', true],
  ['user edit without a password', (s) => renderUsers(s), async () => {
    $('[data-edit-user="2"]').click();
    await settle();
    submitTwice($('form[data-user-form]'));
  }, 'PUT /api/v1/users/2', false],
  ['attendance check-in', (s) => renderAttendance(s), () => clickTwice('[data-attendance-action="check-in"]'), 'POST /api/v1/attendance/check-in', false],
  ['repair status', (s) => renderRepairs(s), () => {
    const select = $('[data-repair-status]');
    select.value = 'completed';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    const form = $('dialog.record-editor[open] form[data-record-editor]');
    form.elements.details.value = 'تم';
    submitTwice(form);
  }, 'POST /api/v1/repairs/2/status', false],
  ['support reply', (s) => renderSupport(s), () => {
    const form = $('[data-support-reply]');
    form.elements.body.value = 'شكراً';
    submitTwice(form);
  }, 'POST /api/v1/support/tickets/3/messages', true],
  ['exchange rate', (s) => renderReports(s), () => {
    const form = $('[data-exchange-rate]');
    form.elements.usd_to_syp_rate.value = '120';
    submitTwice(form);
  }, 'PUT /api/v1/reports/exchange-rate', false],
  ['supplier create', (s) => renderSuppliers(s), () => {
    const form = dialogForm('form[data-supplier-form]');
    fill(form, { name: 'مورد' });
    submitTwice(form);
  }, 'POST /api/v1/suppliers', true],
];

// The host: reads from GETS, the change under test kept in the queue (or refused), the queue
// holding the kept operation while `queued` says so.
let queued;
function serve(route, change) {
  invoke.mockImplementation(async (name, args) => {
    if (name === 'get_local_api_operations') return queued && args.operationId === OPERATION ? [{ id: OPERATION, method: 'POST', path: '/x', status: 'pending' }] : [];
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`);
    const key = `${args.method} ${args.path}`;
    if (key === route) return change();
    if (args.method === 'GET' && key in GETS) return structuredClone(GETS[key]);
    const report = args.method === 'GET' ? reportsGet(args.path) : undefined;
    if (report) return report;
    throw new Error(`unexpected request ${key}`);
  });
}

const sent = (route) => invoke.mock.calls.filter(([name, args]) => name === 'api_request' && `${args.method} ${args.path}` === route).length;
const notices = () => [...root().querySelectorAll('.workspace-content .notice')].map((notice) => [notice.getAttribute('role'), notice.textContent]);

beforeEach(async () => {
  await resetPage(state);
  startChangeMemory();
  queued = true;
  vi.spyOn(window, 'confirm').mockReturnValue(true);
  vi.spyOn(window, 'alert').mockImplementation(() => {});
});

afterEach(() => {
  stopUntilNextDrawing();
  cleanPage();
});

describe.each(CASES)('%s', (_, render, press, route) => {
  // Kept behind an earlier change that the server held back, the change is saved as well, but
  // the server answered: the page stays online.
  test.each([
    ['for a lost connection', KEPT, true],
    ['behind a change the server held back', HOST.kept_behind, false],
  ])('kept by the host %s: sent once, the screen drawn again with the message as information', async (_, text, offline) => {
    serve(route, () => Promise.reject(text));
    await render(ONLINE);
    await settle();
    await press();
    await settle(10);
    expect(sent(route)).toBe(1);
    expect(notices()).toEqual([['status', text]]);
    expect(document.querySelectorAll('dialog[open]')).toHaveLength(0);
    expect(window.alert).not.toHaveBeenCalled();
    expect(state.forcedOffline).toBe(offline);
  });

});

// A change on a record; a create form's second record is a new one by the user's choice.
describe.each(CASES.filter(([, , , , repeatable]) => !repeatable))('%s', (_, render, press, route) => {
  test('pressed again while queued it is not sent; once the queue no longer holds it, it is', async () => {
    serve(route, () => Promise.reject(KEPT));
    await render(ONLINE);
    await settle();
    await press();
    await settle(10);
    await press();
    await settle(10);
    expect(sent(route)).toBe(1);
    expect(notices()).toEqual([['status', KEPT]]);

    queued = false;
    serve(route, () => ({ message: 'تم.' }));
    await press();
    await settle(10);
    expect(sent(route)).toBe(2);
    expect(notices()).toEqual([['status', 'تم.']]);
  });
});

test('a refusal keeps the form and its input, with the error and the button back', async () => {
  serve('POST /api/v1/expenses', () => Promise.reject('المبلغ غير صالح.'));
  await renderExpenses(ONLINE);
  await settle();
  const form = dialogForm('form[data-expense-form]');
  fill(form, { title: 'نقل', amount: '18' });
  submitTwice(form);
  await settle(10);
  expect(sent('POST /api/v1/expenses')).toBe(1);
  expect([form.elements.title.value, form.querySelector('.notice-error')?.textContent, form.querySelector('button[type="submit"]').disabled])
    .toEqual(['نقل', 'المبلغ غير صالح.', false]);
});

test('a row button refused shows its alert with its prefix and comes back', async () => {
  serve('POST /api/v1/card-recharges/5/pay', () => Promise.reject('الدين مسدد.'));
  await renderCardRecharges(ONLINE);
  await settle();
  $('[data-pay-recharge="5"]').click();
  await settle(10);
  expect(window.alert).toHaveBeenCalledWith('تعذر تسجيل السداد: الدين مسدد.');
  expect($('[data-pay-recharge="5"]').disabled).toBe(false);
});

// ---- sequences of presses on one record, offline ----

// The host keeps every change of the route in its queue under a new operation id, and the queue
// holds them all until the sync.
let queue;
function serveQueue(route) {
  queue = [];
  invoke.mockImplementation(async (name, args) => {
    if (name === 'get_local_api_operations') {
      return queue.filter(({ id }) => id === args.operationId).map(({ id }) => ({ id, method: 'POST', path: '/x', status: 'pending' }));
    }
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`);
    const key = `${args.method} ${args.path}`;
    if (key === route) {
      const id = `00000000-0000-4000-8000-${String(queue.length + 1).padStart(12, '0')}`;
      queue.push({ id, body: args.body });
      throw keptAs(id);
    }
    if (args.method === 'GET' && key in GETS) return structuredClone(GETS[key]);
    throw new Error(`unexpected request ${key}`);
  });
}

const openEditor = () => $('dialog.record-editor[open] form[data-record-editor]');

// One press of each control, as a person makes it on the screen drawn after the last one.
async function collect(amount, { twice = false } = {}) {
  $('[data-invoice-collect]').click();
  const form = openEditor();
  form.elements.paid_amount.value = String(amount);
  if (twice) submitTwice(form);
  else form.requestSubmit();
  await settle(10);
  return form;
}

async function repairStatus(value) {
  const select = $('[data-repair-status="2"]');
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
  const form = openEditor();
  form.elements.details.value = 'ملاحظة';
  form.requestSubmit();
  await settle(10);
}

// The parts form of the repair's detail (opened from the list unless it is open already).
async function addPart() {
  if (!$('dialog[open] [data-repair-part-form]')) $('[data-repair-view="2"]').click();
  await vi.waitFor(() => expect($('dialog[open] [data-repair-part-form]')).not.toBeNull());
  const form = $('dialog[open] [data-repair-part-form]');
  fill(form, { product_id: '', name: 'شاشة', quantity: '1', unit_price: '50' });
  form.requestSubmit();
  await settle(10);
  await vi.waitFor(() => expect($('dialog[open] [data-repair-part-form]')).not.toBeNull());
}

const PAID = 'PUT /api/v1/invoices/7/paid-amount';
const STATUS = 'POST /api/v1/repairs/2/status';
const PARTS = 'POST /api/v1/repairs/2/parts';
const status = (value) => ({ status: value, details: 'ملاحظة' });
const PART = { quantity: 1, name: 'شاشة', unit_cost: 0, unit_price: 50 };

// name, screen, route, presses, the bodies queued in order.
const SEQUENCES = [
  ['a collection corrected and taken back (40, 60, 40)', (s) => renderInvoices(s, 7), PAID,
    async () => { await collect(40); await collect(60); await collect(40); },
    [{ paid_amount: 40 }, { paid_amount: 60 }, { paid_amount: 40 }]],
  ['a repair done, in progress, done', (s) => renderRepairs(s), STATUS,
    async () => { await repairStatus('completed'); await repairStatus('in_progress'); await repairStatus('completed'); },
    [status('completed'), status('in_progress'), status('completed')]],
  ['the same part added on purpose through two openings of the parts form', (s) => renderRepairs(s), PARTS,
    async () => { await addPart(); await addPart(); },
    [PART, PART]],
  ['a double press', (s) => renderInvoices(s, 7), PAID,
    () => collect(40, { twice: true }),
    [{ paid_amount: 40 }]],
  ['a press after its dialog closed', (s) => renderInvoices(s, 7), PAID,
    async () => {
      const form = await collect(40);
      form.dispatchEvent(new Event('submit', { cancelable: true }));
      await settle(10);
    },
    [{ paid_amount: 40 }]],
  ['the latest collection again while it is queued', (s) => renderInvoices(s, 7), PAID,
    async () => { await collect(40); await collect(60); await collect(60); },
    [{ paid_amount: 40 }, { paid_amount: 60 }]],
];

describe.each(SEQUENCES)('offline: %s', (_, render, route, presses, bodies) => {
  test('queues each change once, in the order made, each told with its own reference', async () => {
    serveQueue(route);
    await render(ONLINE);
    await settle();
    await presses();
    expect(queue.map(({ body }) => body)).toEqual(bodies);
    expect(sent(route)).toBe(bodies.length);
    expect(document.querySelectorAll('dialog[open] form[data-record-editor]')).toHaveLength(0);
    if (route !== PARTS) expect(notices()).toEqual([['status', keptAs(queue.at(-1).id)]]);
  });
});

// ---- the memory of changes: one account's session, changes still held ----

// A host behind the bridge for the sign-in, the queue and the changes: offline, each change is
// kept in the queue under the signed-in account; online, it waits until the test answers it.
const SYNC = 'POST /api/v1/currencies/sync';
const CHECK_IN = 'POST /api/v1/attendance/check-in';
const ON_ITS_WAY = 'تعذّرت قراءة طابور العمليات المحلية: disk I/O error';
let host;
function serveHost() {
  host = { account: 'owner@sample.shop', expired: false, offline: false, unreadable: false, queue: [], waiting: [], outcomes: {} };
  invoke.mockImplementation(async (name, args) => {
    if (name === 'resume') return host.expired ? Promise.reject('انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.') : ONLINE;
    if (name === 'activate') {
      host.account = args.email;
      host.expired = false;
      return { status: 'ok' };
    }
    if (name === 'clear_local_session') return 'تم إنهاء الجلسة.';
    if (name === 'get_local_api_operations') {
      if (host.unreadable) throw ON_ITS_WAY;
      return host.queue
        .filter(({ id }) => id === args.operationId)
        .map(({ id, account }) => ({ id, method: 'POST', path: '/x', status: 'pending', other_account: account !== host.account }));
    }
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`);
    const key = `${args.method} ${args.path}`;
    if (args.method === 'GET') return structuredClone(GETS[key] ?? reportsGet(args.path) ?? {});
    if (host.offline) {
      const id = `00000000-0000-4000-8000-${String(host.queue.length + 1).padStart(12, '0')}`;
      host.queue.push({ id, account: host.account });
      throw keptAs(id);
    }
    return new Promise((resolve, reject) => host.waiting.push({ resolve, reject }));
  });
}

const changeRequests = () => invoke.mock.calls.filter(([name, args]) => name === 'api_request' && args.method !== 'GET').length;

// The steps of a case.
const offline = () => { host.offline = true; };
const online = () => { host.offline = false; };
const press = (name, route, body = null) => async () => {
  const [method, path] = route.split(' ');
  host.outcomes[name] = sendChange(method, path, body).then(
    (outcome) => (outcome.kept ? `kept ${outcome.text}` : `sent ${outcome.answer?.message}`),
    (error) => `refused ${error}`,
  );
  await settle();
};
const answer = (index, refusal) => async () => {
  if (refusal) host.waiting[index].reject(refusal);
  else host.waiting[index].resolve({ message: `answer ${index}` });
  await settle();
};
// Sign-outs start from the overview, where their changes are pressed.
const onOverview = () => {
  renderShell(ONLINE, 'overview', 'نظرة عامة', '');
};
const signOut = async () => {
  onOverview();
  $('[data-sign-out]').click();
  await settle();
};
// The sign-out has not yet reached the host, or has, and the sign-in screen shows.
const signedOut = (done) => () => {
  expect([commandCalls('clear_local_session').length, !!$('#activation-form')]).toEqual(done ? [1, true] : [0, false]);
};
const signIn = (email) => async () => {
  const form = $('#activation-form');
  form.elements.email.value = email;
  form.elements.password.value = 'x';
  form.requestSubmit();
  await settle(10);
};
const sessionEnds = async () => {
  host.expired = true;
  await boot();
};
const syncTakesQueue = () => { host.queue = []; };
const queueUnreadable = () => { host.unreadable = true; };

const keptText = (n) => `kept ${keptAs(`00000000-0000-4000-8000-${String(n).padStart(12, '0')}`)}`;
const API = { provider: 'api' };
const OFFICIAL = { provider: 'official' };

// name, steps, the changes that reached the host, the outcome of each press.
const MEMORY = [
  ['two accounts with a sign-out between: the next person\'s change is sent',
    [offline, press('owner', CHECK_IN), signOut, signIn('rahaf@sample.shop'), online, press('staff', CHECK_IN), answer(0)],
    2, { owner: keptText(1), staff: 'sent answer 0' }],
  ['a sign-out while a change is on its way: it ends the session once the change is answered',
    [onOverview, press('sent', CHECK_IN), press('refused', SYNC, API), signOut, signedOut(false), answer(0), signedOut(false), answer(1, 'لا'), signedOut(true)],
    2, { sent: 'sent answer 0', refused: 'refused لا' }],
  ['a change pressed while the sign-out waits: it is waited for too',
    [onOverview, press('first', CHECK_IN), signOut, press('second', SYNC, API), answer(0), signedOut(false), answer(1), signedOut(true)],
    2, { first: 'sent answer 0', second: 'sent answer 1' }],
  ['a sign-in without a sign-out after the session ended: the change goes to the host again',
    [offline, press('first', CHECK_IN), sessionEnds, signIn('owner@sample.shop'), press('again', CHECK_IN)],
    2, { first: keptText(1), again: keptText(2) }],
  ['two changes of one route on their way, the second refused: the first, sent, is sent again',
    [press('official', SYNC, OFFICIAL), press('api', SYNC, API), answer(0), answer(1, 'المزوّد لا يستجيب'), press('again', SYNC, OFFICIAL), answer(2)],
    3, { official: 'sent answer 0', api: 'refused المزوّد لا يستجيب', again: 'sent answer 2' }],
  ['the same with the first still on its way: it answers for its repeat',
    [press('official', SYNC, OFFICIAL), press('api', SYNC, API), answer(1, 'المزوّد لا يستجيب'), press('again', SYNC, OFFICIAL), answer(0)],
    2, { official: 'sent answer 0', api: 'refused المزوّد لا يستجيب', again: 'sent answer 0' }],
  ['a change on its way pressed again', [press('first', SYNC, API), press('again', SYNC, API), answer(0)],
    1, { first: 'sent answer 0', again: 'sent answer 0' }],
  ['a sent change pressed again', [press('first', SYNC, API), answer(0), press('again', SYNC, API), answer(1)],
    2, { first: 'sent answer 0', again: 'sent answer 1' }],
  ['a refused change pressed again', [press('first', SYNC, API), answer(0, 'لا'), press('again', SYNC, API), answer(1)],
    2, { first: 'refused لا', again: 'sent answer 1' }],
  ['a kept change still queued pressed again', [offline, press('first', CHECK_IN), press('again', CHECK_IN)],
    1, { first: keptText(1), again: keptText(1) }],
  ['a kept change taken by a sync pressed again', [offline, press('first', CHECK_IN), syncTakesQueue, press('again', CHECK_IN)],
    2, { first: keptText(1), again: keptText(1) }],
  ['a kept change pressed again while the queue cannot be read', [offline, press('first', CHECK_IN), queueUnreadable, press('again', CHECK_IN)],
    2, { first: keptText(1), again: keptText(2) }],
];

describe('the memory of changes', () => {
  test.each(MEMORY)('%s', async (_, steps, requests, outcomes) => {
    serveHost();
    for (const step of steps) await step();
    expect(changeRequests()).toBe(requests);
    const settled = {};
    for (const [name, outcome] of Object.entries(host.outcomes)) settled[name] = await outcome;
    expect(settled).toEqual(outcomes);
  });
});

// ---- an outcome that arrives after its screen was left ----

const REFUSAL = 'لديك حضور مسجّل لم يُغلق بعد؛ سجّل الانصراف أولاً.';
const lateNotices = () => [...root().querySelectorAll('.workspace-content > .notice')].map((notice) => [notice.getAttribute('role'), notice.textContent]);
const title = () => $('.topbar h1').textContent;

// name, screen, press, how the place is left, the notice's name of the change.
const LEAVE_SECTION = async () => {
  await renderPayrolls(ONLINE);
  await settle();
};
const CLOSE_DIALOG = () => $('dialog[open]').close();
const LATE = [
  ['a button, another section opened', (s) => renderAttendance(s), () => $('[data-attendance-action="check-in"]').click(), LEAVE_SECTION,
    'الحضور: تسجيل حضور', 'الرواتب'],
  ['a create dialog, another section opened', (s) => renderExpenses(s), () => {
    const form = dialogForm('form[data-expense-form]');
    fill(form, { title: 'نقل', amount: '18' });
    form.requestSubmit();
  }, LEAVE_SECTION, 'المصروفات: إضافة مصروف', 'الرواتب'],
  ['a record editor, closed with Escape while it saves', (s) => renderExpenses(s), () => {
    $('[data-edit-expense="3"]').click();
    $('dialog.record-editor[open] form[data-record-editor]').requestSubmit();
  }, CLOSE_DIALOG, 'المصروفات: تعديل المصروف', 'المصروفات'],
  ['a delete, another section opened', (s) => renderExpenses(s), () => $('[data-delete-expense="3"]').click(), LEAVE_SECTION,
    'المصروفات: حذف المصروف', 'الرواتب'],
];

describe('a refusal after its place was left', () => {
  test.each(LATE)('%s: told on the open screen with the section and the action', async (_, render, pressIt, leave, name, open) => {
    serveHost();
    await render(ONLINE);
    await settle();
    await pressIt();
    await settle();
    await leave();
    const screen = root().querySelector('.workspace-content');
    await answer(0, REFUSAL)();
    expect(lateNotices()).toEqual([['alert', `${name} — ${REFUSAL}`]]);
    expect([title(), root().querySelector('.workspace-content')]).toEqual([open, screen]);
    expect(window.alert).not.toHaveBeenCalled();
  });

  test('a refusal while the open screen still loads waits for its drawing', async () => {
    serveHost();
    await renderAttendance(ONLINE);
    await settle();
    $('[data-attendance-action="check-in"]').click();
    await settle();
    let list;
    const get = invoke.getMockImplementation();
    invoke.mockImplementation((name, args) => (args?.path === '/api/v1/payrolls?per_page=100' ? new Promise((resolve) => { list = resolve; }) : get(name, args)));
    const opening = renderPayrolls(ONLINE);
    await settle();
    await answer(0, REFUSAL)();
    expect(root().querySelector('.workspace-content > .loading-inline')).not.toBeNull();
    list({ data: [] });
    await opening;
    await settle();
    expect([title(), lateNotices()]).toEqual(['الرواتب', [['alert', `الحضور: تسجيل حضور — ${REFUSAL}`]]]);
  });

  test('two syncs on their way: the first redraws the screen, the second\'s refusal is told on it', async () => {
    serveHost();
    await renderReports(ONLINE);
    await settle();
    $('[data-sync-currencies="official"]').click();
    $('[data-sync-currencies="api"]').click();
    await settle();
    await answer(0)();
    await settle(10);
    await answer(1, 'المزوّد لا يستجيب')();
    expect(lateNotices()).toEqual([['alert', 'التقارير: مزامنة عبر API — المزوّد لا يستجيب'], ['status', 'answer 0']]);
  });

  test.each([
    ['attendance', (s) => renderAttendance(s), () => $('[data-attendance-action="check-in"]').click()],
    ['reports', (s) => renderReports(s), () => $('[data-sync-currencies="api"]').click()],
    ['a record editor', (s) => renderExpenses(s), () => {
      $('[data-edit-expense="3"]').click();
      $('dialog.record-editor[open] form[data-record-editor]').requestSubmit();
    }],
    ['a create dialog', (s) => renderExpenses(s), () => {
      const form = dialogForm('form[data-expense-form]');
      fill(form, { title: 'نقل', amount: '18' });
      form.requestSubmit();
    }],
  ])('%s: a success after leaving draws nothing', async (_, render, pressIt) => {
    serveHost();
    await render(ONLINE);
    await settle();
    pressIt();
    await settle();
    await LEAVE_SECTION();
    const screen = root().querySelector('.workspace-content');
    await answer(0)();
    await settle(10);
    expect([title(), root().querySelector('.workspace-content'), lateNotices()]).toEqual(['الرواتب', screen, []]);
  });

  test('a success after leaving settles, with nothing for its sender to show', async () => {
    serveHost();
    await renderAttendance(ONLINE);
    await settle();
    const [method, path] = CHECK_IN.split(' ');
    const outcome = sendChange(method, path, null);
    await settle();
    await LEAVE_SECTION();
    await answer(0)();
    await expect(outcome).resolves.toBeNull();
  });

  // A sign-out waits for the answer; a session that ends by itself does not.
  test('a refusal after the session ended is not told to the next person', async () => {
    serveHost();
    await renderAttendance(ONLINE);
    await settle();
    $('[data-attendance-action="check-in"]').click();
    await settle();
    await sessionEnds();
    await signIn('rahaf@sample.shop')();
    await answer(0, REFUSAL)();
    expect([title(), root().querySelectorAll('.notice-error').length]).toEqual(['نظرة عامة', 0]);
  });
});
