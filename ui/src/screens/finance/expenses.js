// The shop's expenses: recording, editing and deleting them.
import { appRoot, getAll } from '../../core/bridge.js';
import { escapeHtml, formatCell, formatMoney, isoDate, listOf, money, noticeHtml, numberOf, textOr } from '../../core/format.js';
import { screenRenderers } from '../../core/screens.js';
import { drawScreen, loadScreen } from '../../frame/frame.js';
import { recordsOf } from '../../widgets/answers.js';
import { wireCreateForm } from '../../widgets/changes.js';
import { confirmDelete, openRecordEditor } from '../../widgets/dialogs.js';
import { dataTableHtml, eachControl } from '../../widgets/table.js';
import { cell, fieldText } from './common.js';

const EXPENSES = 'المصروفات';

function expenseBody(form) {
  return {
    title: fieldText(form, 'title'),
    amount: Number(fieldText(form, 'amount')),
    category: fieldText(form, 'category'),
    expense_date: fieldText(form, 'expense_date'),
    description: fieldText(form, 'description'),
  };
}

function expensesHtml(list, notice) {
  const rows = recordsOf(list);
  const total = rows.reduce((sum, row) => sum + numberOf(row?.amount), 0);
  const table = rows.length === 0
    ? '<p class="empty-state">لا توجد مصروفات.</p>'
    : dataTableHtml(['المصروف', 'التصنيف', 'المبلغ', 'التاريخ', 'المستخدم', 'إجراءات'], rows, (row) => {
      const id = escapeHtml(String(Number(row.id)));
      return `<tr>
        <td>${cell(row, 'title')}</td>
        <td>${cell(row, 'category')}</td>
        <td>${escapeHtml(money(row.amount))}</td>
        <td>${cell(row, 'expense_date')}</td>
        <td>${cell(row, 'user_name')}</td>
        <td class="record-actions"><button type="button" class="text-button" data-edit-expense="${id}">تعديل</button><button type="button" class="text-button" data-delete-expense="${id}">حذف</button></td>
      </tr>`;
    }, (row) => [formatCell(row, 'title'), formatCell(row, 'category'), money(row.amount), formatCell(row, 'expense_date'), formatCell(row, 'user_name'), '']);
  return `${notice ? noticeHtml(notice, 'info') : ''}
    <section class="local-sales">
      <div class="section-heading"><div><h2>تسجيل مصروف</h2><p>يُسجّل مباشرة في حساب المتجر عند الاتصال.</p></div></div>
      <form class="sale-form" data-expense-form data-modal-create data-modal-title="إضافة مصروف" data-trigger-label="إضافة مصروف">
        <div class="form-grid">
          <label>اسم المصروف<input type="text" name="title" maxlength="255" required></label>
          <label>المبلغ<input type="number" name="amount" min="0" step="0.01" required></label>
          <label>التصنيف<input type="text" name="category" maxlength="100"></label>
          <label>التاريخ<input type="date" name="expense_date" value="${isoDate()}" required></label>
        </div>
        <label>الوصف<textarea name="description" rows="2"></textarea></label>
        <button type="submit" class="primary-button">حفظ المصروف</button>
      </form>
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>سجل المصروفات</h2><p>${escapeHtml(`الإجمالي المعروض للصفحة الحالية: ${formatMoney(total)}`)}</p></div></div>
      ${table}
    </section>`;
}

export async function renderExpenses(status, notice = '') {
  const answers = await loadScreen(status, 'expenses', EXPENSES, 'جارٍ تحميل المصروفات...', () => getAll(['/api/v1/expenses?per_page=50']));
  if (!answers) return;
  const content = drawScreen(status, 'expenses', EXPENSES, () => expensesHtml(answers[0], notice));
  if (!content) return;
  const again = (text) => renderExpenses(status, text);
  const rows = listOf(answers[0]?.data);

  const form = appRoot.querySelector('form[data-expense-form]');
  wireCreateForm(form, { path: '/api/v1/expenses', body: () => expenseBody(form), success: () => 'تم تسجيل المصروف بنجاح.' }, again);

  eachControl(content, '[data-edit-expense]', (button) => {
    button.addEventListener('click', () => {
      const id = Number(button.getAttribute('data-edit-expense'));
      const row = rows.find((entry) => Number(entry.id) === id);
      if (!row) return;
      openRecordEditor({ title: 'تعديل المصروف', fields: [
        { name: 'title', label: 'اسم المصروف', required: true, value: row.title },
        { name: 'amount', label: 'المبلغ', type: 'number', required: true, value: row.amount },
        { name: 'category', label: 'التصنيف', value: row.category },
        { name: 'expense_date', label: 'التاريخ', type: 'date', required: true, value: textOr(row.expense_date, '').slice(0, 10) },
        { name: 'description', label: 'الوصف', type: 'textarea', value: row.description },
      ], path: `/api/v1/expenses/${id}`, saved: again });
    });
  });
  eachControl(content, '[data-delete-expense]', (button) => {
    button.addEventListener('click', () => confirmDelete(`/api/v1/expenses/${Number(button.getAttribute('data-delete-expense'))}`, 'المصروف', again));
  });
}

screenRenderers.expenses = renderExpenses;
