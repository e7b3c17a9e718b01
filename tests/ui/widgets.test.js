import { invoke, key, observedCount, resize, root, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { formatMoney } from '../../ui/src/core/format.js';
import { confirmDelete, enhanceCreateForms, openRecordEditor } from '../../ui/src/widgets/dialogs.js';
import { readFileBase64 } from '../../ui/src/widgets/files.js';
import { wireSaleDiscardButtons } from '../../ui/src/widgets/local-sales.js';
import { attachBarcodeScanner } from '../../ui/src/widgets/scanner.js';
import { enhanceDateFields } from '../../ui/src/widgets/date-fields.js';
import { printOnce } from '../../ui/src/widgets/print.js';
import { cellNumber, dataTableHtml, eachControl, enhanceDataTables, renderListTable, renderTable } from '../../ui/src/widgets/table.js';

beforeEach(() => {
  root().innerHTML = '';
  invoke.mockReset();
  state.stopActiveCamera = null;
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('renderTable', () => {
  test('an empty list gives the empty state', () => {
    expect(renderTable([], [{ key: 'name', label: 'الاسم' }])).toBe('<div class="empty-state">لا توجد بيانات لعرضها.</div>');
  });

  test('escapes headings and formatted values', () => {
    root().innerHTML = renderTable(
      [{ name: '<img src=x onerror=alert(1)>', amount: 5 }],
      [{ key: 'name', label: 'الاسم <b>' }, { key: 'amount', label: 'المبلغ' }],
    );
    const table = root().querySelector('.table-responsive > table.local-sales-table');
    expect(table.querySelector('img')).toBeNull();
    expect([...table.querySelectorAll('th')].map((cell) => cell.textContent)).toEqual(['الاسم <b>', 'المبلغ']);
    expect([...table.querySelectorAll('td')].map((cell) => cell.textContent)).toEqual(['<img src=x onerror=alert(1)>', formatMoney(5)]);
  });

  test('a table drawn with enhance off keeps its rows as drawn, beside one the enhancer takes', () => {
    const rows = [{ name: 'أ' }, { name: 'ب' }];
    root().innerHTML = renderTable(rows, [{ key: 'name', label: 'الاسم' }], { enhance: false }) + renderTable(rows, [{ key: 'name', label: 'الاسم' }]);
    enhanceDataTables();
    const [plain, enhanced] = root().querySelectorAll('.table-responsive');
    expect([plain.dataset.datatableReady, enhanced.dataset.datatableReady, root().querySelectorAll('.datatable-toolbar').length]).toEqual(['true', 'true', 1]);
    expect(plain.querySelectorAll('tbody tr').length).toBe(2);
  });
});

describe('enhanceDataTables', () => {
  const columns = [{ key: 'name', label: 'الاسم' }, { key: 'code', label: 'الرمز' }];
  const rowsOf = (count) => Array.from({ length: count }, (_, index) => ({ name: `منتج ${index + 1}`, code: `C${index + 1}` }));

  function mount(rows, tableColumns = columns) {
    root().innerHTML = renderTable(rows, tableColumns);
    enhanceDataTables();
    const toolbar = root().querySelector('.datatable-toolbar');
    return {
      toolbar,
      status: () => toolbar.querySelector('[data-page-status]').textContent,
      prev: toolbar.querySelector('[data-page-prev]'),
      next: toolbar.querySelector('[data-page-next]'),
      visible: (column = 0) => [...root().querySelectorAll('tbody tr')].filter((row) => !row.hidden).map((row) => row.cells[column].textContent),
      search(text) {
        const input = toolbar.querySelector('.datatable-search input');
        input.value = text;
        input.dispatchEvent(new Event('input'));
      },
      choose(selector, value) {
        const list = toolbar.querySelector(`${selector} select`);
        list.value = value;
        list.dispatchEvent(new Event('change'));
      },
      headings: () => [...root().querySelectorAll('th')],
    };
  }

  test('pages 37 rows and keeps the pager within bounds', () => {
    const table = mount(rowsOf(37));
    expect(table.status()).toBe('1–10 من 37');
    expect(table.prev.disabled).toBe(true);
    table.next.click();
    expect(table.status()).toBe('11–20 من 37');
    expect(table.visible()).toEqual(rowsOf(37).slice(10, 20).map((row) => row.name));
    table.next.click();
    table.next.click();
    expect(table.status()).toBe('31–37 من 37');
    expect(table.next.disabled).toBe(true);
    table.choose('.datatable-page-size', '25');
    expect(table.status()).toBe('1–25 من 37');
    table.next.click();
    expect(table.status()).toBe('26–37 من 37');
    expect(table.visible()).toHaveLength(12);
    expect(table.next.disabled).toBe(true);
    expect(table.prev.disabled).toBe(false);
  });

  test('search and the column filter go back to page 1', () => {
    const table = mount(rowsOf(37));
    table.next.click();
    table.search('  C3');
    expect(table.status()).toBe('1–9 من 9');
    expect(table.visible()).toEqual(['منتج 3', 'منتج 30', 'منتج 31', 'منتج 32', 'منتج 33', 'منتج 34', 'منتج 35', 'منتج 36', 'منتج 37']);
    table.choose('.datatable-column-filter', '0');
    expect(table.status()).toBe('0–0 من 0');
    expect(table.prev.disabled).toBe(true);
    expect(table.next.disabled).toBe(true);
    table.choose('.datatable-column-filter', '1');
    expect(table.status()).toBe('1–9 من 9');
  });

  test('a row is found by what it shows: the chosen option of a list, never a button caption', () => {
    root().innerHTML = `<div class="table-responsive"><table class="local-sales-table">
      <thead><tr><th>الطلب</th><th>الحالة</th><th></th></tr></thead>
      <tbody>${['R1', 'R2'].map((code, index) => `<tr><td>${code}<span hidden>مخفي</span></td>
        <td><select><option value="new">جديد</option><option value="done"${index === 1 ? ' selected' : ''}>مكتمل</option></select></td>
        <td><button type="button">حذف</button> <input type="text" value="ملاحظة ${index + 1}"></td></tr>`).join('')}</tbody>
    </table></div>`;
    enhanceDataTables();
    const input = root().querySelector('.datatable-search input');
    const found = (text) => {
      input.value = text;
      input.dispatchEvent(new Event('input'));
      return [...root().querySelectorAll('tbody tr')].filter((row) => !row.hidden).map((row) => row.cells[0].firstChild.nodeValue);
    };
    expect(found('مكتمل')).toEqual(['R2']);
    expect(found('جديد')).toEqual(['R1']);
    expect(found('حذف')).toEqual([]);
    expect(found('مخفي')).toEqual([]);
    expect(found('ملاحظة 1')).toEqual(['R1']);
    [...root().querySelectorAll('tbody tr')].find((row) => row.cells[0].firstChild.nodeValue === 'R1').querySelector('select').value = 'done';
    expect(found('مكتمل')).toEqual(['R1', 'R2']);
  });

  test('builds its toolbar once per wrapper and labels the cells', () => {
    mount(rowsOf(3));
    enhanceDataTables();
    expect(root().querySelectorAll('.datatable-toolbar')).toHaveLength(1);
    expect(root().querySelector('.table-responsive').getAttribute('data-datatable-ready')).toBe('true');
    expect([...root().querySelectorAll('tbody tr')[0].cells].map((cell) => cell.getAttribute('data-label'))).toEqual(['الاسم', 'الرمز']);
    const filter = root().querySelector('.datatable-column-filter select');
    expect([...filter.options].map((option) => [option.value, option.textContent])).toEqual([['-1', 'كل الأعمدة'], ['0', 'الاسم'], ['1', 'الرمز']]);
    expect(root().querySelector('.datatable-search input').getAttribute('aria-label')).toBe('بحث في الجدول 1');
  });

  test('leaves a table without a wrapper plain and numbers tables in document order', () => {
    root().innerHTML = `<table class="local-sales-table"><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>${renderTable([{ a: 1 }], [{ key: 'a', label: 'a' }])}`;
    enhanceDataTables();
    expect(root().querySelectorAll('.datatable-toolbar')).toHaveLength(1);
    expect(root().querySelector('.datatable-search input').getAttribute('aria-label')).toBe('بحث في الجدول 2');
  });

  test('the view toggle switches to cards and back without changing the rows', () => {
    const table = mount(rowsOf(12));
    const toggle = table.toolbar.querySelector('.datatable-view-toggle');
    toggle.click();
    expect(root().querySelector('.table-responsive').classList.contains('datatable-cards')).toBe(true);
    expect([toggle.textContent, toggle.getAttribute('aria-pressed')]).toEqual(['عرض جدول', 'true']);
    expect(table.status()).toBe('1–10 من 12');
    toggle.click();
    expect([toggle.textContent, toggle.getAttribute('aria-pressed')]).toEqual(['عرض بطاقات', 'false']);
  });

  // How far the columns reach past the card with short values on one line (at the usual spacing,
  // then compact), and wrapped.
  test.each([
    ['a narrow window', { narrow: true, oneLine: 0, compact: 0, wrapped: 0 }, { cards: true, oneLine: true, compact: false }],
    ['columns wider than the card even wrapped', { narrow: false, oneLine: 80, compact: 60, wrapped: 40 }, { cards: true, oneLine: false, compact: true }],
    ['columns that fit once short values wrap', { narrow: false, oneLine: 40, compact: 20, wrapped: 0 }, { cards: false, oneLine: false, compact: true }],
    ['columns that fit on one line once compact', { narrow: false, oneLine: 30, compact: 0, wrapped: 0 }, { cards: false, oneLine: true, compact: true }],
    ['a wide window where the columns fit on one line', { narrow: false, oneLine: 0, compact: 0, wrapped: 0 }, { cards: false, oneLine: true, compact: false }],
  ])('chooses the table, its one-line rows, their compact spacing or the card view in %s', (_, { narrow, oneLine, compact, wrapped }, expected) => {
    vi.stubGlobal('matchMedia', vi.fn((query) => ({ matches: narrow && query === '(max-width: 820px)' })));
    vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockImplementation(function width() {
      if (!this.classList.contains('table-responsive') || this.classList.contains('datatable-cards')) return 0;
      if (!this.classList.contains('datatable-one-line')) return 600 + wrapped;
      return 600 + (this.classList.contains('datatable-compact') ? compact : oneLine);
    });
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(600);
    const table = mount(rowsOf(3));
    const toggle = table.toolbar.querySelector('.datatable-view-toggle');
    const wrapper = root().querySelector('.table-responsive');
    const shown = (name) => wrapper.classList.contains(name);
    expect({ cards: shown('datatable-cards'), oneLine: shown('datatable-one-line'), compact: shown('datatable-compact') }).toEqual(expected);
    expect(toggle.getAttribute('aria-pressed')).toBe(String(expected.cards));
  });

  test('the tables of one drawing are all built before any is measured, and each gets its own layout', () => {
    vi.stubGlobal('matchMedia', vi.fn(() => ({ matches: false })));
    // The first table fits its card; the second fits only compact.
    const seen = [];
    vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockImplementation(function width() {
      if (!this.classList.contains('table-responsive')) return 0;
      seen.push([root().querySelectorAll('.datatable-toolbar').length, root().querySelectorAll('tbody tr').length]);
      const wide = this.querySelector('th').textContent === 'ب';
      return 600 + (wide && !this.classList.contains('datatable-compact') ? 50 : 0);
    });
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(600);
    root().innerHTML = ['أ', 'ب'].map((label) => renderListTable(rowsOf(12), [{ key: 'name', label }])).join('');
    enhanceDataTables();
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.every(([toolbars, rows]) => toolbars === 2 && rows === 20)).toBe(true);
    const layouts = [...root().querySelectorAll('.table-responsive')]
      .map((wrapper) => ['datatable-cards', 'datatable-one-line', 'datatable-compact'].filter((name) => wrapper.classList.contains(name)));
    expect(layouts).toEqual([['datatable-one-line'], ['datatable-one-line', 'datatable-compact']]);
  });

  // A card whose width the test sets, and columns needing 700 px on one line, 650 compact and
  // 560 wrapped.
  function resizableCard() {
    let card = 1000;
    vi.stubGlobal('matchMedia', vi.fn(() => ({ matches: false })));
    vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockImplementation(function width() {
      if (!this.classList.contains('table-responsive') || this.classList.contains('datatable-cards')) return 0;
      if (!this.classList.contains('datatable-one-line')) return Math.max(card, 560);
      return Math.max(card, this.classList.contains('datatable-compact') ? 650 : 700);
    });
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => card);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => ({ width: card }));
    return (width) => {
      card = width;
      resize(root().querySelector('.table-responsive'), width);
    };
  }

  test('chooses its layout again when its card narrows or widens, keeping the page, search and sort', () => {
    const setCard = resizableCard();
    const table = mount(rowsOf(37));
    const wrapper = root().querySelector('.table-responsive');
    const layout = () => ['datatable-cards', 'datatable-one-line', 'datatable-compact'].filter((name) => wrapper.classList.contains(name));
    table.search('منتج 1');
    table.headings()[0].click();
    table.headings()[0].click();
    table.next.click();
    const before = { status: table.status(), visible: table.visible() };
    expect(layout()).toEqual(['datatable-one-line']);
    const toggle = table.toolbar.querySelector('.datatable-view-toggle');
    for (const [width, expected] of [
      [680, ['datatable-one-line', 'datatable-compact']],
      [600, ['datatable-compact']],
      [500, ['datatable-cards', 'datatable-compact']],
      [1000, ['datatable-one-line']],
    ]) {
      setCard(width);
      expect(layout(), `${width} px`).toEqual(expected);
      expect(toggle.getAttribute('aria-pressed')).toBe(String(expected.includes('datatable-cards')));
      expect({ status: table.status(), visible: table.visible() }).toEqual(before);
    }
    expect(table.headings()[0].getAttribute('aria-sort')).toBe('descending');
  });

  test('a view chosen by hand stays when the card changes width, and a table taken off the page is let go', () => {
    const setCard = resizableCard();
    const table = mount(rowsOf(3));
    const wrapper = root().querySelector('.table-responsive');
    table.toolbar.querySelector('.datatable-view-toggle').click();
    setCard(500);
    setCard(1000);
    expect(wrapper.classList.contains('datatable-cards')).toBe(true);
    expect(observedCount()).toBe(1);
    root().innerHTML = '';
    enhanceDataTables();
    expect(observedCount()).toBe(0);
  });

  test('a cell holding a word too long for any column may break it, other cells keep their words', () => {
    mount([{ name: 'ف'.repeat(255), code: 'PH-NX5-256' }, { name: 'شاحن سريع 25 واط USB-C', code: 'C1' }]);
    const marked = [...root().querySelectorAll('tbody td')].map((cell) => cell.classList.contains('cell-long-words'));
    expect(marked).toEqual([true, false, false, false]);
    // Short values keep to one line while the table fits; the long text is what wraps.
    expect([...root().querySelectorAll('tbody td')].map((cell) => cell.classList.contains('cell-short'))).toEqual([false, true, true, true]);
    expect([...root().querySelectorAll('tbody .code-text')].map((run) => run.textContent)).toEqual(['PH-NX5-256', 'USB-C']);
    expect(root().querySelectorAll('tbody td')[2].textContent).toBe('شاحن سريع 25 واط USB-C');
  });

  test('a cell written in its own direction becomes one isolated run in a cell of the row\'s direction', () => {
    root().innerHTML = `<div class="table-responsive"><table class="local-sales-table"><thead><tr><th>البريد</th><th>الهاتف</th></tr></thead>
      <tbody><tr><td dir="ltr">sales@alamal-tel.sy</td><td dir="auto"><b>0944</b> 123</td></tr></tbody></table></div>`;
    enhanceDataTables();
    const cells = [...root().querySelectorAll('tbody td')];
    expect(cells.map((cell) => [cell.getAttribute('dir'), cell.children.length, cell.firstElementChild.localName, cell.firstElementChild.dir, cell.textContent]))
      .toEqual([[null, 1, 'bdi', 'ltr', 'sales@alamal-tel.sy'], [null, 1, 'bdi', 'auto', '0944 123']]);
    expect(cells[1].querySelector('bdi > b').textContent).toBe('0944');
  });

  test('a code column shows each code as one left-to-right run', () => {
    root().innerHTML = renderTable([{ sku: 'PH-NX5-256' }], [{ key: 'sku', label: 'الرمز', code: true }]);
    expect(root().querySelector('td > span.code-text').textContent).toBe('PH-NX5-256');
  });

  test('sorts stably both ways by click and by keyboard', () => {
    const rows = [
      { name: 'ياسر', id: '1' }, { name: 'أحمد', id: '2' }, { name: 'باسم', id: '3' }, { name: 'أحمد', id: '4' },
    ];
    const table = mount(rows, [{ key: 'name', label: 'الاسم' }, { key: 'id', label: 'المعرف' }]);
    const [nameHeading, idHeading] = table.headings();
    expect(nameHeading.tabIndex).toBe(0);
    expect(nameHeading.getAttribute('aria-sort')).toBe('none');
    nameHeading.click();
    expect(table.visible(1)).toEqual(['2', '4', '3', '1']);
    expect([nameHeading.getAttribute('aria-sort'), idHeading.getAttribute('aria-sort')]).toEqual(['ascending', 'none']);
    key(nameHeading, 'Enter');
    expect(table.visible(1)).toEqual(['1', '3', '2', '4']);
    expect(nameHeading.getAttribute('aria-sort')).toBe('descending');
    key(idHeading, ' ');
    expect(table.visible(1)).toEqual(['1', '2', '3', '4']);
    expect([nameHeading.getAttribute('aria-sort'), idHeading.getAttribute('aria-sort')]).toEqual(['none', 'ascending']);
  });

  test.each([
    ['plain numbers', ['100', '9', '10'], ['9', '10', '100']],
    ['empty cells before numbers', ['5', '—', '', '3'].map((text) => (text === '—' ? '' : text)), ['', '', '3', '5']],
    ['formatted money by value', [1234.5, 9, -3, 250].map(formatMoney), [-3, 9, 250, 1234.5].map(formatMoney)],
  ])('sorts %s', (_, values, expected) => {
    const table = mount(values.map((value) => ({ value })), [{ key: 'value', label: 'القيمة' }]);
    table.headings()[0].click();
    expect(table.visible().map((text) => (text === '—' ? '' : text))).toEqual(expected);
  });
});

