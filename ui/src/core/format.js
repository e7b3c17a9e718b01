// Text escaping and the Arabic formatters every screen shares.

const HTML_ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (character) => HTML_ENTITIES[character]);
}

// The text of a rejected command or a thrown error: host commands reject with the message itself.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

const UNAVAILABLE_DATE = 'غير متوفر';
const dateTimeFormat = new Intl.DateTimeFormat('ar', { dateStyle: 'medium', timeStyle: 'short' });
const dateOnlyFormat = new Intl.DateTimeFormat('ar', { dateStyle: 'medium' });
// Made once: each formatter holds the engine's locale data outside the script heap, where a
// collection does not see it, and the top bar shows the day at every drawing.
const fullDateFormat = new Intl.DateTimeFormat('ar', { dateStyle: 'full' });
const CALENDAR_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

// A bare calendar date is a day, not an instant: parsed as UTC midnight it would gain a time
// and show the day before west of UTC, so it is built in local time and shown without a time.
function calendarDate(text) {
  const match = CALENDAR_DATE.exec(text.trim());
  if (!match) return undefined;
  const [year, month, day] = match.slice(1).map(Number);
  const date = new Date(year, month - 1, day);
  date.setFullYear(year);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

// A calendar date in local time as YYYY-MM-DD: the day the shop sees on its clock, which
// east of UTC is not the UTC date for the first hours after midnight.
export function isoDate(date = new Date()) {
  const pad = (number) => String(number).padStart(2, '0');
  return `${String(date.getFullYear()).padStart(4, '0')}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The dates of a long list repeat: each text is formatted once (the engine's date formatting
// costs tens of microseconds a call).
const formattedDates = new Map();

export function formatDateTime(value) {
  if (typeof value === 'string') {
    const known = formattedDates.get(value);
    if (known !== undefined) return known;
    if (formattedDates.size >= 10000) formattedDates.clear();
    const text = formatDateText(value);
    formattedDates.set(value, text);
    return text;
  }
  return formatDateValue(value);
}

// The day in full (weekday, day, month, year), as the top bar shows it.
export function fullDateText(date = new Date()) {
  return fullDateFormat.format(date);
}

function formatDateText(value) {
  const day = calendarDate(value);
  if (day === null) return UNAVAILABLE_DATE;
  if (day) return dateOnlyFormat.format(day);
  return formatDateValue(value);
}

function formatDateValue(value) {
  const date = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(date.getTime())) return UNAVAILABLE_DATE;
  return dateTimeFormat.format(date);
}

const moneyFormat = new Intl.NumberFormat('ar', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function formatMoney(number) {
  return moneyFormat.format(number);
}

// An answer's value as a number: 0 when absent or not a finite number, so that a missing or
// malformed figure shows as 0, never as «NaN».
export function numberOf(value) {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
}

export function money(value) {
  return formatMoney(numberOf(value));
}

// A value in its shortest decimal form with Latin digits (a quantity, a rate, a year).
export function plainNumber(value) {
  return String(numberOf(value));
}

// The value as text, or the fallback when it is absent or empty.
export function textOr(value, fallback) {
  return value === undefined || value === null || value === '' ? fallback : String(value);
}

// An answer's list, or none when the value is not one.
export function listOf(value) {
  return Array.isArray(value) ? value : [];
}

// An id as one segment of a request path: whatever it holds cannot reach another path.
export function idSegment(id) {
  return encodeURIComponent(String(id ?? ''));
}

const escapeRegExp = (text) => text.replace(/[\\^$.*+?()[\]{}|/-]/g, '\\$&');

// The shape of formatMoney's output in this locale (its digits, group and decimal signs, its
// minus prefix), learned from the formatter itself so that it matches whatever digits the
// webview's locale data writes.
function learnMoneyShape() {
  const digits = Array.from({ length: 10 }, (_, digit) => new Intl.NumberFormat('ar', { useGrouping: false }).format(digit));
  const parts = moneyFormat.formatToParts(-1234567.5);
  const firstDigit = parts.findIndex((part) => part.type === 'integer');
  const negativePrefix = parts.slice(0, firstDigit).map((part) => part.value).join('');
  const group = parts.find((part) => part.type === 'group')?.value ?? '';
  const decimal = parts.find((part) => part.type === 'decimal')?.value ?? '.';
  const digitClass = `[${digits.map(escapeRegExp).join('')}]`;
  const integer = group
    ? `(?:${digitClass}{1,3}(?:${escapeRegExp(group)}${digitClass}{3})+|${digitClass}+)`
    : `${digitClass}+`;
  const pattern = new RegExp(`^(${escapeRegExp(negativePrefix)})?(${integer})${escapeRegExp(decimal)}(${digitClass}{2})$`);
  const digitValue = new Map(digits.map((digit, value) => [digit, String(value)]));
  const toAscii = (text) => [...text].map((character) => digitValue.get(character) ?? '').join('');
  return { pattern, toAscii };
}

const moneyShape = learnMoneyShape();

// The number a text of formatMoney's exact shape stands for, or undefined for any other text.
export function parseFormattedMoney(text) {
  const match = moneyShape.pattern.exec(text);
  if (!match) return undefined;
  const [, negative, integer, fraction] = match;
  const value = Number(`${moneyShape.toAscii(integer)}.${moneyShape.toAscii(fraction)}`);
  return negative ? -value : value;
}

const MONEY_KEYS = new Set(['total', 'amount', 'due_amount', 'sale_price', 'profit', 'revenue']);

export const saleTypeLabels = {
  full_payment: 'مدفوع بالكامل',
  debt: 'دين',
  installment: 'تقسيط',
  gift: 'هدية',
};

export function formatCell(row, key) {
  const value = row?.[key];
  if (value === undefined || value === null || value === '') return '—';
  if (typeof value === 'boolean') {
    if (key === 'is_low') return value ? 'منخفض' : 'طبيعي';
    return value ? 'نعم' : 'لا';
  }
  if (typeof value === 'number' && MONEY_KEYS.has(key)) return formatMoney(value);
  if (typeof value === 'string') {
    if (key.endsWith('_at') || key.endsWith('_date')) return formatDateTime(value);
    if (key === 'sale_type') return Object.hasOwn(saleTypeLabels, value) ? saleTypeLabels[value] : value;
  }
  return String(value);
}

const MEBIBYTE = 1024 * 1024;

export function formatSize(bytes) {
  if (bytes >= MEBIBYTE) return `${(bytes / MEBIBYTE).toFixed(1)} م.ب`;
  return `${Math.max(1, Math.round(bytes / 1024))} ك.ب`;
}

export function statusLabel(status) {
  if (status === 'synced') return 'تمت المزامنة';
  if (status === 'conflict') return 'يحتاج مراجعة';
  return 'بانتظار الاتصال';
}

// Escaped text in which each hyphenated code (USB-C, PH-NX5-256) is one left-to-right run
// that does not break at its hyphens.
const HYPHENATED_CODE = /[A-Za-z0-9]+(?:-[A-Za-z0-9]+)+/g;

export function codeRunsHtml(text) {
  const source = String(text);
  let html = '';
  let done = 0;
  for (const match of source.matchAll(HYPHENATED_CODE)) {
    html += `${escapeHtml(source.slice(done, match.index))}<span class="code-text">${escapeHtml(match[0])}</span>`;
    done = match.index + match[0].length;
  }
  return html + escapeHtml(source.slice(done));
}

// A status as one class token for its chip; anything that is not one plain word gives none,
// so a server text cannot add classes of its own (a space in it would start another).
export function statusClass(status) {
  const text = String(status ?? '');
  return /^[A-Za-z][A-Za-z0-9_-]{0,39}$/.test(text) ? text : '';
}

const ARABIC_LETTERS = '\u0600-\u06ff\u0750-\u077f\u08a0-\u08ff\ufb50-\ufdff\ufe70-\ufeff';
// A path's run starts at its leading slash (or ~/), not at its first letter.
const LATIN_RUN = new RegExp(`(?:~?[/\\\\]+)?[A-Za-z][^${ARABIC_LETTERS}]*`, 'g');
const OPENING = '([{';
const CLOSING = ')]}';

// A run of English ends before the first bracket that closes what the Arabic text opened.
function latinRunEnd(run) {
  let depth = 0;
  for (let index = 0; index < run.length; index += 1) {
    if (OPENING.includes(run[index])) depth += 1;
    else if (CLOSING.includes(run[index])) {
      if (depth === 0) return index;
      depth -= 1;
    }
  }
  return run.length;
}

const ISOLATE_OPENERS = '\u2066\u2067\u2068';
const FSI = '\u2068';
const PDI = '\u2069';

// The parts of one line set apart by " · ": the dot is a span of its own, spaced and muted,
// since beside Arabic-Indic digits a plain one reads as a zero (٢٠٢٦/١٢/١٥ · ...).
export function separatedHtml(parts) {
  return parts.map((part) => escapeHtml(part)).join('<span class="text-separator"> · </span>');
}

// A text (a server's, or a figure beside one) as its own isolated run, first strong character
// deciding its direction, for a line it shares with other texts and figures: bidi controls
// inside it (an unclosed U+202E, a stray U+2069) cannot reorder anything outside it. Usable
// where markup is not (an option's label) and kept whole by bidiTextHtml.
export function isolateText(text) {
  let depth = 0;
  let inner = '';
  for (const character of String(text)) {
    if (ISOLATE_OPENERS.includes(character)) depth += 1;
    else if (character === PDI) {
      if (depth === 0) continue;  // it would close the run early
      depth -= 1;
    }
    inner += character;
  }
  return `${FSI}${inner}${PDI.repeat(depth)}${PDI}`;
}

// The text's isolated runs, each from its opener to its matching PDI, apart from the rest.
function splitIsolates(source) {
  const parts = [];
  let start = 0;
  let depth = 0;
  let index = 0;
  for (const character of source) {
    if (ISOLATE_OPENERS.includes(character)) {
      if (depth === 0) {
        if (index > start) parts.push({ text: source.slice(start, index), isolated: false });
        start = index;
      }
      depth += 1;
    } else if (character === PDI && depth > 0) {
      depth -= 1;
      if (depth === 0) {
        parts.push({ text: source.slice(start, index + 1), isolated: true });
        start = index + 1;
      }
    }
    index += character.length;
  }
  if (start < source.length) parts.push({ text: source.slice(start), isolated: depth > 0 });
  return parts;
}

function latinRunsHtml(source) {
  let html = '';
  let done = 0;
  LATIN_RUN.lastIndex = 0;
  for (let match = LATIN_RUN.exec(source); match; match = LATIN_RUN.exec(source)) {
    const run = match[0].slice(0, latinRunEnd(match[0])).trimEnd();
    html += `${escapeHtml(source.slice(done, match.index))}<bdi dir="ltr">${escapeHtml(run)}</bdi>`;
    done = match.index + run.length;
    LATIN_RUN.lastIndex = done;
  }
  return html + escapeHtml(source.slice(done));
}

// Escaped text for a right-to-left block in which each English run (a library's description
// of a failure) is an isolated left-to-right run, so its punctuation keeps its order. Runs
// already isolated (isolateText) stay as they are.
export function bidiTextHtml(text) {
  return splitIsolates(String(text))
    .map((part) => (part.isolated ? escapeHtml(part.text) : latinRunsHtml(part.text)))
    .join('');
}

// The one-line notice every screen shows at the top of its content.
export function noticeHtml(message, kind = 'info') {
  const role = kind === 'error' ? 'alert' : 'status';
  return `<div class="notice notice-${escapeHtml(kind)}" role="${role}">${bidiTextHtml(message)}</div>`;
}
