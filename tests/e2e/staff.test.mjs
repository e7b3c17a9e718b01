// The payroll, user account and attendance screens in the real window against the sample
// server: their sample rows, a payroll entry added, a user created with two permissions, a
// check-in and check-out, and with the server cut off the lists from the cache while a new
// user (a password-bearing change) is refused and never queued.
//
// As in screens.test.mjs, the sample server runs on a free port behind a TCP relay on the
// program's built-in port, so that the connection can be cut while the server keeps its state.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { RelayedShop, sampleRequest } from './sample.mjs';

const NEEDS_SERVER = 'يحتاج هذا التغيير إلى اتصال بالخادم ولم يُحفظ لأنه يتضمن كلمة مرور: ';

let server = null;

// The server stays up while the relay is closed; the program then finds nothing at its address.
const shop = new RelayedShop();
const openRelay = () => shop.relay.open();
const closeRelay = () => shop.relay.close();

let otherDevice;
const serverCall = (method, path, body, token = otherDevice) => sampleRequest(method, path, { port: server.port, token, body });

let app;
const topNotice = `document.querySelector('.workspace-content > .notice')?.textContent ?? ''`;
const listCells = `[...document.querySelectorAll('.local-sales tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent.trim()))`;

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(ready, 20000);
}

const openPayrolls = () => openSection('payrolls', `!!document.querySelector('[data-edit-payroll]')`);
const openUsers = () => openSection('users', `!!document.querySelector('[data-edit-user]')`);
const openAttendance = () => openSection('attendance', `!!document.querySelector('[data-attendance-action]')`);

before(async () => {
  ({ server, app, otherDevice } = await shop.open());
});

after(() => shop.close());

test('each screen lists its sample rows', async () => {
  await openPayrolls();
  const payrolls = await app.execute(`return ${listCells};`);
  assert.equal(payrolls.length, 8);
  assert.ok(payrolls.some((row) => row[0] === 'سامر حداد'), 'a former employee keeps his entries');
  await openUsers();
  const users = await app.execute(`return ${listCells}.map((row) => row.slice(0, 3));`);
  assert.deepEqual(users, [
    ['محمد الحلبي', 'mohammad@sample.shop', 'مدير'],
    ['رهف الخطيب', 'rahaf@sample.shop', 'موظف'],
    ['عمر الشامي', 'omar@sample.shop', 'موظف'],
    ['لين العلي', 'leen@sample.shop', 'موظف'],
  ]);
  assert.equal(await app.execute(`return document.querySelectorAll('fieldset.permission-group').length;`), 9);
  await openAttendance();
  const log = await app.execute(`return ${listCells};`);
  assert.equal(log.length, 7);
  assert.ok(log.every((row) => row[0] === 'صاحب المحل' && row[2] !== '—'), JSON.stringify(log));
});

test('a payroll entry added in the dialog appears in the list with the net the server computed', async () => {
  await openPayrolls();
  await app.execute(`
    document.querySelector('.create-modal-trigger').click();
    const form = document.querySelector('form[data-payroll-form]');
    form.elements.user_id.value = '5';
    form.elements.base_salary.value = '1300';
    form.elements.bonuses.value = '120.5';
    form.elements.deductions.value = '';
    form.elements.notes.value = 'مكافأة مبيعات الشواحن';
    form.requestSubmit();`);
  await app.waitFor(`(${topNotice}) === 'تم حفظ مسير الراتب.'`, 20000);
  const now = new Date();
  const row = await app.execute(`return ${listCells}.find((cells) => cells[0] === 'لين العلي' && cells[2] === '${now.getMonth() + 1}');`);
  assert.ok(row, 'the new entry is listed');
  assert.equal(row[1], String(now.getFullYear()));
  const expected = await app.execute(`return [1300, 120.5, 0, 1420.5].map((n) => new Intl.NumberFormat('ar', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n));`);
  assert.deepEqual(row.slice(3, 7), expected);
  const stored = (await serverCall('GET', '/api/v1/payrolls?per_page=100')).json.data.filter((entry) => entry.notes === 'مكافأة مبيعات الشواحن');
  assert.deepEqual(stored.map((entry) => [entry.user_id, entry.bonuses, entry.deductions, entry.net_salary]), [[5, 120.5, 0, 1420.5]]);
});