describe('openRecordEditor', () => {
  const editor = () => root().querySelector('dialog.record-editor');

  function submit() {
    editor().querySelector('form').dispatchEvent(new Event('submit', { cancelable: true }));
  }

  test('builds the body from the fields over the extra fields and closes on success', async () => {
    const saved = vi.fn();
    invoke.mockResolvedValueOnce({ message: 'تم تحديث المنتج' });
    openRecordEditor({
      title: 'تعديل <منتج>',
      fields: [
        { name: 'name', label: 'الاسم', value: '<b>"شاحن"</b>', required: true },
        { name: 'price', label: 'السعر', value: '12.50', type: 'number' },
        { name: 'stock', label: 'الكمية', value: '', type: 'number' },
        { name: 'category_id', label: 'التصنيف', value: null, nullable: true, numeric: true, options: [{ value: 1, label: 'هواتف' }] },
        { name: 'supplier_id', label: 'المورد', value: 2, numeric: true, options: [{ value: 1, label: 'أ' }, { value: '2', label: 'ب' }] },
        { name: 'notes', label: 'ملاحظات', value: 'سطر\nثان', type: 'textarea' },
      ],
      path: '/api/v1/products/7',
      saved,
      extra: { branch_id: 3, name: 'قديم' },
    });
    expect(editor().querySelector('h2').textContent).toBe('تعديل <منتج>');
    expect(editor().querySelector('[name="name"]').value).toBe('<b>"شاحن"</b>');
    expect(editor().querySelector('[name="price"]').getAttribute('step')).toBe('0.01');
    expect(editor().querySelector('[name="category_id"]').value).toBe('');
    expect(editor().querySelector('[name="supplier_id"]').value).toBe('2');
    submit();
    expect(editor().querySelector('button[type="submit"]').disabled).toBe(true);
    await settle();
    expect(invoke).toHaveBeenCalledWith('api_request', {
      method: 'PUT',
      path: '/api/v1/products/7',
      body: { branch_id: 3, name: '<b>"شاحن"</b>', price: 12.5, stock: 0, category_id: null, supplier_id: 2, notes: 'سطر\nثان' },
    });
    expect(editor()).toBeNull();
    expect(saved).toHaveBeenCalledWith('تم تحديث المنتج');
  });

  test.each([
    ['a value beyond the loaded options', 9, '9', 9],
    ['a value among the options', 2, '2', 2],
  ])('a select keeps %s selected and sends it back untouched', async (_, value, shown, sent) => {
    invoke.mockResolvedValueOnce({});
    openRecordEditor({
      title: 'تعديل',
      fields: [{ name: 'category_id', label: 'التصنيف', value, numeric: true, options: [{ value: 1, label: 'هواتف' }, { value: 2, label: 'شواحن' }] }],
      path: '/api/v1/subcategories/4',
      saved: vi.fn(),
    });
    const select = editor().querySelector('select');
    expect(select.value).toBe(shown);
    expect([...select.options].filter((option) => option.value === shown)).toHaveLength(1);
    submit();
    await settle();
    expect(invoke.mock.calls[0][1].body).toEqual({ category_id: sent });
  });

  test('a field name with quotes stays inside its control id and caption', () => {
    const name = 'x" onfocus="alert(1)';
    openRecordEditor({ title: 'تعديل', fields: [{ name, label: 'حقل', value: 'أ' }], path: '/api/v1/x/1', saved: vi.fn() });
    const input = editor().querySelector('input');
    expect([input.name, input.id, input.hasAttribute('onfocus')]).toEqual([name, `${editor().id}-field-${name}`, false]);
    expect(editor().querySelector('label').htmlFor).toBe(input.id);
  });

  test('a field named title has its own id, apart from the heading that names the dialog', () => {
    openRecordEditor({ title: 'تعديل مصروف', fields: [{ name: 'title', label: 'اسم المصروف', value: 'كهرباء' }], path: '/api/v1/expenses/1', saved: vi.fn() });
    const ids = [...editor().querySelectorAll('[id]')].map((element) => element.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(document.getElementById(editor().querySelector('label').htmlFor)).toBe(editor().querySelector('input[name="title"]'));
    expect(document.getElementById(editor().getAttribute('aria-labelledby')).textContent).toBe('تعديل مصروف');
  });

  test('opens on its first field and gives the focus back to its opener on Escape', () => {
    const opener = document.createElement('button');
    root().append(opener);
    opener.focus();
    openRecordEditor({ title: 'تعديل', fields: [{ name: 'a', label: 'أ', value: '' }, { name: 'b', label: 'ب', value: '' }], path: '/api/v1/x/1', saved: vi.fn() });
    expect(document.activeElement).toBe(editor().querySelector('[name="a"]'));
    key(editor(), 'Escape');
    expect([editor(), document.activeElement]).toEqual([null, opener]);
  });

  test('stays open with one more error notice per failure', async () => {
    const saved = vi.fn();
    invoke.mockRejectedValueOnce('<b>مرفوض</b>').mockRejectedValueOnce('مرفوض ثانية').mockResolvedValueOnce({});
    openRecordEditor({ title: 'تعديل', fields: [{ name: 'name', label: 'الاسم', value: 'أ' }], path: '/api/v1/x/1', saved, method: 'POST' });
    submit();
    await settle();
    const notices = () => [...editor().querySelectorAll('form > .notice.notice-error[role="alert"]')].map((notice) => notice.textContent);
    expect(notices()).toEqual(['<b>مرفوض</b>']);
    expect(editor().querySelector('button[type="submit"]').disabled).toBe(false);
    expect(editor().querySelector('form').firstElementChild.classList.contains('notice')).toBe(true);
    submit();
    await settle();
    expect(notices()).toEqual(['مرفوض ثانية', '<b>مرفوض</b>']);
    expect(saved).not.toHaveBeenCalled();
    submit();
    await settle();
    expect(invoke.mock.calls[2][1].method).toBe('POST');
    expect(saved).toHaveBeenCalledWith('تم حفظ التعديلات.');
  });

  test('the code field without code detection shows the unavailable message and keeps Enter from submitting', () => {
    openRecordEditor({ title: 'تعديل', fields: [{ name: 'sku', label: 'رمز المنتج', value: 'AB-1', type: 'sku' }], path: '/api/v1/products/1', saved: vi.fn() });
    const input = editor().querySelector('input[name="sku"]');
    expect(input.id).toBe(`${editor().id}-field-sku`);
    expect([input.dir, input.maxLength, input.getAttribute('autocomplete'), input.getAttribute('spellcheck')]).toEqual(['ltr', 100, 'off', 'false']);
    const panel = editor().querySelector('[data-sku-camera-panel]');
    expect(panel.hidden).toBe(true);
    editor().querySelector('[data-sku-camera-toggle]').click();
    expect(panel.hidden).toBe(false);
    expect(editor().querySelector('[data-sku-camera-message]').textContent).toBe(
      'الكاميرا غير متاحة في هذا الجهاز؛ استخدم قارئ QR/الباركود الموصول أو أدخل الرمز يدوياً.',
    );
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    input.dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(true);
    key(input, 'Escape');
    expect(editor()).toBeNull();
    expect(panel.hidden).toBe(true);
    expect(state.stopActiveCamera).toBeNull();
  });
});

describe('confirmDelete', () => {
  test.each([
    ['the answer message', { message: 'حُذف المنتج' }, 'حُذف المنتج'],
    ['the default text', {}, 'تم الحذف.'],
  ])('confirmed, calls back with %s', async (_, answer, text) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    invoke.mockResolvedValueOnce(answer);
    const done = vi.fn();
    confirmDelete('/api/v1/products/4', 'شاحن', done);
    await settle();
    expect(confirm).toHaveBeenCalledWith('هل تريد حذف شاحن؟ لا يمكن التراجع عن هذه العملية.');
    expect(invoke).toHaveBeenCalledWith('api_request', { method: 'DELETE', path: '/api/v1/products/4', body: null });
    expect(done).toHaveBeenCalledWith(text);
  });

  test('does nothing when not confirmed and alerts a failure without calling back', async () => {
    vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const done = vi.fn();
    confirmDelete('/api/v1/products/4', 'شاحن', done);
    expect(invoke).not.toHaveBeenCalled();
    invoke.mockRejectedValueOnce('المنتج مرتبط بفواتير');
    confirmDelete('/api/v1/products/4', 'شاحن', done);
    await settle();
    expect(alert).toHaveBeenCalledWith('تعذر الحذف: المنتج مرتبط بفواتير');
    expect(done).not.toHaveBeenCalled();
  });
});

