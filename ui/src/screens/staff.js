// The team screens: monthly payrolls, the shop's user accounts with their permission matrix,
// and the signed-in user's own attendance with check-in and check-out. All their data lives on
// the server; every change ends in a fresh drawing of the screen with the server's state.
import { callApi, getAll } from '../core/bridge.js';
import { escapeHtml, formatCell, listOf, money, noticeHtml, plainNumber } from '../core/format.js';
import { screenRenderers } from '../core/screens.js';
import { drawScreen, loadScreen } from '../frame/frame.js';
import { recordsOf } from '../widgets/answers.js';
import { pressChange, wireChangeForm, wireCreateForm } from '../widgets/changes.js';
import { confirmDelete, openRecordEditor, selectOptionsHtml } from '../widgets/dialogs.js';
import { stillShown } from '../widgets/drawn.js';
import { dataTableHtml, eachControl, renderListTable } from '../widgets/table.js';

const idText = (record) => String(Number(record?.id));

// The number `total` inside `meta`, else the number of rows.
function totalOf(answer, rows) {
  const total = answer?.meta?.total;
  return total === undefined || total === null ? rows.length : Number(total);
}

const topNotice = (notice) => (notice ? noticeHtml(notice, 'info') : '');

// ---- payrolls ----

const PAYROLL_HEADINGS = ['الموظف', 'السنة', 'الشهر', 'الأساسي', 'المكافآت', 'الحسميات', 'الصافي', 'إجراءات'];

// The month's defaults of a new entry: this year and month on the shop's clock.
export function payrollDefaults(today = new Date()) {
  return { period_year: today.getFullYear(), period_month: today.getMonth() + 1, bonuses: 0, deductions: 0 };
}

// The new-entry body from the add form's fields; empty bonuses and deductions are 0.
export function payrollBody(fields) {
  const optional = (text) => (String(text ?? '').trim() === '' ? 0 : Number(text));
  return {
    user_id: Number(fields.user_id),
    period_year: Number(fields.period_year),
    period_month: Number(fields.period_month),
    base_salary: Number(fields.base_salary),
    bonuses: optional(fields.bonuses),
    deductions: optional(fields.deductions),
    notes: String(fields.notes ?? ''),
  };
}

function payrollFormHtml(employees) {
  if (employees.length === 0) return '<p class="empty-state">لا يوجد موظفون مسجلون لعرض الرواتب.</p>';
  const defaults = payrollDefaults();
  const options = employees.map((employee) => ({ value: Number(employee.id), label: employee.name ?? '' }));
  return `<form class="sale-form" data-payroll-form data-modal-create data-modal-title="إضافة مسير راتب" data-trigger-label="إضافة مسير راتب">
      <label>الموظف<select name="user_id" required>${selectOptionsHtml(options, '', 'اختر الموظف')}</select></label>
      <div class="form-grid">
        <label>السنة<input type="number" name="period_year" min="2000" max="2100" value="${defaults.period_year}" required></label>
        <label>الشهر<input type="number" name="period_month" min="1" max="12" value="${defaults.period_month}" required></label>
      </div>
      <label>الراتب الأساسي<input type="number" name="base_salary" min="0" step="0.01" required></label>
      <label>المكافآت<input type="number" name="bonuses" min="0" step="0.01" value="${defaults.bonuses}"></label>
      <label>الحسميات<input type="number" name="deductions" min="0" step="0.01" value="${defaults.deductions}"></label>
      <label>ملاحظات<textarea name="notes" rows="2"></textarea></label>
      <button type="submit" class="primary-button">حفظ مسير الراتب</button>
    </form>`;
}

// What a payroll entry's cells show, the actions' cell last.
function payrollTexts(entry) {
  return [
    formatCell(entry, 'employee_name'),
    plainNumber(entry.period_year),
    plainNumber(entry.period_month),
    ...['base_salary', 'bonuses', 'deductions', 'net_salary'].map((key) => money(entry[key])),
    '',
  ];
}

function payrollRowHtml(entry) {
  const id = escapeHtml(idText(entry));
  const cells = payrollTexts(entry).slice(0, -1).map((text) => `<td>${escapeHtml(text)}</td>`).join('');
  return `<tr>
      ${cells}
      <td class="record-actions"><button type="button" class="text-button" data-edit-payroll="${id}">تعديل</button><button type="button" class="text-button" data-delete-payroll="${id}">حذف</button></td>
    </tr>`;
}

function payrollsHtml(entries, employees, notice) {
  const list = entries.length === 0
    ? '<p class="empty-state">لا توجد مسيرات رواتب.</p>'
    : dataTableHtml(PAYROLL_HEADINGS, entries, payrollRowHtml, payrollTexts);
  return `${topNotice(notice)}
    <section class="pos-checkout staff-panel">
      <div class="section-heading"><div><h2>إضافة مسير راتب</h2><p>يُحسب صافي الراتب: الأساسي + المكافآت − الحسميات.</p></div></div>
      ${payrollFormHtml(employees)}
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>مسيرات الرواتب</h2></div></div>
      ${list}
    </section>`;
}

