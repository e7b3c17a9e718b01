// List tables and the data-table enhancer: search, sorting and pages over a table's rows, kept
// as data; only the rows of the page shown are built.
import { appRoot } from '../core/bridge.js';
import { codeRunsHtml, escapeHtml, formatCell, parseFormattedMoney } from '../core/format.js';
import { laterParts } from './drawn.js';

// A column marked `code` shows product codes: one left-to-right run that keeps its hyphens.
const codeWrap = (html, code) => (code ? `<span class="code-text">${html}</span>` : html);

const cellsHtml = (row, columns) => columns.map((column) => `<td>${codeWrap(escapeHtml(formatCell(row, column.key)), column.code)}</td>`).join('');

// A table with all its rows in its markup, for the short tables of dialogs. `enhance: false`
// keeps it as drawn: the enhancer passes over a wrapper marked ready.
export function renderTable(rows, columns, { enhance = true } = {}) {
  if (!rows || rows.length === 0) return '<div class="empty-state">لا توجد بيانات لعرضها.</div>';
  const head = columns.map((column) => `<th scope="col">${escapeHtml(column.label)}</th>`).join('');
  const body = rows.map((row) => `<tr>${cellsHtml(row, columns)}</tr>`).join('');
  const ready = enhance ? '' : ' data-datatable-ready="true"';
  return `<div class="table-responsive"${ready}><table class="local-sales-table"><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table></div>`;
}

// A screen's list by its columns: the data table builds the rows of the page it shows.
export function renderListTable(rows, columns) {
  if (!rows || rows.length === 0) return '<div class="empty-state">لا توجد بيانات لعرضها.</div>';
  return dataTableHtml(
    columns.map((column) => column.label),
    rows,
    (row) => `<tr>${cellsHtml(row, columns)}</tr>`,
    (row) => columns.map((column) => formatCell(row, column.key)),
  );
}

// The rows of the tables drawn but not yet enhanced, by the id their wrapper carries.
const sources = new Map();
let lastSource = 0;

// A list table whose rows stay data: rowHtml(row, index) gives one row's <tr> markup, for the
// rows of the page shown only; rowTexts(row, index) gives the text each of its cells shows (a
// cell of buttons shows none), which search and sort read without building the row. An empty
// heading is the actions column.
export function dataTableHtml(headings, rows, rowHtml, rowTexts) {
  if (typeof rowTexts !== 'function') throw new TypeError('a data table needs the texts of its rows');
  lastSource += 1;
  const id = String(lastSource);
  sources.set(id, { rows: Array.from(rows), rowHtml, rowTexts });
  const head = headings
    .map((heading) => (heading === '' ? '<th scope="col" aria-label="إجراءات"></th>' : `<th scope="col">${escapeHtml(heading)}</th>`))
    .join('');
  return `<div class="table-responsive" data-datatable-source="${id}"><table class="local-sales-table"><thead><tr>${head}</tr></thead><tbody></tbody></table></div>`;
}

// Runs wire(element) for each element matching selector under root, now and in every page a
// data table draws there later; each element once.
export function eachControl(root, selector, wire) {
  const wired = new WeakSet();
  const wireAll = (scope) => {
    for (const element of scope.querySelectorAll(selector)) {
      if (wired.has(element)) continue;
      wired.add(element);
      wire(element);
    }
  };
  wireAll(root);
  root.addEventListener(ROWS_DRAWN, (event) => {
    for (const row of event.detail.rows) wireAll(row);
  });
}

// ---- data tables ----

const PAGE_SIZES = [10, 25, 50, 100];
// A word longer than this would hold its whole column open; such a cell may break it anywhere.
const LONG_WORD = /[^\s]{30}/;
// A date as the formatters write it (16/12/2026 or its Arabic digits, with the time): one line.
const DATE_TEXT = /[0-9\u0660-\u0669]\u200f?\/[0-9\u0660-\u0669]/;
// A cell's text up to this length is one value (a state, a code, a card type, an amount, a short
// name) that stays on one line while the table fits; longer text is what wraps.
const SHORT_TEXT = 24;
// Up to this window width a table starts in the card view, as does any table whose columns
// do not fit its card: no cell is then out of sight behind a scroll bar.
const CARDS_QUERY = '(max-width: 820px)';
const collator = new Intl.Collator('ar', { numeric: true, sensitivity: 'base' });