describe('enhanceCreateForms', () => {
  test.each([
    ['its own title', '<section><div class="section-heading"><h2>المنتجات</h2></div><form data-modal-create data-modal-title="منتج جديد" data-trigger-label="إضافة منتج"><input name="a"></form></section>', 'منتج جديد', 'إضافة منتج'],
    ['the section heading', '<section><div class="section-heading"><h2>  المنتجات </h2></div><form data-modal-create><input name="a"></form></section>', 'المنتجات', 'إضافة جديدة'],
    ['the fallback', '<div><form data-modal-create><input name="a"></form></div>', 'إضافة سجل', 'إضافة جديدة'],
  ])('moves the form into a dialog titled from %s', (_, markup, title, label) => {
    root().innerHTML = markup;
    const form = root().querySelector('form');
    enhanceCreateForms();
    enhanceCreateForms();
    const trigger = root().querySelector('.create-modal-trigger');
    expect(trigger.className).toBe('primary-button compact-button create-modal-trigger');
    expect(trigger.textContent).toBe(label);
    const dialog = root().querySelector('dialog.record-editor.create-dialog');
    expect(dialog.id).toMatch(/^create-[0-9a-f-]{36}$/);
    expect(dialog.parentElement).toBe(root());
    expect(form.parentElement).toBe(dialog);
    expect(root().querySelectorAll('dialog')).toHaveLength(1);
    expect(form.querySelector('.section-heading h2').textContent).toBe(title);
    trigger.click();
    expect(dialog.open).toBe(true);
    form.querySelector('.section-heading button').click();
    expect(dialog.open).toBe(false);
  });
});