function payrollEditorFields(entry, employees) {
  const options = employees.map((employee) => ({ value: String(Number(employee.id)), label: employee.name ?? '' }));
  // An employee who has left the list stays the entry's own choice, under the entry's name.
  const current = entry.user_id === undefined || entry.user_id === null ? '' : String(entry.user_id);
  if (current !== '' && !options.some((option) => option.value === current)) {
    options.unshift({ value: current, label: entry.employee_name ?? current });
  }
  return [
    { name: 'user_id', label: 'الموظف', options, value: entry.user_id, numeric: true, required: true },
    { name: 'period_year', label: 'السنة', type: 'number', value: entry.period_year, required: true },
    { name: 'period_month', label: 'الشهر', type: 'number', value: entry.period_month, required: true },
    { name: 'base_salary', label: 'الراتب الأساسي', type: 'number', value: entry.base_salary, required: true },
    { name: 'bonuses', label: 'المكافآت', type: 'number', value: entry.bonuses ?? 0 },
    { name: 'deductions', label: 'الحسميات', type: 'number', value: entry.deductions ?? 0 },
    { name: 'notes', label: 'ملاحظات', type: 'textarea', value: entry.notes },
  ];
}

export async function renderPayrolls(status, notice = '') {
  const answers = await loadScreen(status, 'payrolls', 'الرواتب', 'جارٍ تحميل الرواتب...', () =>
    getAll(['/api/v1/payrolls?per_page=100', '/api/v1/employees']),
  );
  if (!answers) return;
  let entries;
  let employees;
  const content = drawScreen(status, 'payrolls', 'الرواتب', () => {
    entries = recordsOf(answers[0]);
    employees = recordsOf(answers[1]);
    return payrollsHtml(entries, employees, notice);
  });
  if (!content) return;
  const again = (text) => {
    if (stillShown(content)) renderPayrolls(status, text);
  };

  const form = document.querySelector('form[data-payroll-form]');
  wireCreateForm(form, {
    path: '/api/v1/payrolls',
    body: () => payrollBody(Object.fromEntries(new FormData(form))),
    success: () => 'تم حفظ مسير الراتب.',
  }, again);

  const entryOf = (button, attribute) => entries.find((entry) => idText(entry) === button.getAttribute(attribute));
  eachControl(content, '[data-edit-payroll]', (button) => {
    button.addEventListener('click', () => {
      const entry = entryOf(button, 'data-edit-payroll');
      if (!entry) return;
      openRecordEditor({ title: 'تعديل مسير الراتب', fields: payrollEditorFields(entry, employees), path: `/api/v1/payrolls/${idText(entry)}`, saved: again });
    });
  });
  eachControl(content, '[data-delete-payroll]', (button) => {
    button.addEventListener('click', () => {
      const entry = entryOf(button, 'data-delete-payroll');
      if (entry) confirmDelete(`/api/v1/payrolls/${idText(entry)}`, 'مسير الراتب', again);
    });
  });
}

// ---- users and permissions ----

const ACTION_CAPTIONS = { view: 'عرض', create: 'إضافة', update: 'تعديل' };
const DEFAULT_ACTIONS = ['view', 'create', 'update'];
const ROLE_OPTIONS = [
  { value: 'employee', label: 'موظف بصلاحيات محددة' },
  { value: 'admin', label: 'مدير المتجر' },
];

// The modules of the user list answer, in order: [{ key, caption, actions }]. They stand in
// `meta` beside the total; an answer that carries them beside the rows instead is read too.
export function permissionModules(answer) {
  const modules = answer?.meta?.modules ?? answer?.modules;
  if (modules === null || typeof modules !== 'object' || Array.isArray(modules)) return [];
  return Object.entries(modules).map(([key, module]) => ({
    key,
    caption: module?.label === undefined || module?.label === null ? key : String(module.label),
    actions: Array.isArray(module?.actions) ? module.actions.map(String) : DEFAULT_ACTIONS,
  }));
}

export function userPermissions(user) {
  return listOf(user?.permissions).filter((key) => typeof key === 'string');
}

// The permissions object sent for the ticked keys: per module the ticked actions as true.
export function permissionsBody(keys) {
  const modules = new Map();
  for (const key of keys) {
    const [module, action] = String(key).split('.');
    if (!module || !action) continue;
    if (!modules.has(module)) modules.set(module, new Map());
    modules.get(module).set(action, true);
  }
  // Built from entries, so that a key such as "__proto__" stays a member of its own.
  return Object.fromEntries([...modules].map(([module, actions]) => [module, Object.fromEntries(actions)]));
}

