// Changes made while the server is out of reach, in the real window: each one pressed twice
// (and, for a change on a record, pressed again on the screen drawn after it) is queued once,
// the screen tells the host's message as information, and after the sync button the server
// holds exactly one new record of each. A correction that goes back to an earlier value is a
// change of its own: the server receives every one, in the order made.
//
// As in finance.test.mjs, the sample server runs behind a TCP relay on the program's port, so
// the test can cut the connection while the server keeps its shop.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { RelayedShop, sampleRequest } from './sample.mjs';

// What the sample server received, one JSON line per request, in order.
const logFolder = mkdtempSync(join(tmpdir(), 'quorvel-received-'));
const RECEIVED = join(logFolder, 'received.jsonl');
const received = () => readFileSync(RECEIVED, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
const shop = new RelayedShop({ serverArgs: ['--received-log', RECEIVED] });
let app;
let server;
let otherDevice;
const serverGet = async (path) => (await sampleRequest('GET', path, { port: server.port, token: otherDevice })).json;

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(ready, 20000);
}

const KEPT = 'انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة. المرجع: ';
const topNotice = `[...document.querySelectorAll('.workspace-content > .notice')].map((notice) => [notice.className, notice.getAttribute('role'), notice.textContent])`;

// Fills a form's fields in the page (a create form's dialog is opened first) and sends it twice
// before any answer, as a second Enter would.
const submitTwice = (selector, values) => `
  const form = document.querySelector(${JSON.stringify(selector)});
  form.closest('dialog.create-dialog')?.showModal();
  const fields = ${JSON.stringify(values)};
  for (const [name, value] of Object.entries(fields)) {
    form.elements[name].value = value;
    form.elements[name].dispatchEvent(new Event('change', { bubbles: true }));
  }
  form.requestSubmit();
  form.requestSubmit();`;

const EXPENSE = 'مصروف دون اتصال مرة واحدة';
const PAYROLL_NOTE = 'مسير دون اتصال مرة واحدة';
const REPAIR_NOTE = 'تحديث دون اتصال مرة واحدة';
const REPLY = 'رسالة دون اتصال مرة واحدة';

// name, section, ready, press (page script), whether to press again on the redrawn screen,
// the queued operation, and the server's count of such records (one more after the sync).
const CASES = [
  ['expense create', 'expenses', `!!document.querySelector('form[data-expense-form]')`,
    submitTwice('form[data-expense-form]', { title: EXPENSE, amount: '41' }), false,
    ['POST', '/api/v1/expenses'],
    async () => (await serverGet('/api/v1/expenses?per_page=100')).data.filter((row) => row.title === EXPENSE).length],
  ['purchase create', 'purchases', `!!document.querySelector('[data-purchase-form] .purchase-item-row')`, `
    const row = document.querySelector('[data-purchase-form] .purchase-item-row');
    const values = { product_id: '202', quantity: '5', purchase_price: '30', sale_price: '57' };
    for (const [name, value] of Object.entries(values)) row.querySelector('[name="' + name + '"]').value = value;
    ${submitTwice('[data-purchase-form]', { supplier_id: '3', paid_amount: '0', notes: 'شراء دون اتصال مرة واحدة' })}`, false,
    ['POST', '/api/v1/purchases'],
    async () => (await serverGet('/api/v1/purchases?per_page=100')).data.length],
  ['recharge pay', 'card-recharges', `!!document.querySelector('[data-pay-recharge="2"]')`, `
    document.querySelector('[data-pay-recharge="2"]').click();
    document.querySelector('[data-pay-recharge="2"]').click();`, true,
    ['POST', '/api/v1/card-recharges/2/pay'],
    async () => (await serverGet('/api/v1/card-recharges?per_page=100')).data.filter((row) => row.id === 2 && row.paid === true).length],
  ['repair status change', 'repairs', `!!document.querySelector('.repair-orders tbody tr')`, `
    const row = [...document.querySelectorAll('.repair-orders tbody tr')].find((r) => r.cells[0].textContent === 'R-1002');
    const select = row.querySelector('[data-repair-status]');
    select.value = 'in_progress';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    const form = document.querySelector('dialog.record-editor[open] form[data-record-editor]');
    form.elements.details.value = ${JSON.stringify(REPAIR_NOTE)};
    form.requestSubmit();
    form.requestSubmit();`, true,
    ['POST', '/api/v1/repairs/2/status'],
    async () => (await serverGet('/api/v1/repairs/2')).status_updates.filter((update) => update.details === REPAIR_NOTE).length],
  ['support reply', 'support', `document.querySelector('.support-ticket-item.active')?.getAttribute('data-support-ticket') === '3'`,
    submitTwice('[data-support-reply]', { body: REPLY }), false,
    ['POST', '/api/v1/support/tickets/3/messages'],
    async () => (await serverGet('/api/v1/support/tickets/3/messages')).messages.filter((message) => message.body === REPLY).length],
  ['payroll create', 'payrolls', `!!document.querySelector('form[data-payroll-form]')`,
    submitTwice('form[data-payroll-form]', { user_id: '5', base_salary: '1111', notes: PAYROLL_NOTE }), false,
    ['POST', '/api/v1/payrolls'],
    async () => (await serverGet('/api/v1/payrolls?per_page=100')).data.filter((entry) => entry.notes === PAYROLL_NOTE).length],
];

