// Phone-card recharges with their card types.
import { appRoot, getAll } from '../../core/bridge.js';
import { escapeHtml, formatCell, isolateText, listOf, money, noticeHtml, plainNumber, textOr } from '../../core/format.js';
import { screenRenderers } from '../../core/screens.js';
import { drawScreen, loadScreen } from '../../frame/frame.js';
import { recordsOf } from '../../widgets/answers.js';
import { pressChange, wireCreateForm } from '../../widgets/changes.js';
import { confirmDelete, openRecordEditor } from '../../widgets/dialogs.js';
import { dataTableHtml, eachControl } from '../../widgets/table.js';
import { fieldText, isAbsent } from './common.js';

const RECHARGES = 'شحن البطاقات';

function currencyLabel(currency) {
  const code = String(currency?.code ?? '');
  return `${isolateText(textOr(currency?.name, code))} (${isolateText(code)})`;
}

function rechargeCreateBody(form) {
  const due = fieldText(form, 'payment_due_date');
  return {
    card_type_id: Number(fieldText(form, 'card_type_id')),
    input_currency: fieldText(form, 'input_currency'),
    amount: Number(fieldText(form, 'amount')),
    payment_type: fieldText(form, 'payment_type'),
    payment_due_date: due === '' ? null : due,
    customer_phone: fieldText(form, 'customer_phone'),
    reference_number: fieldText(form, 'reference_number'),
    notes: fieldText(form, 'notes'),
  };
}

function cardTypeCreateBody(form) {
  return {
    name: fieldText(form, 'name'),
    commission_percent: Number(fieldText(form, 'commission_percent')),
    is_active: true,
    notes: fieldText(form, 'notes'),
  };
}

// The recharge editor's fields. Its card type is found by name; when no type carries that
// name the recharge's own type stays chosen under its name, so an untouched save keeps it
// (and without a known id the select asks for a choice instead of taking the first type).
function rechargeEditorFields(row, cardTypes, currencies) {
  const types = cardTypes.map((type) => ({ value: Number(type.id), label: textOr(type.name, '') }));
  const match = cardTypes.find((type) => !isAbsent(type.name) && type.name === row.card_type_name)
    ?? cardTypes.find((type) => !isAbsent(row.card_type_id) && Number(type.id) === Number(row.card_type_id));
  let current = match ? Number(match.id) : '';
  if (!match) {
    current = isAbsent(row.card_type_id) ? '' : Number(row.card_type_id);
    types.unshift({ value: current, label: textOr(row.card_type_name, '—') });
  }
  return [
    { name: 'card_type_id', label: 'نوع البطاقة', required: true, numeric: true, value: current, options: types },
    {
      name: 'input_currency',
      label: 'العملة',
      required: true,
      value: row.input_currency,
      options: currencies.map((currency) => ({ value: String(currency.code ?? ''), label: currencyLabel(currency) })),
    },
    { name: 'amount', label: 'مبلغ الشحن', type: 'number', required: true, value: row.input_amount },
    {
      name: 'payment_type',
      label: 'نوع الدفع',
      required: true,
      value: row.payment_type,
      options: [{ value: 'cash', label: 'كاش' }, { value: 'debt', label: 'دين' }],
    },
    { name: 'payment_due_date', label: 'تاريخ استحقاق الدين', value: row.payment_due_date },
    { name: 'customer_phone', label: 'هاتف العميل', value: row.customer_phone },
    { name: 'reference_number', label: 'الرقم المرجعي', value: row.reference_number },
    { name: 'notes', label: 'ملاحظات', type: 'textarea', value: row.notes },
  ];
}

function cardTypeEditorFields(type) {
  return [
    { name: 'name', label: 'اسم النوع', required: true, value: type.name },
    { name: 'commission_percent', label: 'نسبة العمولة %', type: 'number', required: true, value: type.commission_percent },
    {
      name: 'is_active',
      label: 'الحالة',
      required: true,
      value: type.is_active === true ? '1' : '0',
      options: [{ value: '1', label: 'مفعّل' }, { value: '0', label: 'معطّل' }],
    },
    { name: 'notes', label: 'ملاحظات', type: 'textarea', value: type.notes },
  ];
}