// The user body of the form: a password only when one was typed (the server compares the two).
export function userBody(form) {
  const fields = form.elements;
  const ticked = [...form.querySelectorAll('[data-user-permission]')]
    .filter((box) => box.checked)
    .map((box) => box.getAttribute('data-user-permission'));
  const body = {
    name: fields.name.value,
    email: fields.email.value,
    role: fields.role.value,
    permissions: permissionsBody(ticked),
  };
  if (fields.password.value !== '') {
    body.password = fields.password.value;
    body.password_confirmation = fields.password_confirmation.value;
  }
  return body;
}

function matrixHtml(modules, granted) {
  const held = new Set(granted);
  return modules
    .map((module) => {
      const options = module.actions
        .map((action) => {
          const key = `${module.key}.${action}`;
          const caption = Object.hasOwn(ACTION_CAPTIONS, action) ? ACTION_CAPTIONS[action] : action;
          const checked = held.has(key) ? ' checked' : '';
          return `<label class="permission-option checkbox-row"><input type="checkbox" data-user-permission="${escapeHtml(key)}"${checked}> ${escapeHtml(caption)}</label>`;
        })
        .join('');
      return `<fieldset class="permission-group"><legend>${escapeHtml(module.caption)}</legend>${options}</fieldset>`;
    })
    .join('');
}

function userFormHtml(modules, editing) {
  const value = (key) => escapeHtml(editing ? String(editing[key] ?? '') : '');
  const role = editing ? editing.role : 'employee';
  const passwordRequired = editing ? '' : ' required';
  const modal = editing ? '' : ' data-modal-create data-modal-title="إضافة مستخدم" data-trigger-label="إضافة مستخدم"';
  // Opening a user for editing takes the keyboard to the form; saving it, to the notice.
  const fromEdit = editing ? ' data-focus-from="[data-edit-user]"' : '';
  return `<form class="sale-form" data-user-form${modal}${editing ? ' data-notice-focus' : ''}>
      <label>الاسم<input type="text" name="name" maxlength="255" value="${value('name')}"${fromEdit} required></label>
      <label>البريد الإلكتروني<input type="email" name="email" value="${value('email')}" dir="ltr" required></label>
      <label>الدور<select name="role">${selectOptionsHtml(ROLE_OPTIONS, role)}</select></label>
      <label>كلمة المرور<input type="password" name="password" minlength="8" autocomplete="new-password"${passwordRequired}></label>
      <label>تأكيد كلمة المرور<input type="password" name="password_confirmation" minlength="8" autocomplete="new-password"${passwordRequired}></label>
      <div class="permission-matrix">
        <h3>صلاحيات الموظف</h3>
        <p>حدد الصلاحيات المناسبة. صلاحيات الموظفين تُطبق فقط عند اختيار دور موظف.</p>
        ${matrixHtml(modules, editing ? userPermissions(editing) : [])}
      </div>
      <button type="submit" class="primary-button">${editing ? 'حفظ التعديلات' : 'إنشاء المستخدم'}</button>
    </form>`;
}

const userTexts = (user) => [formatCell(user, 'name'), formatCell(user, 'email'), user.role === 'admin' ? 'مدير' : 'موظف', ''];

function userRowHtml(user) {
  const id = escapeHtml(idText(user));
  const [name, email, role] = userTexts(user).map(escapeHtml);
  return `<tr>
      <td>${name}</td>
      <td>${email}</td>
      <td>${role}</td>
      <td class="record-actions"><button type="button" class="text-button" data-edit-user="${id}" data-focus-from="[data-cancel-user-edit='${id}']">تعديل</button><button type="button" class="text-button" data-delete-user="${id}">حذف</button></td>
    </tr>`;
}

function usersHtml(answer, users, editing, notice) {
  const heading = editing ? 'تعديل حساب المستخدم' : 'إضافة مستخدم';
  const cancel = editing ? `<button type="button" class="quiet-button" data-cancel-user-edit="${escapeHtml(idText(editing))}">إلغاء التعديل</button>` : '';
  const list = users.length === 0
    ? '<p class="empty-state">لا توجد حسابات مستخدمين.</p>'
    : dataTableHtml(['الاسم', 'البريد', 'الدور', 'إجراءات'], users, userRowHtml, userTexts);
  return `${topNotice(notice)}
    <section class="pos-checkout staff-panel">
      <div class="section-heading"><div><h2>${heading}</h2><p>تُطبق الصلاحيات من الخادم، ولا يمكن إدارة حسابات Super Admin من هنا.</p></div>${cancel}</div>
      ${userFormHtml(permissionModules(answer), editing)}
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>حسابات المتجر</h2><p>${escapeHtml(`${totalOf(answer, users)} مستخدم`)}</p></div></div>
      ${list}
    </section>`;
}

