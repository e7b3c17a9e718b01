// What the invoice, expense and card-recharge screens share: reading answer values and forms.
import { escapeHtml, formatCell } from '../../core/format.js';

export const isAbsent = (value) => value === undefined || value === null;
export const cell = (row, key) => escapeHtml(formatCell(row, key));

export const fieldText = (form, name) => String(form.elements[name]?.value ?? '');