describe('attachBarcodeScanner', () => {
  function scanner(onCode) {
    const holder = document.createElement('div');
    holder.innerHTML = '<input><div hidden><video></video><span></span><button>stop</button></div><button>toggle</button>';
    root().append(holder);
    const [input, panel, toggle] = [holder.querySelector('input'), holder.querySelector('div'), holder.querySelector(':scope > button')];
    const parts = { input, panel, toggle, message: panel.querySelector('span'), video: panel.querySelector('video'), stopButton: panel.querySelector('button') };
    parts.stop = attachBarcodeScanner({ ...parts, onCode });
    return parts;
  }

  test('opening a second scanner closes the first, and stopping twice is harmless', () => {
    const first = scanner();
    const second = scanner();
    first.toggle.click();
    expect(first.panel.hidden).toBe(false);
    second.toggle.click();
    expect(first.panel.hidden).toBe(true);
    expect(second.panel.hidden).toBe(false);
    second.stop();
    second.stop();
    expect(second.panel.hidden).toBe(true);
    expect(state.stopActiveCamera).toBeNull();
  });

  test('Enter hands a typed code to the callback', () => {
    const onCode = vi.fn();
    const { input } = scanner(onCode);
    input.value = '  6291041500213 ';
    key(input, 'Enter');
    input.value = '   ';
    key(input, 'Enter');
    expect(onCode.mock.calls).toEqual([['6291041500213']]);
  });

  test('a camera code fills the input, stops the camera and is handed on once', async () => {
    const track = { stop: vi.fn() };
    const detect = vi.fn().mockResolvedValueOnce([]).mockResolvedValue([{ rawValue: ' QR-77 ' }, { rawValue: 'other' }]);
    class FakeDetector {
      static getSupportedFormats = async () => ['ean_13', 'qr_code', 'aztec'];
      constructor(options) {
        FakeDetector.formats = options.formats;
      }
      detect = detect;
    }
    vi.stubGlobal('BarcodeDetector', FakeDetector);
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: vi.fn(async () => ({ getTracks: () => [track] })) } });
    vi.stubGlobal('requestAnimationFrame', (callback) => setTimeout(callback, 0));
    vi.stubGlobal('cancelAnimationFrame', (id) => clearTimeout(id));
    try {
      const onCode = vi.fn();
      const parts = scanner(onCode);
      parts.video.play = () => Promise.resolve();
      Object.defineProperty(parts.video, 'readyState', { value: 4 });
      const typed = vi.fn();
      parts.input.addEventListener('input', typed);
      parts.toggle.click();
      await settle(10);
      expect(FakeDetector.formats).toEqual(['qr_code', 'ean_13']);
      expect(navigator.mediaDevices.getUserMedia).toHaveBeenCalledWith({ audio: false, video: { facingMode: { ideal: 'environment' } } });
      expect(parts.input.value).toBe('QR-77');
      expect(typed).toHaveBeenCalledTimes(1);
      expect(onCode.mock.calls).toEqual([['QR-77']]);
      expect(parts.message.textContent).toBe('تم التقاط الرمز بنجاح.');
      expect(track.stop).toHaveBeenCalled();
      expect([parts.panel.hidden, parts.toggle.getAttribute('aria-expanded'), state.stopActiveCamera]).toEqual([true, 'false', null]);
    } finally {
      delete navigator.mediaDevices;
    }
  });
});

