// List tables and the data-table enhancer: search, sorting and pages over a drawn table.
import { appRoot } from '../core/bridge.js';
import { codeRunsHtml, escapeHtml, formatCell, parseFormattedMoney } from '../core/format.js';

// A column marked `code` shows product codes: one left-to-right run that keeps its hyphens.
const codeWrap = (html, code) => (code ? `<span class="code-text">${html}</span>` : html);

export function renderTable(rows, columns) {
  if (!rows || rows.length === 0) return '<div class="empty-state">لا توجد بيانات لعرضها.</div>';
  const head = columns.map((column) => `<th scope="col">${escapeHtml(column.label)}</th>`).join('');
  const body = rows
    .map((row) => `<tr>${columns.map((column) => `<td>${codeWrap(escapeHtml(formatCell(row, column.key)), column.code)}</td>`).join('')}</tr>`)
    .join('');
  return `<div class="table-responsive"><table class="local-sales-table"><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table></div>`;
}

// ---- data tables ----

const PAGE_SIZES = [10, 25, 50, 100];
// A word longer than this would hold its whole column open; such a cell may break it anywhere.
const LONG_WORD = /[^\s]{30}/;
// A date as the formatters write it (16/12/2026 or its Arabic digits, with the time): one line.
const DATE_TEXT = /[0-9\u0660-\u0669]\u200f?\/[0-9\u0660-\u0669]/;
// Up to this window width a table starts in the card view, as does any table whose columns
// do not fit its card: no cell is then out of sight behind a scroll bar.
const CARDS_QUERY = '(max-width: 820px)';
const collator = new Intl.Collator('ar', { numeric: true, sensitivity: 'base' });

// What a cell shows: a drop-down list counts with its chosen option only, a field with its
// value; buttons and hidden parts are not part of the data.
export function shownText(node) {
  if (node.nodeType === Node.TEXT_NODE) return node.nodeValue;
  if (node.nodeType !== Node.ELEMENT_NODE || node.hidden) return '';
  const tag = node.localName;
  if (tag === 'button' || tag === 'script' || tag === 'style' || tag === 'template') return '';
  if (tag === 'select') return node.selectedOptions[0]?.textContent ?? '';
  if (tag === 'textarea') return node.value;
  if (tag === 'input') return ['button', 'submit', 'reset', 'hidden', 'checkbox', 'radio', 'file', 'image'].includes(node.type) ? '' : node.value;
  let text = '';
  for (const child of node.childNodes) text += shownText(child);
  return text;
}

// Each hyphenated code in a cell's own text (USB-C in a product name) becomes one run that
// does not break at its hyphens.
const HAS_CODE = /[A-Za-z0-9]-[A-Za-z0-9]/;

function keepCodesWhole(cell) {
  const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
  const found = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (HAS_CODE.test(node.nodeValue) && !node.parentElement.closest('.code-text, button, select, textarea')) found.push(node);
  }
  for (const node of found) {
    const template = document.createElement('template');
    template.innerHTML = codeRunsHtml(node.nodeValue);
    node.replaceWith(template.content);
  }
}

// A cell written in a direction of its own (a phone, an e-mail, a figure) keeps the row's
// direction, and its content becomes one isolated run in that direction: the card view's
// caption stays on the reading side, and the run's pieces keep their order.
function isolateCellDirection(cell) {
  const direction = cell.getAttribute('dir');
  if (!direction) return;
  const run = document.createElement('bdi');
  run.className = 'cell-run';
  run.dir = direction;
  run.append(...cell.childNodes);
  cell.removeAttribute('dir');
  cell.append(run);
}

function cellText(row, column) {
  const cell = row.cells[column];
  return cell ? shownText(cell).trim() : '';
}

// A cell's number, or undefined when it is not one. Money as formatMoney writes it counts as its
// value; any other text counts when its ASCII digits, full stops and hyphens read as a number.
function cellNumber(text) {
  const money = parseFormattedMoney(text);
  if (money !== undefined) return money;
  const kept = text.replace(/[^0-9.-]/g, '');
  if (kept === '') return undefined;
  const number = Number(kept);
  return Number.isFinite(number) ? number : undefined;
}

export function compareCells(a, b) {
  if (a !== '' && b !== '') {
    const left = cellNumber(a);
    const right = cellNumber(b);
    if (left !== undefined && right !== undefined) return left - right;
  }
  return collator.compare(a, b);
}

function toolbarHtml(number, headings) {
  const columnChoices = headings
    .map((heading, index) => `<option value="${index}">${escapeHtml(heading)}</option>`)
    .join('');
  const sizes = PAGE_SIZES.map((size) => `<option value="${size}">${size}</option>`).join('');
  return `
    <label class="datatable-search"><span>بحث</span><input type="search" placeholder="ابحث في الجدول..." aria-label="بحث في الجدول ${number}"></label>
    <label class="datatable-column-filter"><span>في العمود</span><select aria-label="اختيار عمود البحث"><option value="-1">كل الأعمدة</option>${columnChoices}</select></label>
    <label class="datatable-page-size"><span>عدد الصفوف</span><select aria-label="عدد الصفوف في الصفحة">${sizes}</select></label>
    <button type="button" class="quiet-button datatable-view-toggle" aria-pressed="false">عرض بطاقات</button>
    <div class="datatable-pagination">
      <button type="button" class="quiet-button" data-page-prev aria-label="الصفحة السابقة">السابق</button>
      <span data-page-status></span>
      <button type="button" class="quiet-button" data-page-next aria-label="الصفحة التالية">التالي</button>
    </div>`;
}