function rechargeFormHtml(cardTypes, currencies) {
  const active = cardTypes.filter((type) => type.is_active === true);
  if (active.length === 0 || currencies.length === 0) {
    return '<p class="empty-state">يجب إنشاء عملة ونوع بطاقة فعّال قبل تسجيل الشحن.</p>';
  }
  const typeOptions = active
    .map((type) => `<option value="${escapeHtml(String(Number(type.id)))}">${escapeHtml(`${isolateText(textOr(type.name, ''))} · عمولة ${isolateText(`${plainNumber(type.commission_percent)}%`)}`)}</option>`)
    .join('');
  const currencyOptions = currencies
    .map((currency, index) => `<option value="${escapeHtml(String(currency.code ?? ''))}"${index === 0 ? ' selected' : ''}>${escapeHtml(`${currencyLabel(currency)} · سعر الصرف ${isolateText(plainNumber(currency.units_per_usd ?? 1))}`)}</option>`)
    .join('');
  return `<form class="sale-form" data-recharge-form data-modal-create data-modal-title="تسجيل شحن بطاقة" data-trigger-label="شحن بطاقة جديدة">
      <div class="form-grid">
        <label>نوع البطاقة<select name="card_type_id" required><option value="">اختر النوع</option>${typeOptions}</select></label>
        <label>العملة<select name="input_currency" required>${currencyOptions}</select></label>
        <label>مبلغ الشحن<input type="number" name="amount" min="0.01" step="0.01" required></label>
        <label>نوع الدفع<select name="payment_type"><option value="cash" selected>كاش</option><option value="debt">دين</option></select></label>
        <label data-due-date hidden>تاريخ استحقاق الدين<input type="date" name="payment_due_date"></label>
        <label>هاتف العميل<input type="tel" name="customer_phone" maxlength="25" inputmode="tel" dir="ltr"></label>
        <label>رقم مرجعي<input type="text" name="reference_number" maxlength="100"></label>
      </div>
      <label>ملاحظات<textarea name="notes" rows="2"></textarea></label>
      <button type="submit" class="primary-button">تسجيل عملية الشحن</button>
    </form>`;
}

function paymentText(row) {
  if (row.payment_type !== 'debt') return 'كاش';
  return row.paid === true ? 'دين مسدد' : 'دين غير مسدد';
}

// What a recharge's cells show, the actions' cell last.
function rechargeTexts(row) {
  return [
    formatCell(row, 'operated_at'),
    formatCell(row, 'card_type_name'),
    formatCell(row, 'customer_phone'),
    `${money(row.input_amount)} ${textOr(row.input_currency, '')}`.trim(),
    money(row.amount),
    money(row.commission_amount),
    paymentText(row),
    row.status === 'cancelled' ? 'ملغاة' : 'مكتملة',
    '',
  ];
}

function rechargeRowHtml(row) {
  const id = escapeHtml(String(Number(row.id)));
  const debt = row.payment_type === 'debt';
  const cancelled = row.status === 'cancelled';
  let actions = '';
  if (debt && row.paid !== true && !cancelled) actions += `<button type="button" class="text-button" data-pay-recharge="${id}">تسجيل السداد</button>`;
  if (!cancelled) {
    actions += `<button type="button" class="text-button" data-edit-recharge="${id}">تعديل</button>`;
    actions += `<button type="button" class="text-button" data-cancel-recharge="${id}">إلغاء</button>`;
  }
  const [operated, cardType, phone, input, amount, commission, payment, state] = rechargeTexts(row).map(escapeHtml);
  return `<tr>
      <td>${operated}</td>
      <td>${cardType}</td>
      <td class="recharge-phone" dir="ltr">${phone}</td>
      <td>${input}</td>
      <td>${amount}</td>
      <td>${commission}</td>
      <td>${payment}</td>
      <td>${state}</td>
      <td class="record-actions">${actions}</td>
    </tr>`;
}

const cardTypeTexts = (type) => [formatCell(type, 'name'), `${plainNumber(type.commission_percent)}%`, type.is_active === true ? 'مفعّل' : 'معطّل', ''];

function cardTypesTableHtml(cardTypes) {
  if (cardTypes.length === 0) return '';
  return dataTableHtml(['النوع', 'العمولة', 'الحالة', 'إجراءات'], cardTypes, (type) => {
    const id = escapeHtml(String(Number(type.id)));
    const [name, commission, active] = cardTypeTexts(type).map(escapeHtml);
    return `<tr>
        <td>${name}</td>
        <td dir="ltr">${commission}</td>
        <td>${active}</td>
        <td class="record-actions"><button type="button" class="text-button" data-edit-card-type="${id}">تعديل</button><button type="button" class="text-button" data-delete-card-type="${id}">حذف</button></td>
      </tr>`;
  }, cardTypeTexts);
}

function rechargesHtml(catalog, list, notice) {
  const cardTypes = recordsOf(catalog, 'card_types');
  const currencies = recordsOf(catalog, 'currencies');
  const rows = recordsOf(list);
  const count = isAbsent(list?.meta?.total) ? rows.length : list.meta.total;
  const table = rows.length === 0 ? '<p class="empty-state">لا توجد عمليات شحن.</p>' : dataTableHtml(
    ['التاريخ', 'نوع البطاقة', 'العميل', 'المبلغ المُدخل', 'الإجمالي ($)', 'العمولة ($)', 'الدفع', 'الحالة', 'إجراءات'],
    rows, rechargeRowHtml, rechargeTexts,
  );
  return `${notice ? noticeHtml(notice, 'info') : ''}
    <section class="local-sales">
      <div class="section-heading"><div><h2>تسجيل عملية شحن</h2><p>تُحول قيمة الشحن إلى الدولار حسب سعر العملة الحالي، ثم تُحسب العمولة من نوع البطاقة.</p></div></div>
      ${rechargeFormHtml(cardTypes, currencies)}
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>عمليات الشحن</h2><p>${escapeHtml(`${plainNumber(count)} عملية محمّلة`)}</p></div></div>
      ${table}
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>إدارة أنواع البطاقات</h2><p>يمكن تعطيل النوع المرتبط بعمليات بدلاً من حذفه.</p></div></div>
      <form class="sale-form" data-card-type-form data-modal-create data-modal-title="إضافة نوع بطاقة" data-trigger-label="إضافة نوع بطاقة">
        <label>اسم النوع<input type="text" name="name" maxlength="255" required></label>
        <label>نسبة العمولة %<input type="number" name="commission_percent" min="0" max="100" step="0.01" required></label>
        <label>ملاحظات<textarea name="notes" rows="2"></textarea></label>
        <button type="submit" class="primary-button">إضافة نوع بطاقة</button>
      </form>
      ${cardTypesTableHtml(cardTypes)}
    </section>`;
}