// What a cell shows: a drop-down list counts with its chosen option only, a field with its
// value; buttons and hidden parts are not part of the data.
function shownText(node) {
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

// The event a data table sends from its body with the rows it has just built (detail.rows).
const ROWS_DRAWN = 'datatable-rows';

// A cell's number, or undefined when it is not one. Money as formatMoney writes it counts as its
// value; any other text counts when its ASCII digits, full stops and hyphens read as a number. A
// hyphen is a minus sign only where it starts the number (the cell's start or after a space):
// in R-1001, CH-25W-C or a phone number it joins parts of a code.
export function cellNumber(text) {
  const money = parseFormattedMoney(text);
  if (money !== undefined) return money;
  const signed = text.replace(/-/g, (hyphen, at) => (at === 0 || /\s/.test(text[at - 1]) ? '-' : ''));
  const kept = signed.replace(/[^0-9.-]/g, '');
  if (kept === '') return undefined;
  const number = Number(kept);
  return Number.isFinite(number) ? number : undefined;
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

// A cell's sort key: its number when it reads as one, else its text.
function sortKey(text) {
  return { text, number: text === '' ? undefined : cellNumber(text) };
}

function compareKeys(a, b) {
  if (a.number !== undefined && b.number !== undefined) return a.number - b.number;
  return collator.compare(a.text, b.text);
}

// The rows as data: a table drawn with dataTableHtml brings its rows, their markup and their
// texts; a table drawn with its rows in place keeps them all in its body (small tables whose
// screens wire each drawn control), shown or hidden.
function tableRows(wrapper, body) {
  const source = sources.get(wrapper.dataset.datatableSource ?? '');
  if (!source) return { keepAll: true, items: Array.from(body.rows, (element) => ({ element, ready: false })) };
  return {
    keepAll: false,
    items: source.rows.map((data, index) => ({ data, index, element: null, texts: null, ready: false })),
    rowHtml: source.rowHtml,
    rowTexts: source.rowTexts,
  };
}

// The rows of a data table, built and read on demand: a row is built and its cells prepared
// when a page first shows it (`built` holds those of the latest drawing).
function rowAccess(headings, rowHtml, rowTexts) {
  const template = document.createElement('template');
  const built = [];
  const elementOf = (item) => {
    if (!item.element) {
      template.innerHTML = rowHtml(item.data, item.index);
      item.element = template.content.querySelector('tr') ?? document.createElement('tr');
      built.push(item.element);
    }
    if (!item.ready) {
      item.ready = true;
      Array.from(item.element.cells).forEach((cell, index) => {
        cell.setAttribute('data-label', headings[index] ?? '');
        isolateCellDirection(cell);
        const text = shownText(cell).trim();
        if (DATE_TEXT.test(text)) cell.classList.add('cell-nowrap');
        if (text.length <= SHORT_TEXT) cell.classList.add('cell-short');
        if (LONG_WORD.test(text)) cell.classList.add('cell-long-words');
        else keepCodesWhole(cell);
      });
    }
    return item.element;
  };
  // A data table's row reads as the texts its caller gives, drawn or not, taken once; a row of a
  // table drawn with its rows in place, as it stands (a list's choice may have changed).
  const textsOf = (item) => {
    if (!rowTexts) return Array.from(item.element.cells, (cell) => shownText(cell).trim());
    item.texts ??= rowTexts(item.data, item.index).map((text) => String(text ?? '').trim());
    return item.texts;
  };
  // What a search looks through, in lower case: kept where the texts are fixed.
  const searchedText = (item, column) => {
    const cached = rowTexts ? item.lower?.[column] : undefined;
    if (cached !== undefined) return cached;
    const cells = textsOf(item);
    const text = (column >= 0 ? cells[column] ?? '' : cells.join(' ')).toLocaleLowerCase();
    if (rowTexts) (item.lower ??= {})[column] = text;
    return text;
  };
  return { built, elementOf, textsOf, searchedText };
}

// Headers sort by a click or by Enter or Space: the same header again turns the order round.
// `onSort` gets the column and the order (1 or -1).
function wireSortHeaders(headerCells, onSort) {
  let sortColumn = -1;
  let direction = 1;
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
      onSort(sortColumn, direction);
    };
    cell.addEventListener('click', sortBy);
    cell.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      sortBy();
    });
  });
}

// The items that match a search, in the order shown: `query` (in lower case) looked for in one
// column or, at -1, in all; sorted by `sortColumn` (-1: in their own order) in `direction` (1 or
// -1), equal keys keeping their order. `rows` reads the items' texts (rowAccess).
function matchingItems(items, { searchedText, textsOf }, { query, column, sortColumn, direction }) {
  const matching = query === '' ? items : items.filter((item) => searchedText(item, column).includes(query));
  if (sortColumn < 0) return matching;
  const keyed = matching.map((item, index) => ({ item, index, key: sortKey(textsOf(item)[sortColumn] ?? '') }));
  keyed.sort((a, b) => compareKeys(a.key, b.key) * direction || a.index - b.index);
  return keyed.map((entry) => entry.item);
}

