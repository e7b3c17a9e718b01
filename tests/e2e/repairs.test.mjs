// The repairs and support screens in the real window against the sample server: the order
// list, status changes with their history, a part from stock taken out of the server's stock
// and given back, a support reply followed by the team's answer arriving by the poll, and a
// status change made while the server is out of reach, sent later by the sync button.
//
// As in screens.test.mjs, the sample server runs on a free port behind a TCP relay on the
// program's built-in port, so that the test can cut the connection while the server keeps
// its state.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { RelayedShop, sampleRequest } from './sample.mjs';

let server = null;

// The server stays up while the relay is closed; the program then finds nothing at its address.
const shop = new RelayedShop();
const openRelay = () => shop.relay.open();
const closeRelay = () => shop.relay.close();

let otherDevice;
const serverCall = async (method, path, body) => (await sampleRequest(method, path, { port: server.port, token: otherDevice, body })).json;
const serverStock = async (id) => (await serverCall('GET', '/api/v1/pos/products')).data.find((product) => product.id === id).quantity;

let app;

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(ready, 20000);
}

const topNotice = `document.querySelector('.workspace-content > .notice')?.textContent ?? ''`;
const openRepairs = () => openSection('repairs', `!!document.querySelector('.repair-orders tbody tr')`);
const rowOf = (number) => `[...document.querySelectorAll('.repair-orders tbody tr')].find((row) => row.cells[0].textContent === ${JSON.stringify(number)})`;
const detail = `document.querySelector('dialog.repair-detail-dialog[open]')`;

// Chooses a status in the order's select and saves its note in the dialog that opens.
async function changeStatus(number, status, note) {
  await app.execute(`
    const select = (${rowOf(number)}).querySelector('[data-repair-status]');
    select.value = arguments[0];
    select.dispatchEvent(new Event('change', { bubbles: true }));
    const form = document.querySelector('dialog.record-editor[open] form[data-record-editor]');
    form.elements.details.value = arguments[1];
    form.requestSubmit();`, [status, note]);
}

async function openDetail(number) {
  await app.execute(`(${rowOf(number)}).querySelector('[data-repair-view]').click();`);
  await app.waitFor(`!!${detail}`, 20000);
}

// The names in the detail's parts table.
async function detailParts() {
  return app.execute(`return [...${detail}.querySelector('.repair-parts tbody')?.rows ?? []].map((row) => row.cells[0].textContent);`);
}

before(async () => {
  ({ server, app, otherDevice } = await shop.open());
});

after(() => shop.close());

test('the repairs screen lists the sample orders, newest first', async () => {
  await openRepairs();
  const rows = await app.execute(`return [...document.querySelectorAll('.repair-orders tbody tr')].map((row) => [row.cells[0].textContent, row.cells[1].textContent, row.cells[3].textContent]);`);
  assert.deepEqual(rows.slice(0, 3), [['R-1006', 'هبة الحمصي', 'فحص'], ['R-1005', 'عمر الدمشقي', 'مكتمل'], ['R-1004', 'لين الخطيب', 'فحص']]);
  assert.equal(rows.length, 6);
  assert.equal(await app.execute(`return document.querySelector('.repair-categories tbody').rows.length;`), 4);
});

test('an order moves through two statuses and its history shows both notes', async () => {
  await openRepairs();
  await changeStatus('R-1006', 'in_progress', 'بدأ فحص قارئ الشريحة');
  await app.waitFor(`(${topNotice}) === 'تم تحديث حالة طلب الصيانة.'`, 20000);
  await changeStatus('R-1006', 'completed', 'تم تبديل قارئ الشريحة');
  await app.waitFor(`(${topNotice}) === 'تم تحديث حالة طلب الصيانة.' && (${rowOf('R-1006')}).cells[3].textContent === 'مكتمل'`, 20000);

  await openDetail('R-1006');
  const history = await app.execute(`return [...${detail}.querySelectorAll('tbody')].at(-1).rows.length && [...[...${detail}.querySelectorAll('tbody')].at(-1).rows].map((row) => [row.cells[0].textContent, row.cells[1].textContent]);`);
  assert.deepEqual(history.slice(0, 2), [['completed', 'تم تبديل قارئ الشريحة'], ['in_progress', 'بدأ فحص قارئ الشريحة']]);
  await app.execute(`${detail}.querySelector('[data-close-detail]').click();`);
});