describe('readFileBase64', () => {
  test('gives the content after the comma of the data address', async () => {
    await expect(readFileBase64(new File(['مرحبا'], 'a.txt'))).resolves.toBe(Buffer.from('مرحبا').toString('base64'));
    await expect(readFileBase64(new File([], 'empty.bin'))).resolves.toBe('');
  });

  test('fails with the unreadable-file text', async () => {
    await expect(readFileBase64('not a file')).rejects.toThrow('تعذّرت قراءة الملف المختار.');
  });
});

describe('wireSaleDiscardButtons', () => {
  test.each([
    ['confirmed', true, 1],
    ['cancelled', false, 0],
  ])('a %s discard asks the host %i time(s) and then calls the screen back', async (_, confirmed, times) => {
    vi.spyOn(window, 'confirm').mockReturnValue(confirmed);
    invoke.mockResolvedValueOnce(null);
    root().innerHTML = '<button class="text-button" data-discard-sale="sale-9">حذف محلياً</button>';
    const discarded = vi.fn();
    wireSaleDiscardButtons(discarded);
    root().querySelector('button').click();
    await settle();
    expect(invoke.mock.calls.filter(([name]) => name === 'discard_conflicted_sale')).toEqual(
      Array(times).fill(['discard_conflicted_sale', { saleId: 'sale-9' }]),
    );
    expect(discarded).toHaveBeenCalledTimes(times);
  });

  test('a refused discard shows the host message and draws nothing', async () => {
    const discarded = vi.fn();
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    invoke.mockRejectedValueOnce('الفاتورة لم تعد متعارضة.');
    root().innerHTML = '<button data-discard-sale="s1">حذف محلياً</button>';
    wireSaleDiscardButtons(discarded);
    root().querySelector('button').click();
    await settle();
    expect(alert).toHaveBeenCalledWith('الفاتورة لم تعد متعارضة.');
    expect(discarded).not.toHaveBeenCalled();
  });
});