export async function renderUsers(status, notice = '', userId = undefined) {
  const answers = await loadScreen(status, 'users', 'الموظفون', 'جارٍ تحميل المستخدمين...', () =>
    getAll(['/api/v1/users?per_page=100']),
  );
  if (answers === null) return;
  const [answer] = answers;
  let users;
  let editing;
  const content = drawScreen(status, 'users', 'الموظفون', () => {
    users = recordsOf(answer);
    editing = userId === undefined || userId === null
      ? undefined
      : users.find((user) => Number(user.id) === Number(userId));
    return usersHtml(answer, users, editing, notice);
  });
  if (!content) return;
  const again = (text, id) => {
    if (stillShown(content)) renderUsers(status, text, id);
  };

  // A body with a password is never kept by the host: offline it is refused and stays here.
  const form = document.querySelector('form[data-user-form]');
  wireChangeForm(form, {
    method: editing ? 'PUT' : 'POST',
    path: editing ? `/api/v1/users/${idText(editing)}` : '/api/v1/users',
    body: () => userBody(form),
    success: 'تم حفظ المستخدم.',
    repeatable: !editing,
  }, (text) => again(text));

  content.querySelector('[data-cancel-user-edit]')?.addEventListener('click', () => again(''));
  eachControl(content, '[data-edit-user]', (button) => {
    button.addEventListener('click', () => again('', Number(button.getAttribute('data-edit-user'))));
  });
  eachControl(content, '[data-delete-user]', (button) => {
    button.addEventListener('click', () => {
      const user = users.find((row) => idText(row) === button.getAttribute('data-delete-user'));
      if (user) confirmDelete(`/api/v1/users/${idText(user)}`, 'حساب المستخدم', (text) => again(text));
    });
  });
}

// ---- attendance ----

const NO_ACCOUNT_ID = 'تعذّر تحديد رقم حسابك من الخادم، فلم يُطلب سجل الحضور.';
const ATTENDANCE_COLUMNS = [
  { key: 'user_name', label: 'الموظف' },
  { key: 'check_in_at', label: 'الحضور' },
  { key: 'check_out_at', label: 'الانصراف' },
];

// The attendance path of the signed-in account, or null when its answer holds no usable id: a
// request with any other value would ask the server for someone's log by accident.
export function attendancePath(me) {
  const raw = me?.user?.id;
  const id = typeof raw === 'number' || typeof raw === 'string' ? Number(raw) : Number.NaN;
  if (!Number.isSafeInteger(id) || id <= 0 || (typeof raw === 'string' && raw.trim() === '')) return null;
  return `/api/v1/attendance?per_page=50&user_id=${id}`;
}

const isOpen = (record) => record?.check_out_at === null || record?.check_out_at === undefined;

function attendanceHtml(answer, records, notice) {
  const open = records.some(isOpen);
  return `${topNotice(notice)}
    <section class="pos-checkout staff-panel">
      <div class="section-heading"><div><h2>تسجيل الدوام</h2><p>تُسجل العمليات على حساب المستخدم الحالي مباشرة.</p></div></div>
      <div class="action-row">
        <button type="button" class="primary-button compact-button" data-attendance-action="check-in"${open ? ' disabled' : ''}>تسجيل حضور</button>
        <button type="button" class="quiet-button" data-attendance-action="check-out"${open ? '' : ' disabled'}>تسجيل انصراف</button>
      </div>
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>سجل الحضور</h2><p>${escapeHtml(`${totalOf(answer, records)} سجل`)}</p></div></div>
      ${renderListTable(records, ATTENDANCE_COLUMNS)}
    </section>`;
}

export async function renderAttendance(status, notice = '') {
  const answers = await loadScreen(status, 'attendance', 'الحضور', 'جارٍ تحميل سجل الحضور...', async () => {
    const me = await callApi('GET', '/api/v1/me', null);
    const path = attendancePath(me);
    if (path === null) throw new Error(NO_ACCOUNT_ID);
    return [await callApi('GET', path, null)];
  });
  if (answers === null) return;
  const [answer] = answers;
  const content = drawScreen(status, 'attendance', 'الحضور', () => attendanceHtml(answer, recordsOf(answer), notice));
  if (!content) return;
  const again = (text) => {
    if (stillShown(content)) renderAttendance(status, text);
  };
  eachControl(content, '[data-attendance-action]', (button) => {
    button.addEventListener('click', () => {
      pressChange(
        button,
        { path: `/api/v1/attendance/${button.getAttribute('data-attendance-action')}`, success: 'تم تسجيل العملية.' },
        again,
        (text) => again(`تعذّر تسجيل العملية: ${text}`),
      );
    });
  });
}

screenRenderers.payrolls = renderPayrolls;
screenRenderers.users = renderUsers;
screenRenderers.attendance = renderAttendance;
