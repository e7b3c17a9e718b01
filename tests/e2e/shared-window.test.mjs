// Two people on one window, and a change whose answer comes after its screen was left, in the
// real window against the sample server. The owner's check-in made without a connection stays
// the owner's: a member of staff signing in next checks in online under their own session and
// sees what the server said, and the owner's is sent once, under the owner's session, by the
// owner's next sync. A refusal that arrives after the user opened another section is told
// on the screen then open, naming the section and the action. A sign-out pressed in the same
// instant as a change ends the session only once the change has gone out.
//
// As in offline-once.test.mjs, the sample server runs behind a TCP relay on the program's
// port, so the test can cut the connection while the server keeps its shop.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { RelayedShop, SAMPLE_EMAIL, SAMPLE_PASSWORD, sampleRequest, signInOnPage } from './sample.mjs';

const logFolder = mkdtempSync(join(tmpdir(), 'quorvel-received-'));
const RECEIVED = join(logFolder, 'received.jsonl');
const received = () => readFileSync(RECEIVED, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
const shop = new RelayedShop({ serverArgs: ['--received-log', RECEIVED] });

const OWNER_ID = 1;
const STAFF = { id: 3, name: 'رهف الخطيب', email: 'rahaf@sample.shop', password: 'Rahaf#2026x' };
const KEPT = 'انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة. المرجع: ';

let app;
let server;
let otherDevice;
const serverCall = (method, path, body) => sampleRequest(method, path, { port: server.port, token: otherDevice, body });
// The attendance log of one account on the server (the owner's device reads anyone's).
const logOf = async (userId) => (await serverCall('GET', `/api/v1/attendance?per_page=50&user_id=${userId}`)).json.data;
const openRows = async (userId) => (await logOf(userId)).filter((row) => row.check_out_at === null);
const checkIns = () => received().filter((entry) => entry.method === 'POST' && entry.target === '/api/v1/attendance/check-in');

const topNotices = `[...document.querySelectorAll('.workspace-content > .notice')].map((notice) => [notice.className, notice.getAttribute('role'), notice.textContent])`;

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(ready, 20000);
}

const attendanceWith = (action) => `!!document.querySelector('[data-attendance-action="${action}"]:not([disabled])')`;

// Presses an attendance button and waits for the notice of the screen drawn after it.
async function pressAttendance(action) {
  await app.execute(`document.querySelector('.workspace-content > .notice')?.remove();
    document.querySelector('[data-attendance-action="${action}"]').click();`);
  return app.waitFor(`(${topNotices}).length > 0 && (${topNotices})`, 30000);
}

async function signOut() {
  await app.execute(`document.querySelector('[data-sign-out]').click();`);
  await app.waitFor(`!!document.querySelector('#activation-form')`, 20000);
}

async function signInAs({ email, password }) {
  await app.execute(`
    const form = document.querySelector('#activation-form');
    form.elements.email.value = arguments[0];
    form.elements.password.value = arguments[1];
    form.requestSubmit();`, [email, password]);
  await app.waitFor(`!!document.querySelector('.app-shell .nav-item[data-section="attendance"]')`, 20000);
}

before(async () => {
  ({ server, app, otherDevice } = await shop.open());
  // The member of staff gets a password, as the owner's users screen would give one.
  const staff = await serverCall('PUT', `/api/v1/users/${STAFF.id}`, {
    name: STAFF.name, email: STAFF.email, role: 'employee', permissions: [],
    password: STAFF.password, password_confirmation: STAFF.password,
  });
  assert.equal(staff.status, 200, JSON.stringify(staff.json));
});

after(async () => {
  await shop.close();
  rmSync(logFolder, { recursive: true, force: true });
});

test('two people on one window: each check-in reaches the server once, under its own session', async () => {
  assert.deepEqual([await openRows(OWNER_ID), await openRows(STAFF.id)], [[], []]);

  // The owner checks in while the connection is down: kept for the next sync.
  await openSection('attendance', attendanceWith('check-in'));
  await shop.relay.close();
  let kept;
  try {
    kept = await pressAttendance('check-in');
  } finally {
    await shop.relay.open();
  }
  assert.equal(kept.length, 1, JSON.stringify(kept));
  assert.ok(kept[0][2].startsWith(KEPT), kept[0][2]);
  const reference = kept[0][2].slice(KEPT.length, KEPT.length + 36);

  // The owner leaves; a member of staff signs in on the same window, online.
  await signOut();
  await signInAs(STAFF);
  await openSection('attendance', attendanceWith('check-in'));
  const told = await pressAttendance('check-in');
  assert.deepEqual(told, [['notice notice-info', 'status', 'تم تسجيل الحضور.']]);
  assert.deepEqual((await openRows(STAFF.id)).map((row) => row.user_name), [STAFF.name]);
  assert.deepEqual(await openRows(OWNER_ID), [], 'the owner\'s check-in waits for the owner');
  const queue = (await app.invoke('get_local_api_operations', {})).value;
  assert.deepEqual(queue.map((row) => [row.id, row.status, row.other_account]), [[reference, 'pending', true]]);

  // The owner comes back and syncs: the kept check-in goes out once, under the owner's session.
  await signOut();
  await signInOnPage(app);
  await openSection('sync', `!!document.querySelector('.sync-summary')`);
  await app.execute(`document.querySelector('[data-sync]').click();`);
  const line = await app.waitFor(`document.querySelector('[data-sync-message]')?.textContent`, 60000);
  assert.match(line, /^اكتملت المزامنة: 1 عملية نظام/);
  assert.equal((await openRows(OWNER_ID)).length, 1);
  assert.equal((await openRows(STAFF.id)).length, 1);
  const sent = checkIns();
  assert.equal(sent.length, 2, JSON.stringify(sent));
  assert.equal(sent.filter((entry) => entry.operation_id === reference).length, 1);
});

test('a refusal that arrives after another section was opened is told on the open screen', async () => {
  // The owner's screen offers a check-out that another device of the shop has just made.
  if ((await openRows(OWNER_ID)).length === 0) await serverCall('POST', '/api/v1/attendance/check-in');
  await openSection('attendance', attendanceWith('check-out'));
  assert.equal((await serverCall('POST', '/api/v1/attendance/check-out')).status, 200);

  // Pressed, and another section opened before any answer can come.
  await app.execute(`
    document.querySelector('[data-attendance-action="check-out"]').click();
    document.querySelector('.nav-item[data-section="expenses"]').click();`);
  const shown = await app.waitFor(`!!document.querySelector('[data-edit-expense]') && document.querySelector('.workspace-content > .notice-error') && (${topNotices})`, 30000);
  assert.deepEqual(shown, [['notice notice-error', 'alert', 'الحضور: تسجيل انصراف — لا يوجد حضور مفتوح لتسجيل الانصراف.']]);
  assert.deepEqual(await app.execute(`return [document.querySelector('.topbar h1').textContent, document.querySelector('.nav-item.active').dataset.section];`),
    ['المصروفات', 'expenses']);
});

test('a check-out and a sign-out pressed in the same instant: the check-out reaches the server before the session ends', async () => {
  if ((await openRows(OWNER_ID)).length === 0) await serverCall('POST', '/api/v1/attendance/check-in');
  await openSection('attendance', attendanceWith('check-out'));
  await app.execute(`
    document.querySelector('[data-attendance-action="check-out"]').click();
    document.querySelector('[data-sign-out]').click();`);
  await app.waitFor(`!!document.querySelector('#activation-form')`, 30000);
  assert.deepEqual(await openRows(OWNER_ID), [], 'the check-out was sent under the owner\'s session');
});