describe('reading a cell as a number', () => {
  // A hyphen is a minus sign only where it starts the number.
  test.each([
    ['-12', -12],
    ['رصيد -12', -12],
    ['R-1001', 1001],
    ['CH-25W-C', 25],
    ['0944-123-456', 944123456],
    ['12.5', 12.5],
    ['—', undefined],
    ['USB-C', undefined],
    ['-', undefined],
  ])('%s reads as %s', (text, number) => {
    expect(cellNumber(text)).toBe(number);
  });

  test.each([
    ['order codes', ['R-1006', 'R-1001', 'R-1010', 'R-1002'], ['R-1001', 'R-1002', 'R-1006', 'R-1010']],
    ['product codes', ['CH-65W-C', 'CH-25W-C', 'CH-100W-C'], ['CH-25W-C', 'CH-65W-C', 'CH-100W-C']],
    ['phone numbers', ['0955-000-111', '0933-222-444', '0944-111-000'], ['0933-222-444', '0944-111-000', '0955-000-111']],
    ['signed amounts', ['5', '-20', '-3'], ['-20', '-3', '5']],
  ])('sorts %s in their natural order', (_, values, sorted) => {
    root().innerHTML = renderTable(values.map((value) => ({ value })), [{ key: 'value', label: 'القيمة' }]);
    enhanceDataTables();
    root().querySelector('th').click();
    expect([...root().querySelectorAll('tbody tr')].map((row) => row.cells[0].textContent)).toEqual(sorted);
  });
});