function toolbarControls(toolbar) {
  return {
    search: toolbar.querySelector('.datatable-search input'),
    filter: toolbar.querySelector('.datatable-column-filter select'),
    sizeList: toolbar.querySelector('.datatable-page-size select'),
    viewToggle: toolbar.querySelector('.datatable-view-toggle'),
    prev: toolbar.querySelector('[data-page-prev]'),
    next: toolbar.querySelector('[data-page-next]'),
    status: toolbar.querySelector('[data-page-status]'),
  };
}

// Draws the page `view.page` (brought within the pages there are) of the matching items into the
// table's body, and its place in the pager. A table that keeps all its rows hides the others and
// keeps them in the matching order; the rows built for the first time go out in ROWS_DRAWN.
function drawPage({ wrapper, body, items, keepAll, rows, controls }, view, matching, fit = true) {
  const pages = Math.max(1, Math.ceil(matching.length / view.size));
  view.page = Math.min(view.page, pages);
  const start = (view.page - 1) * view.size;
  const shown = matching.slice(start, start + view.size);
  rows.built.length = 0;
  const elements = shown.map(rows.elementOf);
  if (keepAll) {
    const visible = new Set(elements);
    for (const item of items) item.element.hidden = !visible.has(item.element);
    body.append(...matching.map((item) => item.element));
  } else {
    body.replaceChildren(...elements);
  }
  if (rows.built.length > 0) body.dispatchEvent(new CustomEvent(ROWS_DRAWN, { bubbles: true, detail: { rows: rows.built.slice() } }));
  const first = matching.length === 0 ? 0 : start + 1;
  const last = Math.min(start + view.size, matching.length);
  controls.status.textContent = `${first}–${last} من ${matching.length}`;
  controls.prev.disabled = view.page <= 1;
  controls.next.disabled = view.page >= pages;
  if (fit) fitRows(wrapper);
}

const overflows = (wrapper) => wrapper.scrollWidth > wrapper.clientWidth + 1;

// Short values and a row's buttons keep to one line while the table fits its card. A page whose
// table would not fit takes less room around its cells and compact buttons from then on, and if
// it still would not fit, lets them wrap; a table too wide even so shows cards. Each step is
// taken at whatever width the table needs it, so a row on one line in a narrower window is on
// one line in every wider one.
function fitRows(wrapper) {
  if (!wrapper.classList.contains('datatable-one-line') || wrapper.classList.contains('datatable-cards')) return;
  if (overflows(wrapper)) wrapper.classList.add('datatable-compact');
  if (overflows(wrapper)) wrapper.classList.remove('datatable-one-line');
}

// The search and its column, the page size and the pager change `view` and draw again; the view
// toggle switches the wrapper between table and cards.
function wireToolbar({ search, filter, sizeList, viewToggle, prev, next }, wrapper, view, refresh) {
  const backToFirstPage = () => {
    view.page = 1;
    refresh();
  };
  search.addEventListener('input', backToFirstPage);
  filter.addEventListener('change', backToFirstPage);
  sizeList.addEventListener('change', () => {
    view.size = Number(sizeList.value);
    backToFirstPage();
  });
  prev.addEventListener('click', () => {
    view.page = Math.max(1, view.page - 1);
    refresh();
  });
  next.addEventListener('click', () => {
    view.page += 1;
    refresh();
  });
  viewToggle.addEventListener('click', () => {
    // A view the user chose stays whatever the window does.
    view.byHand = true;
    showCards(wrapper, viewToggle, !wrapper.classList.contains('datatable-cards'));
  });
}

function showCards(wrapper, viewToggle, cards) {
  wrapper.classList.toggle('datatable-cards', cards);
  viewToggle.setAttribute('aria-pressed', String(cards));
  viewToggle.textContent = cards ? 'عرض جدول' : 'عرض بطاقات';
}

// The layout for the card's width as it is now: the steps of fitRows from the widest, then the
// card view when the columns do not fit even so (or the window is narrow). A view the user chose
// by hand keeps, its spacing fitted again.
function chooseLayout(wrapper, viewToggle, view) {
  wrapper.classList.add('datatable-one-line');
  wrapper.classList.remove('datatable-compact');
  if (view.byHand) {
    fitRows(wrapper);
    return;
  }
  showCards(wrapper, viewToggle, false);
  fitRows(wrapper);
  if (wantsCards(wrapper)) showCards(wrapper, viewToggle, true);
}

const narrowWindow = () => window.matchMedia?.(CARDS_QUERY).matches === true;
const wantsCards = (wrapper) => narrowWindow() || overflows(wrapper);