// Opens a case's screen; the support case opens ticket 3 in it.
async function openCase(section, ready) {
  if (section !== 'support') return openSection(section, ready);
  await openSection('support', `!!document.querySelector('[data-support-ticket="3"]')`);
  await app.execute(`document.querySelector('[data-support-ticket="3"]').click();`);
  return app.waitFor(`${ready} && !!document.querySelector('[data-support-reply]')`, 20000);
}

const countsBefore = [];

before(async () => {
  ({ server, app, otherDevice } = await shop.open());
  // Every screen is read once online, so that its lists have a local copy.
  for (const [, section, ready, , , , onServer] of CASES) {
    await openCase(section, ready);
    countsBefore.push(await onServer());
  }
});

after(async () => {
  await shop.close();
  rmSync(logFolder, { recursive: true, force: true });
});

test('offline, each change pressed twice is queued once, told as information, and sent once by the sync', async () => {
  await shop.relay.close();
  try {
    for (const [name, section, ready, press, again, [method, path]] of CASES) {
      await openCase(section, ready);
      await app.execute(press);
      const shown = await app.waitFor(`(${topNotice}).length > 0 && (${topNotice})`, 30000);
      assert.equal(shown.length, 1, `${name}: one notice`);
      assert.equal(shown[0][0], 'notice notice-info', name);
      assert.equal(shown[0][1], 'status', name);
      assert.ok(shown[0][2].startsWith(KEPT), `${name}: ${shown[0][2]}`);
      assert.equal(await app.execute(`return document.querySelectorAll('dialog[open]').length;`), 0, `${name}: no dialog left open`);
      if (again) {
        // The screen drawn from the local copy offers the same change again.
        await app.waitFor(ready, 20000);
        await app.execute(`document.querySelector('.workspace-content > .notice').remove(); ${press}`);
        const repeated = await app.waitFor(`(${topNotice}).length > 0 && (${topNotice})`, 30000);
        assert.equal(repeated[0][2], shown[0][2], `${name}: the first change's message again`);
      }
      const queued = (await app.invoke('get_local_api_operations', {})).value;
      assert.equal(queued.filter((row) => row.method === method && row.path === path).length, 1, `${name}: one queued operation`);
    }
    assert.equal(await app.execute(`return document.querySelector('.connection-badge').classList.contains('offline');`), true);
  } finally {
    await shop.relay.open();
  }

  await openSection('sync', `!!document.querySelector('.sync-summary')`);
  await app.execute(`document.querySelector('[data-sync]').click();`);
  const line = await app.waitFor(`document.querySelector('[data-sync-message]')?.textContent`, 60000);
  assert.match(line, new RegExp(`^اكتملت المزامنة: ${CASES.length} عملية نظام و0 فاتورة مرسلة؛ 0 معلّقة و0 تحتاج مراجعة`));
  for (const [index, [name, , , , , , onServer]] of CASES.entries()) {
    assert.equal(await onServer(), countsBefore[index] + 1, `${name}: one new record on the server`);
  }
});