function enhanceTable(table, wrapper, number) {
  const headerCells = Array.from(table.tHead?.rows[0]?.cells ?? []);
  const body = table.tBodies[0];
  const rows = Array.from(body.rows);
  const headings = headerCells.map((cell) => cell.textContent.trim());

  const toolbar = document.createElement('div');
  toolbar.className = 'datatable-toolbar';
  toolbar.innerHTML = toolbarHtml(number, headings);
  wrapper.before(toolbar);

  for (const row of rows) {
    Array.from(row.cells).forEach((cell, index) => {
      cell.setAttribute('data-label', headings[index] ?? '');
      isolateCellDirection(cell);
      if (DATE_TEXT.test(shownText(cell))) cell.classList.add('cell-nowrap');
      if (LONG_WORD.test(shownText(cell))) cell.classList.add('cell-long-words');
      else keepCodesWhole(cell);
    });
  }

  const search = toolbar.querySelector('.datatable-search input');
  const filter = toolbar.querySelector('.datatable-column-filter select');
  const sizeList = toolbar.querySelector('.datatable-page-size select');
  const viewToggle = toolbar.querySelector('.datatable-view-toggle');
  const prev = toolbar.querySelector('[data-page-prev]');
  const next = toolbar.querySelector('[data-page-next]');
  const status = toolbar.querySelector('[data-page-status]');
  let page = 1;
  let size = 10;
  let sortColumn = -1;
  let direction = 1;

  const refresh = () => {
    const query = search.value.trim().toLocaleLowerCase();
    const column = Number(filter.value);
    let matching = rows.filter((row) => {
      if (query === '') return true;
      const text = column >= 0
        ? cellText(row, column)
        : Array.from(row.cells, (cell) => shownText(cell)).join(' ');
      return text.toLocaleLowerCase().includes(query);
    });
    if (sortColumn >= 0) {
      matching = matching.slice().sort((a, b) => compareCells(cellText(a, sortColumn), cellText(b, sortColumn)) * direction);
    }
    const pages = Math.max(1, Math.ceil(matching.length / size));
    page = Math.min(page, pages);
    const start = (page - 1) * size;
    const shown = new Set(matching.slice(start, start + size));
    for (const row of rows) row.hidden = !shown.has(row);
    for (const row of matching) body.append(row);
    const first = matching.length === 0 ? 0 : start + 1;
    const last = Math.min(start + size, matching.length);
    status.textContent = `${first}–${last} من ${matching.length}`;
    prev.disabled = page <= 1;
    next.disabled = page >= pages;
  };

  const backToFirstPage = () => {
    page = 1;
    refresh();
  };
  search.addEventListener('input', backToFirstPage);
  filter.addEventListener('change', backToFirstPage);
  sizeList.addEventListener('change', () => {
    size = Number(sizeList.value);
    backToFirstPage();
  });
  prev.addEventListener('click', () => {
    page = Math.max(1, page - 1);
    refresh();
  });
  next.addEventListener('click', () => {
    page += 1;
    refresh();
  });
  viewToggle.addEventListener('click', () => {
    const cards = wrapper.classList.toggle('datatable-cards');
    viewToggle.setAttribute('aria-pressed', String(cards));
    viewToggle.textContent = cards ? 'عرض جدول' : 'عرض بطاقات';
  });

  headerCells.forEach((cell, index) => {
    cell.tabIndex = 0;
    cell.setAttribute('aria-sort', 'none');
    const sortBy = () => {
      if (sortColumn === index) {
        direction = -direction;
      } else {
        sortColumn = index;
        direction = 1;
      }
      headerCells.forEach((other, otherIndex) => {
        const sorted = otherIndex === sortColumn;
        other.setAttribute('aria-sort', sorted ? (direction === 1 ? 'ascending' : 'descending') : 'none');
      });
      refresh();
    };
    cell.addEventListener('click', sortBy);
    cell.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      sortBy();
    });
  });

  refresh();
  if (window.matchMedia?.(CARDS_QUERY).matches || wrapper.scrollWidth > wrapper.clientWidth + 1) viewToggle.click();
}

export function enhanceDataTables() {
  const tables = appRoot.querySelectorAll('.local-sales-table');
  tables.forEach((table, index) => {
    const wrapper = table.closest('.table-responsive');
    if (!wrapper || !appRoot.contains(wrapper) || !table.tBodies[0]) return;
    if (wrapper.dataset.datatableReady === 'true') return;
    wrapper.dataset.datatableReady = 'true';
    enhanceTable(table, wrapper, index + 1);
  });
}