// The two create forms; a recharge asks for its due date only when paid by debt.
function wireRechargeForms(again) {
  const rechargeForm = appRoot.querySelector('form[data-recharge-form]');
  if (rechargeForm) {
    const due = rechargeForm.querySelector('[data-due-date]');
    const showDue = () => {
      due.hidden = rechargeForm.elements.payment_type.value !== 'debt';
    };
    rechargeForm.elements.payment_type.addEventListener('change', showDue);
    showDue();
  }
  wireCreateForm(rechargeForm, { path: '/api/v1/card-recharges', body: () => rechargeCreateBody(rechargeForm), success: 'تم تسجيل عملية الشحن.' }, again);
  const cardTypeForm = appRoot.querySelector('form[data-card-type-form]');
  wireCreateForm(cardTypeForm, { path: '/api/v1/card-types', body: () => cardTypeCreateBody(cardTypeForm), success: 'تمت إضافة نوع البطاقة.' }, again);
}

function wireRechargeRows(content, rows, cardTypes, currencies, again) {
  const rowOf = (button, attribute) => rows.find((row) => Number(row.id) === Number(button.getAttribute(attribute)));
  eachControl(content, '[data-pay-recharge]', (button) => {
    button.addEventListener('click', () => {
      pressChange(
        button,
        { path: `/api/v1/card-recharges/${Number(button.getAttribute('data-pay-recharge'))}/pay`, success: 'تم تسجيل السداد.' },
        again,
        (text) => window.alert(`تعذر تسجيل السداد: ${text}`),
      );
    });
  });
  eachControl(content, '[data-cancel-recharge]', (button) => {
    button.addEventListener('click', () => {
      if (!window.confirm('هل تريد إلغاء عملية الشحن؟')) return;
      pressChange(
        button,
        { path: `/api/v1/card-recharges/${Number(button.getAttribute('data-cancel-recharge'))}/cancel`, success: 'تم إلغاء العملية.' },
        again,
        (text) => window.alert(`تعذر إلغاء العملية: ${text}`),
      );
    });
  });
  eachControl(content, '[data-edit-recharge]', (button) => {
    button.addEventListener('click', () => {
      const row = rowOf(button, 'data-edit-recharge');
      if (!row) return;
      openRecordEditor({ title: 'تعديل عملية الشحن', fields: rechargeEditorFields(row, cardTypes, currencies), path: `/api/v1/card-recharges/${Number(row.id)}`, saved: again });
    });
  });
}

function wireCardTypeRows(content, cardTypes, again) {
  eachControl(content, '[data-edit-card-type]', (button) => {
    button.addEventListener('click', () => {
      const id = Number(button.getAttribute('data-edit-card-type'));
      const type = cardTypes.find((entry) => Number(entry.id) === id);
      if (type) openRecordEditor({ title: 'تعديل نوع البطاقة', fields: cardTypeEditorFields(type), path: `/api/v1/card-types/${id}`, saved: again });
    });
  });
  eachControl(content, '[data-delete-card-type]', (button) => {
    button.addEventListener('click', () => confirmDelete(`/api/v1/card-types/${Number(button.getAttribute('data-delete-card-type'))}`, 'نوع البطاقة', again));
  });
}

export async function renderCardRecharges(status, notice = '') {
  const answers = await loadScreen(status, 'card-recharges', RECHARGES, 'جارٍ تحميل أنواع البطاقات والعمليات...', () => getAll([
    '/api/v1/card-recharges/catalog',
    '/api/v1/card-recharges?per_page=100',
  ]));
  if (!answers) return;
  const [catalog, list] = answers;
  const content = drawScreen(status, 'card-recharges', RECHARGES, () => rechargesHtml(catalog, list, notice));
  if (!content) return;
  const again = (text) => renderCardRecharges(status, text);
  const cardTypes = listOf(catalog?.card_types);
  wireRechargeForms(again);
  wireRechargeRows(content, listOf(list?.data), cardTypes, listOf(catalog?.currencies), again);
  wireCardTypeRows(content, cardTypes, again);
}

screenRenderers['card-recharges'] = renderCardRecharges;