// The first layout of the tables a drawing has just built: the steps of chooseLayout, each step's
// reads of every table before any of its writes, so that the page is laid out once a step
// however many tables it holds (once in all when they fit), not once a table and step.
function chooseFirstLayouts(tables) {
  if (tables.length === 0) return;
  for (const table of tables) {
    // The border box, which no step changes (cards drop the wrapper's border, not its width).
    table.width = resizes ? table.wrapper.getBoundingClientRect().width : 0;
    table.over = overflows(table.wrapper);
  }
  let over = tables.filter((table) => table.over);
  for (const table of over) table.wrapper.classList.add('datatable-compact');
  over = over.filter((table) => overflows(table.wrapper));
  for (const table of over) table.wrapper.classList.remove('datatable-one-line');
  over = new Set(over.filter((table) => overflows(table.wrapper)));
  const narrow = narrowWindow();
  for (const table of tables) {
    if (narrow || over.has(table)) showCards(table.wrapper, table.viewToggle, true);
    if (resizes) followWidth(table.wrapper, table.width, table.choose);
  }
}

// The tables on the page by their wrapper, chosen again when the card's width changes (a resized
// or un-maximised window, the sidebar collapsing): the page, search and sort stay as they are.
// A wrapper taken off the page is let go at the next enhancement.
const layouts = new Map();
const resizes = typeof ResizeObserver === 'function'
  ? new ResizeObserver((entries) => {
    for (const entry of entries) {
      const layout = layouts.get(entry.target);
      // The border box: the card view drops the wrapper's border, which must not count as a change.
      const width = entry.borderBoxSize?.[0]?.inlineSize ?? entry.target.getBoundingClientRect().width;
      // Hidden (width 0), it is chosen when shown again.
      if (!layout || width === 0 || Math.abs(width - layout.width) < 0.5) continue;
      layout.width = width;
      layout.choose();
    }
  })
  : null;

function followWidth(wrapper, width, choose) {
  layouts.set(wrapper, { width, choose });
  resizes.observe(wrapper);
}

function releaseGoneTables() {
  for (const wrapper of layouts.keys()) {
    if (wrapper.isConnected) continue;
    resizes.unobserve(wrapper);
    layouts.delete(wrapper);
  }
}

function enhanceTable(table, wrapper, number) {
  const headerCells = Array.from(table.tHead?.rows[0]?.cells ?? []);
  const body = table.tBodies[0];
  const { keepAll, items, rowHtml, rowTexts } = tableRows(wrapper, body);
  const headings = headerCells.map((cell) => cell.textContent.trim());

  const toolbar = document.createElement('div');
  toolbar.className = 'datatable-toolbar';
  toolbar.innerHTML = toolbarHtml(number, headings);
  wrapper.before(toolbar);
  const controls = toolbarControls(toolbar);

  const rows = rowAccess(headings, rowHtml, rowTexts);
  if (keepAll) items.forEach(rows.elementOf);

  // What the table shows besides its search, which is read from the toolbar at each drawing.
  const view = { page: 1, size: 10, sortColumn: -1, direction: 1, byHand: false };
  const drawn = { wrapper, body, items, keepAll, rows, controls };
  wrapper.classList.add('datatable-one-line');
  const refresh = (fit = true) => {
    const search = { query: controls.search.value.trim().toLocaleLowerCase(), column: Number(controls.filter.value) };
    drawPage(drawn, view, matchingItems(items, rows, { ...search, sortColumn: view.sortColumn, direction: view.direction }), fit);
  };
  wireToolbar(controls, wrapper, view, refresh);
  wireSortHeaders(headerCells, (column, order) => {
    view.sortColumn = column;
    view.direction = order;
    refresh();
  });

  // Its first page is drawn unmeasured: its layout is chosen with the other tables drawn now.
  refresh(false);
  return { wrapper, viewToggle: controls.viewToggle, choose: () => chooseLayout(wrapper, controls.viewToggle, view) };
}

export function enhanceDataTables() {
  if (resizes) releaseGoneTables();
  const tables = appRoot.querySelectorAll('.local-sales-table');
  const drawn = [];
  tables.forEach((table, index) => {
    const wrapper = table.closest('.table-responsive');
    if (!wrapper || !appRoot.contains(wrapper) || !table.tBodies[0]) return;
    if (wrapper.dataset.datatableReady === 'true') return;
    wrapper.dataset.datatableReady = 'true';
    drawn.push(enhanceTable(table, wrapper, index + 1));
  });
  // The rows of tables drawn elsewhere, or not drawn at all, are not kept; those of a part of
  // the screen still to be drawn wait for it.
  const waiting = new Set(laterParts(appRoot).flatMap((part) =>
    Array.from(part.content.querySelectorAll('[data-datatable-source]'), (wrapper) => wrapper.dataset.datatableSource)));
  for (const id of sources.keys()) if (!waiting.has(id)) sources.delete(id);
  chooseFirstLayouts(drawn);
}