describe('a data table over many rows', () => {
  const rowsOf = (count) => Array.from({ length: count }, (_, index) => ({ id: index + 1, name: `بند ${index + 1}`, code: `R-${1000 + index + 1}` }));

  const textsOf = (row) => [row.name, row.code, ''];

  function mount(rows, rowTexts = textsOf) {
    const drawn = [];
    const rowHtml = (row) => {
      drawn.push(row.id);
      return `<tr><td>${row.name}</td><td>${row.code}</td><td><button type="button" data-open="${row.id}">فتح</button></td></tr>`;
    };
    root().innerHTML = `<section class="workspace-content">${dataTableHtml(['البند', 'الرمز', ''], rows, rowHtml, rowTexts)}</section>`;
    enhanceDataTables();
    const toolbar = root().querySelector('.datatable-toolbar');
    return {
      drawn,
      content: root().querySelector('.workspace-content'),
      shown: () => [...root().querySelectorAll('tbody tr')].map((row) => row.cells[1].textContent),
      status: () => toolbar.querySelector('[data-page-status]').textContent,
      next: toolbar.querySelector('[data-page-next]'),
      search(text) {
        const input = toolbar.querySelector('.datatable-search input');
        input.value = text;
        input.dispatchEvent(new Event('input'));
      },
    };
  }

  test('builds only the rows of the page shown, and each row once', () => {
    const table = mount(rowsOf(10000));
    expect(table.status()).toBe('1–10 من 10000');
    expect(root().querySelectorAll('tbody tr')).toHaveLength(10);
    expect(table.drawn).toHaveLength(10);
    table.next.click();
    expect(table.shown()[0]).toBe('R-1011');
    expect(table.drawn).toHaveLength(20);
    root().querySelector('[data-page-prev]').click();
    expect(table.drawn).toHaveLength(20);
  });

  test('searches and sorts every row by the texts given; only shown rows are built', () => {
    const table = mount(rowsOf(300));
    const built = [];
    table.content.addEventListener('datatable-rows', (event) => built.push(...event.detail.rows));
    table.search('R-1250');
    expect(table.shown()).toEqual(['R-1250']);
    table.search('فتح');
    expect(table.status()).toBe('0–0 من 0');
    table.search('');
    root().querySelectorAll('th')[1].click();
    root().querySelectorAll('th')[1].click();
    expect(table.shown().slice(0, 2)).toEqual(['R-1300', 'R-1299']);
    expect(built).toHaveLength(11);
    expect(table.drawn).toHaveLength(21);
  });

  test('searches and sorts by the texts given, not by the markup', () => {
    // The texts stand for the row (a code's value for sorting), whatever its markup shows.
    const table = mount(rowsOf(3), (row) => [row.name, `R-${2000 - row.id}`, '']);
    table.search('R-1998');
    expect(table.shown()).toEqual(['R-1002']);
    table.search('');
    root().querySelectorAll('th')[1].click();
    expect(table.shown()).toEqual(['R-1003', 'R-1002', 'R-1001']);
  });

  test('a table without the texts of its rows is refused', () => {
    expect(() => dataTableHtml(['البند'], rowsOf(1), (row) => `<tr><td>${row.name}</td></tr>`)).toThrow(TypeError);
  });

  test('a control in a page drawn later is wired as those of the first page', () => {
    const table = mount(rowsOf(25));
    const opened = [];
    eachControl(table.content, '[data-open]', (button) => button.addEventListener('click', () => opened.push(button.getAttribute('data-open'))));
    root().querySelector('[data-open]').click();
    table.next.click();
    table.next.click();
    root().querySelector('[data-open]').click();
    root().querySelector('[data-page-prev]').click();
    root().querySelector('[data-open]').click();
    expect(opened).toEqual(['1', '21', '11']);
  });

  test('a list by columns is drawn by the page and keeps its cell captions', () => {
    root().innerHTML = renderListTable(rowsOf(12), [{ key: 'name', label: 'البند' }, { key: 'code', label: 'الرمز', code: true }]);
    enhanceDataTables();
    expect(root().querySelectorAll('tbody tr')).toHaveLength(10);
    expect([...root().querySelectorAll('tbody tr')[0].cells].map((cell) => cell.getAttribute('data-label'))).toEqual(['البند', 'الرمز']);
    expect(root().querySelector('tbody td > span.code-text').textContent).toBe('R-1001');
  });
});