test('a part from stock lowers the server stock, its removal gives it back, and the detail stays open', async () => {
  const before = await serverStock(203);
  await openRepairs();
  await openDetail('R-1004');
  assert.deepEqual(await detailParts(), []);
  await app.execute(`
    const form = ${detail}.querySelector('[data-repair-part-form]');
    form.elements.product_id.value = '203';
    form.elements.product_id.dispatchEvent(new Event('change', { bubbles: true }));
    form.elements.quantity.value = '2';
    form.requestSubmit();`);
  await app.waitFor(`!!${detail} && ${detail}.querySelector('.repair-parts tbody')?.rows.length === 1`, 20000);
  assert.deepEqual(await detailParts(), ['كابل USB-C إلى USB-C 1 متر']);
  assert.equal(await serverStock(203), before - 2);
  // The reloaded screen is under the dialog, which is still open.
  assert.equal(await app.execute(`return !!document.querySelector('.repair-orders') && document.querySelectorAll('dialog.repair-detail-dialog').length;`), 1);

  await app.execute(`window.confirm = () => true; ${detail}.querySelector('[data-part-delete]').click();`);
  await app.waitFor(`!!${detail} && !!${detail}.querySelector('.empty-state')`, 20000);
  assert.equal(await serverStock(203), before);
  assert.equal(await app.execute(`return document.querySelectorAll('dialog.repair-detail-dialog[open]').length;`), 1);
  await app.execute(`${detail}.querySelector('[data-close-detail]').click();`);
});

test('a support reply shows in its thread and the team answer arrives by the poll in the same ticket', async () => {
  await openSection('support', `!!document.querySelector('.support-ticket-item')`);
  await app.execute(`[...document.querySelectorAll('.support-ticket-item')].find((item) => item.getAttribute('data-support-ticket') === '3').click();`);
  await app.waitFor(`document.querySelector('.support-ticket-item.active')?.getAttribute('data-support-ticket') === '3'`, 20000);
  await app.execute(`
    const form = document.querySelector('[data-support-reply]');
    form.elements.body.value = 'الفرع الثاني يستخدم نفس الحساب.';
    form.requestSubmit();`);
  await app.waitFor(`(${topNotice}) === 'تم إرسال رسالتك.'`, 20000);
  const last = await app.execute(`
    const area = document.querySelector('.support-messages');
    area.dataset.drawnBefore = 'yes';
    const mine = [...area.querySelectorAll('.support-message.mine')].at(-1);
    return [document.querySelector('.support-ticket-item.active').getAttribute('data-support-ticket'), mine.querySelector('.support-message-body').textContent];`);
  assert.deepEqual(last, ['3', 'الفرع الثاني يستخدم نفس الحساب.']);

  // The same drawing of the thread (no new render) gains the team's message.
  const answer = await app.waitFor(
    `document.querySelector('.support-messages[data-drawn-before="yes"] .support-message:not(.mine):last-child .support-message-body')?.textContent`,
    20000,
  );
  assert.match(answer, /^شكراً لتوضيحك/);
  assert.equal(await app.execute(`return document.querySelector('.support-ticket-item.active').getAttribute('data-support-ticket');`), '3');
});

test('with the server out of reach the list shows from the cache and a status change waits for the sync button', async () => {
  await openRepairs();
  await closeRelay();
  try {
    await openRepairs();
    assert.equal(await app.execute(`return document.querySelector('.connection-badge').classList.contains('offline');`), true);
    await changeStatus('R-1002', 'completed', 'وصلت البطارية وتم التركيب');
    const text = await app.waitFor(`document.querySelector('.workspace-content > .notice-info[role="status"]')?.textContent`, 20000);
    assert.match(text, /حُفظ التغيير محلياً بانتظار المزامنة/);
    assert.equal(await app.execute(`return document.querySelectorAll('dialog.record-editor[open]').length;`), 0);
    const queued = (await app.invoke('get_local_api_operations', {})).value;
    assert.deepEqual(queued.map((row) => [row.method, row.path, row.status]), [['POST', '/api/v1/repairs/2/status', 'pending']]);
  } finally {
    await openRelay();
  }
  assert.equal((await serverCall('GET', '/api/v1/repairs/2')).status, 'waiting_parts');

  await openSection('sync', `!!document.querySelector('.sync-summary')`);
  await app.execute(`document.querySelector('[data-sync]').click();`);
  const line = await app.waitFor(`document.querySelector('[data-sync-message]')?.textContent`, 30000);
  assert.match(line, /^اكتملت المزامنة: 1 عملية نظام/);
  const repair = await serverCall('GET', '/api/v1/repairs/2');
  assert.deepEqual([repair.status, repair.status_updates[0].details], ['completed', 'وصلت البطارية وتم التركيب']);
});