test('offline, a collection of 40 corrected to 60 and back to 40 reaches the server as three changes in order', async () => {
  const invoice = 1046;
  const path = `/api/v1/invoices/${invoice}/paid-amount`;
  const collectButton = `!!document.querySelector('[data-invoice-collect]')`;
  // The sheet is read once online, so that it has a local copy.
  await openSection('invoices', `!!document.querySelector('[data-invoice-details="${invoice}"]')`);
  await app.execute(`document.querySelector('[data-invoice-details="${invoice}"]').click();`);
  await app.waitFor(collectButton, 20000);
  assert.notEqual((await serverGet(`/api/v1/invoices/${invoice}`)).paid_amount, 40);

  await shop.relay.close();
  const references = [];
  try {
    for (const amount of [40, 60, 40]) {
      await app.waitFor(collectButton, 20000);
      await app.execute(`
        document.querySelector('.workspace-content > .notice')?.remove();
        document.querySelector('[data-invoice-collect]').click();
        const form = document.querySelector('dialog.record-editor[open] form');
        form.elements.paid_amount.value = '${amount}';
        form.requestSubmit();`);
      const shown = await app.waitFor(`(${topNotice}).length > 0 && (${topNotice})`, 30000);
      assert.ok(shown[0][2].startsWith(KEPT), `${amount}: ${shown[0][2]}`);
      references.push(shown[0][2].slice(KEPT.length, KEPT.length + 36));
    }
    const queued = (await app.invoke('get_local_api_operations', {})).value.filter((row) => row.path === path);
    assert.deepEqual(queued.map((row) => row.id).sort(), [...references].sort());
    assert.equal(new Set(references).size, 3, 'three changes, each with its own reference');
  } finally {
    await shop.relay.open();
  }

  await openSection('sync', `!!document.querySelector('.sync-summary')`);
  await app.execute(`document.querySelector('[data-sync]').click();`);
  const line = await app.waitFor(`document.querySelector('[data-sync-message]')?.textContent`, 60000);
  assert.match(line, /^اكتملت المزامنة: 3 عملية نظام و0 فاتورة مرسلة؛ 0 معلّقة و0 تحتاج مراجعة/);
  assert.equal((await serverGet(`/api/v1/invoices/${invoice}`)).paid_amount, 40);
  const changes = received().filter((request) => request.method === 'PUT' && request.target === path);
  assert.deepEqual(changes.map((request) => [request.operation_id, JSON.parse(request.body)]),
    references.map((id, index) => [id, { paid_amount: [40, 60, 40][index] }]));
});