test('a user created with two permissions is recorded with exactly those and can sign in', async () => {
  await openUsers();
  await app.execute(`
    document.querySelector('.create-modal-trigger').click();
    const form = document.querySelector('form[data-user-form]');
    form.elements.name.value = 'سلمى درويش';
    form.elements.email.value = 'salma@sample.shop';
    form.elements.password.value = 'Salma#2026';
    form.elements.password_confirmation.value = 'Salma#2026';
    form.querySelector('[data-user-permission="pos.create"]').checked = true;
    form.querySelector('[data-user-permission="reports.view"]').checked = true;
    form.requestSubmit();`);
  await app.waitFor(`(${topNotice}) === 'تم إنشاء حساب المستخدم.'`, 20000);
  assert.ok(await app.execute(`return ${listCells}.some((row) => row[0] === 'سلمى درويش');`));

  const listed = (await serverCall('GET', '/api/v1/users?per_page=100')).json;
  const salma = listed.data.find((user) => user.email === 'salma@sample.shop');
  assert.deepEqual(salma.permissions, ['pos.create', 'reports.view']);
  assert.equal(salma.role, 'employee');
  assert.doesNotMatch(JSON.stringify(listed), /Salma#2026|password/);
  const employees = (await serverCall('GET', '/api/v1/employees')).json.data;
  assert.ok(employees.some((employee) => employee.id === salma.id && employee.name === 'سلمى درويش'));
  const login = await serverCall('POST', '/api/v1/login', { email: 'salma@sample.shop', password: 'Salma#2026' }, undefined);
  assert.equal(login.status, 200);
  const me = await serverCall('GET', '/api/v1/me', undefined, login.json.token);
  assert.equal(me.json.user.id, salma.id);
});

test('check-in then check-out adds one attendance row with both times', async () => {
  await openAttendance();
  const before = await app.execute(`return ${listCells}.length;`);
  assert.equal(await app.execute(`return document.querySelector('[data-attendance-action="check-out"]').disabled;`), true);
  await app.execute(`document.querySelector('[data-attendance-action="check-in"]').click();`);
  await app.waitFor(`(${topNotice}) === 'تم تسجيل الحضور.'`, 20000);
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('[data-attendance-action]')].map((b) => b.disabled);`), [true, false]);
  assert.equal(await app.execute(`return ${listCells}[0][2];`), '—');
  await app.execute(`document.querySelector('[data-attendance-action="check-out"]').click();`);
  await app.waitFor(`(${topNotice}) === 'تم تسجيل الانصراف.'`, 20000);
  const rows = await app.execute(`return ${listCells};`);
  assert.equal(rows.length, before + 1);
  assert.notEqual(rows[0][1], '—');
  assert.notEqual(rows[0][2], '—');
  const log = (await serverCall('GET', '/api/v1/attendance?per_page=50&user_id=1')).json.data;
  assert.ok(log[0].check_in_at && log[0].check_out_at, JSON.stringify(log[0]));
});

test('with the server cut off the lists show from the cache and a new user is refused, not queued', async () => {
  await openPayrolls();
  await openUsers();
  await openAttendance();
  await closeRelay();
  try {
    await openPayrolls();
    assert.ok((await app.execute(`return ${listCells};`)).length >= 9);
    assert.equal(await app.execute(`return document.querySelector('.connection-badge').classList.contains('offline');`), true);
    await openAttendance();
    await openUsers();
    await app.execute(`
      document.querySelector('.create-modal-trigger').click();
      const form = document.querySelector('form[data-user-form]');
      form.elements.name.value = 'باسل';
      form.elements.email.value = 'basel@sample.shop';
      form.elements.password.value = 'Basel#2026';
      form.elements.password_confirmation.value = 'Basel#2026';
      form.requestSubmit();`);
    const error = await app.waitFor(`document.querySelector('form[data-user-form] .notice-error')?.textContent`, 30000);
    assert.ok(error.startsWith(NEEDS_SERVER), error);
    const form = await app.execute(`
      const form = document.querySelector('form[data-user-form]');
      return [!!form.closest('dialog[open]'), form.elements.name.value, form.elements.password.value, form.querySelector('button[type="submit"]').disabled];`);
    assert.deepEqual(form, [true, 'باسل', 'Basel#2026', false]);
    const queued = await app.invoke('get_local_api_operations', {});
    assert.deepEqual(queued, { ok: true, value: [] });
  } finally {
    await openRelay();
  }
  const users = (await serverCall('GET', '/api/v1/users?per_page=100')).json.data;
  assert.ok(!users.some((user) => user.email === 'basel@sample.shop'));
});
