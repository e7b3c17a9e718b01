// What the store's screens share: reading answer values, their tables, row actions and redraws.
import { escapeHtml, idSegment, noticeHtml } from '../../core/format.js';
import { stillShown } from '../../widgets/drawn.js';
import { dataTableHtml, eachControl } from '../../widgets/table.js';

export { showFormError } from '../../widgets/changes.js';

// ---- values ----

export function idPath(base, row) {
  return `${base}/${idSegment(row?.id)}`;
}

export function noticeLine(notice) {
  return notice ? noticeHtml(notice, 'info') : '';
}

// rowHtml(row, index) draws one row, for the rows of the page shown only; rowTexts(row) gives
// what its cells show, for search and sort.
export function tableHtml(headings, rows, emptyText, rowHtml, rowTexts) {
  if (rows.length === 0) return `<p class="empty-state">${escapeHtml(emptyText)}</p>`;
  return dataTableHtml(headings, rows, rowHtml, rowTexts);
}

export function actionsCell(index) {
  return `<td class="record-actions"><button type="button" class="text-button" data-edit-record="${index}">تعديل</button><button type="button" class="text-button" data-delete-record="${index}">حذف</button></td>`;
}

export function sectionHeading(title, line, form = '') {
  const paragraph = line ? `<p>${escapeHtml(line)}</p>` : '';
  return `<div class="section-heading"><div><h2>${escapeHtml(title)}</h2>${paragraph}</div>${form}</div>`;
}

// ---- row actions and redraws ----

// The edit and delete buttons of a list, by the row's place in the loaded rows.
export function wireRowActions(content, rows, edit, remove) {
  eachControl(content, '[data-edit-record]', (button) => {
    button.addEventListener('click', () => edit(rows[Number(button.getAttribute('data-edit-record'))]));
  });
  eachControl(content, '[data-delete-record]', (button) => {
    button.addEventListener('click', () => remove(rows[Number(button.getAttribute('data-delete-record'))]));
  });
}

export function redrawer(content, render, status) {
  return (notice) => {
    if (stillShown(content)) render(status, notice);
  };
}

export function formText(form, name) {
  const value = new FormData(form).get(name);
  return value === null ? '' : String(value);
}

export function formNumber(form, name, emptyAsZero = false) {
  const value = formText(form, name);
  return emptyAsZero && value.trim() === '' ? 0 : Number(value);
}