test('back online, the next change of a record kept offline goes out at once, after the kept one', async () => {
  const invoice = 1046;
  const path = `/api/v1/invoices/${invoice}/paid-amount`;
  const title = 'مصروف بعد عودة الاتصال';
  const collectButton = `!!document.querySelector('[data-invoice-collect]')`;
  const badgeOnline = `document.querySelector('.connection-badge')?.classList.contains('online')`;
  const openSheet = async () => {
    await openSection('invoices', `!!document.querySelector('[data-invoice-details="${invoice}"]')`);
    await app.execute(`document.querySelector('[data-invoice-details="${invoice}"]').click();`);
    await app.waitFor(collectButton, 20000);
  };
  const collect = (amount) => app.execute(`
    document.querySelector('.workspace-content > .notice')?.remove();
    document.querySelector('[data-invoice-collect]').click();
    const form = document.querySelector('dialog.record-editor[open] form');
    form.elements.paid_amount.value = '${amount}';
    form.requestSubmit();`);
  const addExpense = (name) => app.execute(`
    document.querySelector('.workspace-content > .notice')?.remove();
    const form = document.querySelector('form[data-expense-form]');
    form.closest('dialog.create-dialog')?.showModal();
    form.elements.title.value = ${JSON.stringify(name)};
    form.elements.amount.value = '12';
    form.requestSubmit();`);
  const shownNotice = () => app.waitFor(`(${topNotice}).length > 0 && (${topNotice})`, 30000);

  await openSheet();
  await shop.relay.close();
  const kept = [];
  try {
    await collect(70);
    kept.push((await shownNotice())[0][2]);
    await openSection('expenses', `!!document.querySelector('form[data-expense-form]')`);
    await addExpense(`${title} 1`);
    kept.push((await shownNotice())[0][2]);
  } finally {
    await shop.relay.open();
  }
  for (const text of kept) assert.ok(text.startsWith(KEPT), text);
  const [keptCollection, keptExpense] = kept.map((text) => text.slice(KEPT.length, KEPT.length + 36));

  // A new start of the page finds the server again; the kept changes stay in the queue.
  await app.execute('location.reload();');
  await app.waitFor(`!!document.querySelector('.nav-item[data-section="invoices"]') && ${badgeOnline}`, 30000);

  await openSheet();
  await collect(80);
  const corrected = await shownNotice();
  assert.deepEqual(corrected[0], ['notice notice-info', 'status', 'تم تسجيل التحصيل.']);
  await openSection('expenses', `!!document.querySelector('form[data-expense-form]')`);
  await addExpense(`${title} 2`);
  const added = await shownNotice();
  assert.equal(added[0][0], 'notice notice-info');
  assert.ok(!added[0][2].includes('حُفظ التغيير محلياً'), added[0][2]);
  assert.equal(await app.execute(`return ${badgeOnline};`), true, 'the badge stays online');

  // Each reached the server once, the kept one first.
  const puts = received().filter((request) => request.method === 'PUT' && request.target === path).slice(-2);
  assert.deepEqual(puts.map((request) => JSON.parse(request.body).paid_amount), [70, 80]);
  assert.equal(puts[0].operation_id, keptCollection);
  const posts = received().filter((request) => request.method === 'POST' && request.target === '/api/v1/expenses'
    && JSON.parse(request.body).title?.startsWith(title));
  assert.deepEqual(posts.map((request) => JSON.parse(request.body).title), [`${title} 1`, `${title} 2`]);
  assert.equal(posts[0].operation_id, keptExpense);
  assert.equal((await serverGet(`/api/v1/invoices/${invoice}`)).paid_amount, 80);
  const waiting = (await app.invoke('get_local_api_operations', {})).value.filter((row) => row.status === 'pending');
  assert.deepEqual(waiting, []);
});

test('the point of sale: once the server is back, its sync after a sale and its background sync turn the page online', async () => {
  const connection = `[document.querySelector('.connection-badge').classList.contains('offline'), document.querySelector('.sidebar-footer').classList.contains('offline')]`;
  const backgroundNotice = (start) => `document.querySelector('[data-pos-sync-notice]')?.textContent.startsWith('${start}')`;
  const openPosCut = async () => {
    await shop.relay.close();
    try {
      await openSection('overview', `!!document.querySelector('.status-grid')`);
      await openSection('pos', backgroundNotice('تعذّرت المزامنة بالخلفية'));
      assert.deepEqual(await app.execute(`return ${connection};`), [true, true]);
    } finally {
      await shop.relay.open();
    }
  };

  // The local catalog, from a sync with the server there.
  await openSection('pos', backgroundNotice('اكتملت المزامنة بالخلفية'));
  await openPosCut();
  await app.execute(`
    document.querySelector('[data-product-list] [data-add-product]:not([disabled])').click();
    const form = document.querySelector('[data-sale-form]');
    form.elements.customer_name.value = 'زبون بعد عودة الاتصال';
    form.elements.customer_phone.value = '0790000001';
    form.requestSubmit();`);
  await app.waitFor(`document.querySelector('.workspace-content > .notice')?.textContent.startsWith('حُفظت الفاتورة. تمت مزامنة 1 فاتورة')`, 60000);
  assert.deepEqual(await app.execute(`return ${connection};`), [false, false]);

  await openPosCut();
  await openSection('overview', `!!document.querySelector('.status-grid')`);
  await openSection('pos', backgroundNotice('اكتملت المزامنة بالخلفية'));
  assert.deepEqual(await app.execute(`return ${connection};`), [false, false]);
});