describe('sorting where the locale writes Arabic-Indic digits', () => {
  // The webview's locale data writes "ar" numbers with Arabic-Indic digits; Node's may not.
  async function arabicDigitWorld() {
    const Original = Intl.NumberFormat;
    vi.spyOn(Intl, 'NumberFormat').mockImplementation(function NumberFormat(locale, options) {
      return new Original(locale === 'ar' ? 'ar-u-nu-arab' : locale, options);
    });
    vi.resetModules();
    await import('./page.js');
    const format = await import('../../ui/src/core/format.js');
    const widgets = await import('../../ui/src/widgets/table.js');
    return { ...format, ...widgets };
  }

  function sortedColumn(world, values) {
    root().innerHTML = world.renderTable(values.map((value) => ({ value })), [{ key: 'value', label: 'القيمة' }]);
    world.enhanceDataTables();
    root().querySelector('th').click();
    return [...root().querySelectorAll('tbody tr')].map((row) => row.cells[0].textContent);
  }

  test('money cells sort by their value', async () => {
    const world = await arabicDigitWorld();
    expect(world.formatMoney(1234.5)).toMatch(/^[٠-٩]٬[٠-٩]{3}٫[٠-٩]{2}$/);
    const values = [1234.5, 9, -3, 250, 1000000];
    expect(sortedColumn(world, values.map(world.formatMoney))).toEqual([-3, 9, 250, 1234.5, 1000000].map(world.formatMoney));
  });

  test('formatted dates are not read as numbers and sort as text', async () => {
    const world = await arabicDigitWorld();
    const dates = [new Date(2024, 0, 9, 8), new Date(2023, 10, 20, 17), new Date(2024, 0, 10, 8)].map(world.formatDateTime);
    expect(dates.map(world.parseFormattedMoney)).toEqual([undefined, undefined, undefined]);
    const collator = new Intl.Collator('ar', { numeric: true, sensitivity: 'base' });
    expect(sortedColumn(world, dates)).toEqual(dates.slice().sort(collator.compare));
  });
});

describe('printOnce', () => {
  test('gives the focus back to the button that started the print, unless the user moved on', async () => {
    root().innerHTML = '<button data-a>طباعة</button><button data-b>PDF</button><input data-other>';
    const [a, b] = root().querySelectorAll('button');
    const other = root().querySelector('[data-other]');
    b.focus();
    let during;
    await printOnce([a, b], () => {
      during = [a.disabled, b.disabled];
      b.blur();
    });
    expect(during).toEqual([true, true]);
    expect([a.disabled, b.disabled, document.activeElement]).toEqual([false, false, b]);

    a.focus();
    await printOnce([a, b], () => other.focus(), a);
    expect(document.activeElement).toBe(other);
  });
});

describe('enhanceDateFields', () => {
  test('an empty date field is marked and shows its placeholder; a value clears the mark', () => {
    root().innerHTML = '<form><label>الاستحقاق<input type="date" name="due"></label><label>التاريخ<input type="date" name="on" value="2026-05-01" placeholder="يوم البيع"></label></form>';
    enhanceDateFields(root());
    enhanceDateFields(root());
    const [due, on] = root().querySelectorAll('input');
    expect([due.parentElement.className, due.parentElement.getAttribute('data-placeholder'), on.parentElement.getAttribute('data-placeholder')])
      .toEqual(['date-field', 'بلا تاريخ', 'يوم البيع']);
    expect(root().querySelectorAll('.date-field')).toHaveLength(2);
    expect([due.hasAttribute('data-date-empty'), on.hasAttribute('data-date-empty')]).toEqual([true, false]);
    expect(new FormData(root().querySelector('form')).get('due')).toBe('');
    due.value = '2027-01-15';
    due.dispatchEvent(new Event('input', { bubbles: true }));
    expect(due.hasAttribute('data-date-empty')).toBe(false);
  });
});
