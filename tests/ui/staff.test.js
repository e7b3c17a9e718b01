import { cleanPage, invoke, resetPage, root, sentBodies, serveApi, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { formatMoney } from '../../ui/src/core/format.js';
import {
  attendancePath,
  payrollBody,
  payrollDefaults,
  permissionModules,
  permissionsBody,
  renderAttendance,
  renderPayrolls,
  renderUsers,
} from '../../ui/src/screens/staff.js';

const ONLINE = { mode: 'online', message: '' };
const NEEDS_SERVER = 'يحتاج هذا التغيير إلى اتصال بالخادم ولم يُحفظ لأنه يتضمن كلمة مرور: Could not connect to server';

const $ = (selector) => root().querySelector(selector);
const $$ = (selector) => [...root().querySelectorAll(selector)];
const text = (selector) => $(selector)?.textContent.trim() ?? null;

beforeEach(() => resetPage(state));

afterEach(cleanPage);

// ---- payrolls ----

const EMPLOYEES = { data: [{ id: 3, name: 'رهف الخطيب' }, { id: 4, name: 'عمر الشامي' }] };
const PAYROLLS = {
  data: [
    { id: 11, user_id: 4, employee_name: 'عمر الشامي', period_year: 2026, period_month: 11, base_salary: 1850, bonuses: 200, deductions: null, net_salary: 2050, notes: null },
    { id: 12, user_id: 9, employee_name: 'سامر حداد', period_year: 2026, period_month: 10, base_salary: 1400, net_salary: 1400, notes: 'آخر راتب' },
  ],
};

async function openPayrolls(extra = {}, employees = EMPLOYEES) {
  serveApi({ 'GET /api/v1/payrolls?per_page=100': PAYROLLS, 'GET /api/v1/employees': employees, ...extra });
  renderPayrolls(ONLINE);
  await settle();
}

describe('payrolls', () => {
  test('defaults are this month on the local clock; the body reads numbers and zeroes empty extras', () => {
    expect(payrollDefaults(new Date(2026, 0, 31, 23, 30))).toEqual({ period_year: 2026, period_month: 1, bonuses: 0, deductions: 0 });
    expect(payrollBody({ user_id: '4', period_year: '2026', period_month: '12', base_salary: '1850.5', bonuses: '', deductions: ' ', notes: '' })).toEqual({
      user_id: 4, period_year: 2026, period_month: 12, base_salary: 1850.5, bonuses: 0, deductions: 0, notes: '',
    });
  });

  test('the list shows the server figures; adding sends the body and shows the fixed notice', async () => {
    await openPayrolls({ 'POST /api/v1/payrolls': { message: 'تم إنشاء مسير الراتب.' } });
    const cells = $$('.local-sales tbody tr').map((row) => [...row.cells].slice(0, 7).map((c) => c.textContent));
    expect(cells[0]).toEqual(['عمر الشامي', '2026', '11', formatMoney(1850), formatMoney(200), formatMoney(0), formatMoney(2050)]);
    expect(cells[1][4]).toBe(formatMoney(0));

    const form = document.querySelector('form[data-payroll-form]');
    expect(form.closest('dialog')).not.toBeNull();
    expect([...form.elements.user_id.options].map((option) => [option.value, option.textContent])).toEqual([
      ['', 'اختر الموظف'], ['3', 'رهف الخطيب'], ['4', 'عمر الشامي'],
    ]);
    form.elements.user_id.value = '3';
    form.elements.base_salary.value = '1600';
    form.elements.bonuses.value = '';
    form.elements.deductions.value = '';
    form.requestSubmit();
    await settle();
    const year = new Date().getFullYear();
    const month = new Date().getMonth() + 1;
    expect(sentBodies('POST', '/api/v1/payrolls')).toEqual([
      { user_id: 3, period_year: year, period_month: month, base_salary: 1600, bonuses: 0, deductions: 0, notes: '' },
    ]);
    expect(text('.workspace-content > .notice')).toBe('تم حفظ مسير الراتب.');
  });

  test('a refused add keeps the dialog filled with the error at the top and the button usable', async () => {
    await openPayrolls({ 'POST /api/v1/payrolls': () => Promise.reject('يوجد مسير راتب لهذا الموظف عن الشهر نفسه.') });
    const form = document.querySelector('form[data-payroll-form]');
    form.elements.user_id.value = '4';
    form.elements.base_salary.value = '1850';
    form.requestSubmit();
    await settle();
    expect(form.isConnected && form.closest('dialog')).toBeTruthy();
    expect(form.querySelector('.notice-error').textContent).toBe('يوجد مسير راتب لهذا الموظف عن الشهر نفسه.');
    expect(form.elements.base_salary.value).toBe('1850');
    expect(form.querySelector('button[type="submit"]').disabled).toBe(false);
  });

  test('an entry of an employee no longer listed keeps that employee when saved untouched', async () => {
    await openPayrolls({ 'PUT /api/v1/payrolls/12': { message: 'تم تحديث مسير الراتب.' } });
    $('[data-edit-payroll="12"]').click();
    const editor = document.querySelector('dialog.record-editor:not(.create-dialog) form');
    const select = editor.querySelector('select[name="user_id"]');
    expect([select.value, select.selectedOptions[0].textContent]).toEqual(['9', 'سامر حداد']);
    editor.requestSubmit();
    await settle();
    expect(sentBodies('PUT', '/api/v1/payrolls/12')).toEqual([
      { user_id: 9, period_year: 2026, period_month: 10, base_salary: 1400, bonuses: 0, deductions: 0, notes: 'آخر راتب' },
    ]);
    expect(text('.workspace-content > .notice')).toBe('تم تحديث مسير الراتب.');
  });

  test('without employees there is no add form, and the list is still shown', async () => {
    await openPayrolls({}, { data: [] });
    expect(text('.staff-panel .empty-state')).toBe('لا يوجد موظفون مسجلون لعرض الرواتب.');
    expect(document.querySelector('[data-payroll-form], .create-modal-trigger')).toBeNull();
    expect($$('.local-sales tbody tr')).toHaveLength(2);
  });

  test('either list failing fails the screen with its error', async () => {
    serveApi({ 'GET /api/v1/payrolls?per_page=100': PAYROLLS, 'GET /api/v1/employees': () => Promise.reject('خطأ في الخادم') });
    renderPayrolls(ONLINE);
    await settle();
    expect($$('.workspace-content > *').map((element) => [element.getAttribute('role'), element.textContent])).toEqual([['alert', 'خطأ في الخادم']]);
  });
});

// ---- users ----

const MODULES = {
  users: { label: 'الموظفون', actions: ['view', 'create', 'update'] },
  payrolls: { label: 'الرواتب', actions: ['view', 'update', 'export'] },
  reports: {},
};
const USERS = {
  data: [
    { id: 3, name: 'رهف الخطيب', email: 'rahaf@sample.shop', role: 'employee', permissions: ['users.view', 'payrolls.update', 'stale.view', 7] },
    { id: 4, name: 'عمر', email: 'omar@sample.shop', role: 'manager', permissions: 'users.view' },
    { id: 2, name: 'محمد', email: 'm@sample.shop', role: 'admin' },
  ],
  meta: { total: 120, modules: MODULES },
};

async function openUsers(extra = {}, userId = undefined) {
  serveApi({ 'GET /api/v1/users?per_page=100': USERS, ...extra });
  renderUsers(ONLINE, '', userId);
  await settle();
}
const ticked = () => $$('[data-user-permission]').filter((box) => box.checked).map((box) => box.getAttribute('data-user-permission'));

describe('users and permissions', () => {
  test('the matrix comes from the modules: captions, default actions, the key as legend', async () => {
    await openUsers();
    const form = document.querySelector('form[data-user-form]');
    const groups = [...form.querySelectorAll('fieldset.permission-group')].map((group) => [
      group.querySelector('legend').textContent,
      [...group.querySelectorAll('.permission-option')].map((option) => option.textContent.trim()),
    ]);
    expect(groups).toEqual([
      ['الموظفون', ['عرض', 'إضافة', 'تعديل']],
      ['الرواتب', ['عرض', 'تعديل', 'export']],
      ['reports', ['عرض', 'إضافة', 'تعديل']],
    ]);
    expect(ticked()).toEqual([]);
    expect(text('.local-sales .section-heading p')).toBe('120 مستخدم');
    expect($$('.local-sales tbody tr').map((row) => row.cells[2].textContent)).toEqual(['موظف', 'موظف', 'مدير']);
  });

  test.each([
    ['in meta', { meta: { modules: { users: { label: 'الموظفون' } } } }],
    ['beside the rows', { modules: { users: { label: 'الموظفون' } } }],
  ])('the modules are read %s', (_, answer) => {
    expect(permissionModules({ data: [], ...answer }).map((module) => module.caption)).toEqual(['الموظفون']);
  });

  test('editing ticks the held keys; saving untouched sends exactly those, the role kept, no password', async () => {
    await openUsers({ 'PUT /api/v1/users/3': { message: 'تم تحديث حساب المستخدم.' }, 'PUT /api/v1/users/4': {} });
    $('[data-edit-user="3"]').click();
    await settle();
    expect(text('.staff-panel h2')).toBe('تعديل حساب المستخدم');
    expect(ticked()).toEqual(['users.view', 'payrolls.update']);
    document.querySelector('form[data-user-form]').requestSubmit();
    await settle();
    expect(sentBodies('PUT', '/api/v1/users/3')).toEqual([
      { name: 'رهف الخطيب', email: 'rahaf@sample.shop', role: 'employee', permissions: { users: { view: true }, payrolls: { update: true } } },
    ]);
    expect(text('.workspace-content > .notice')).toBe('تم تحديث حساب المستخدم.');
    expect(text('.staff-panel h2')).toBe('إضافة مستخدم');

    // A role this form does not know is saved as it was, never turned into "employee".
    $('[data-edit-user="4"]').click();
    await settle();
    expect(ticked()).toEqual([]);
    document.querySelector('form[data-user-form]').requestSubmit();
    await settle();
    expect(sentBodies('PUT', '/api/v1/users/4')[0]).toMatchObject({ role: 'manager', permissions: {} });
    expect(text('.workspace-content > .notice')).toBe('تم حفظ المستخدم.');
  });

  test('creating sends the ticked permissions and both password fields', async () => {
    await openUsers({ 'POST /api/v1/users': {} });
    const form = document.querySelector('form[data-user-form]');
    expect(form.closest('dialog.create-dialog')).not.toBeNull();
    expect([form.elements.password.required, form.elements.password_confirmation.required]).toEqual([true, true]);
    Object.assign(form.elements.name, { value: 'سلمى' });
    Object.assign(form.elements.email, { value: 'salma@sample.shop' });
    form.elements.password.value = 'Salma#2026';
    form.elements.password_confirmation.value = 'Salma#2027';
    form.querySelector('[data-user-permission="payrolls.export"]').checked = true;
    form.querySelector('[data-user-permission="reports.view"]').checked = true;
    form.requestSubmit();
    await settle();
    expect(sentBodies('POST', '/api/v1/users')).toEqual([{
      name: 'سلمى', email: 'salma@sample.shop', role: 'employee',
      permissions: { payrolls: { export: true }, reports: { view: true } },
      password: 'Salma#2026', password_confirmation: 'Salma#2027',
    }]);
    expect(text('.workspace-content > .notice')).toBe('تم حفظ المستخدم.');
  });

  test('a password change the host will not keep offline shows its message and keeps the form', async () => {
    await openUsers({ 'POST /api/v1/users': () => Promise.reject(NEEDS_SERVER) });
    const form = document.querySelector('form[data-user-form]');
    form.elements.name.value = 'سلمى';
    form.elements.email.value = 'salma@sample.shop';
    form.elements.password.value = 'Salma#2026';
    form.elements.password_confirmation.value = 'Salma#2026';
    form.querySelector('[data-user-permission="users.view"]').checked = true;
    form.requestSubmit();
    await settle();
    expect([...form.querySelectorAll('.notice-error')].map((notice) => [notice.getAttribute('role'), notice.textContent])).toEqual([['alert', NEEDS_SERVER]]);
    expect([form.elements.name.value, form.elements.password.value, ticked()]).toEqual(['سلمى', 'Salma#2026', ['users.view']]);
    expect(form.querySelector('button[type="submit"]').disabled).toBe(false);
    expect(form.closest('dialog')).not.toBeNull();
    expect(state.forcedOffline).toBe(false);
  });

  test('the permissions object takes module and action from each key, and keeps odd names as members', () => {
    const body = permissionsBody(['users.view', 'users.create', '__proto__.view', 'broken.', '.view', 'plain']);
    expect(JSON.parse(JSON.stringify(body))).toEqual(JSON.parse('{"users":{"view":true,"create":true},"__proto__":{"view":true}}'));
    expect(Object.getPrototypeOf(body)).toBe(Object.prototype);
  });
});

// ---- attendance ----

const LOG = {
  data: [
    { user_name: 'صاحب المحل', check_in_at: '2026-12-15T06:00:00Z', check_out_at: null },
    { user_name: 'صاحب المحل', check_in_at: '2026-12-14T06:00:00Z', check_out_at: '2026-12-14T14:00:00Z' },
  ],
};

describe('attendance', () => {
  test.each([
    [{ user: { id: 7 } }, '/api/v1/attendance?per_page=50&user_id=7'],
    [{ user: { id: '7' } }, '/api/v1/attendance?per_page=50&user_id=7'],
    [{ user: { id: 1.5 } }, null],
    [{ user: { id: 'abc' } }, null],
    [{ user: { id: '' } }, null],
    [{ user: { id: null } }, null],
    [{ user: { id: true } }, null],
    [{ user: { id: 0 } }, null],
    [{ user: { id: 2 ** 53 } }, null],
    [{ id: 7 }, null],
    [null, null],
  ])('own account %j asks for %s', (me, path) => {
    expect(attendancePath(me)).toBe(path);
  });

  test('an own account without a usable id shows an error and asks for no log', async () => {
    serveApi({ 'GET /api/v1/me': { email: 'owner@sample.shop', name: 'صاحب المحل' } });
    renderAttendance(ONLINE);
    await settle();
    expect(invoke.mock.calls.map(([, args]) => args.path)).toEqual(['/api/v1/me']);
    expect($('.workspace-content > .notice-error').getAttribute('role')).toBe('alert');
    expect(text('.workspace-content > .notice-error')).toBe('تعذّر تحديد رقم حسابك من الخادم، فلم يُطلب سجل الحضور.');
  });

  test('an open record enables only check-out; a refused check-out is told in the info notice', async () => {
    serveApi({
      'GET /api/v1/me': { user: { id: 1 } },
      'GET /api/v1/attendance?per_page=50&user_id=1': LOG,
      'POST /api/v1/attendance/check-out': () => Promise.reject('لا يوجد حضور مفتوح لتسجيل الانصراف.'),
    });
    renderAttendance(ONLINE);
    await settle();
    const button = (action) => $(`[data-attendance-action="${action}"]`);
    expect([button('check-in').disabled, button('check-out').disabled]).toEqual([true, false]);
    expect($$('.local-sales tbody tr')[0].cells[2].textContent).toBe('—');
    expect(text('.local-sales .section-heading p')).toBe('2 سجل');
    button('check-out').click();
    await settle();
    expect(sentBodies('POST', '/api/v1/attendance/check-out')).toEqual([null]);
    expect($('.workspace-content > .notice').getAttribute('role')).toBe('status');
    expect(text('.workspace-content > .notice')).toBe('تعذّر تسجيل العملية: لا يوجد حضور مفتوح لتسجيل الانصراف.');
  });

  test('a log of closed records enables only check-in', async () => {
    serveApi({ 'GET /api/v1/me': { user: { id: 1 } }, 'GET /api/v1/attendance?per_page=50&user_id=1': { data: LOG.data.slice(1), meta: { total: 31 } } });
    renderAttendance(ONLINE);
    await settle();
    expect([$('[data-attendance-action="check-in"]').disabled, $('[data-attendance-action="check-out"]').disabled]).toEqual([false, true]);
    expect(text('.local-sales .section-heading p')).toBe('31 سجل');
  });
});
