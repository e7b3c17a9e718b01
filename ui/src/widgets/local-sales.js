// Local sales and queued changes on this device: the rows that wait for another account, and
// the discard buttons of local sales that the server refused.
import { appRoot, invokeCommand } from '../core/bridge.js';
import { errorText, escapeHtml, listOf } from '../core/format.js';
import { drawnContent } from './drawn.js';
import { eachControl } from './table.js';

// A row made under another account than the signed-in one waits for that account's sign-in:
// this session neither sends nor discards it (the host refuses).
export function waitsForItsAccount(row) {
  return row.other_account === true && row.status !== 'synced';
}

export const otherAccountNote = 'ينتظر تسجيل دخول الحساب الذي أنشأه؛ لا يُرسل ولا يُحذف بحساب آخر.';
export const otherAccountNoteHtml = `<span class="other-account-note">${otherAccountNote}</span>`;

// Of the sent ("synced") rows a screen reads only the newest: the device keeps every one, and
// they are on the server. Held rows (pending, conflict) are always read, however many.
const SENT_ROWS_SHOWN = 100;

// One local queue as a screen reads it: the rows (every held row and the newest `syncedLimit`
// sent ones, newest first), how many sent rows the device keeps, and how many of them were
// left unread.
async function readLocalRows(command, key, syncedLimit) {
  const answer = await invokeCommand(command, { syncedLimit });
  const rows = listOf(answer?.[key]);
  const read = rows.filter((row) => row?.status === 'synced').length;
  const count = answer?.synced_count;
  const sent = Number.isSafeInteger(count) && count >= read ? count : read;
  return { rows, sent, earlier: sent - read };
}

export const readLocalSales = (syncedLimit = SENT_ROWS_SHOWN) => readLocalRows('get_local_sales', 'sales', syncedLimit);
export const readLocalOperations = (syncedLimit = SENT_ROWS_SHOWN) =>
  readLocalRows('get_local_api_operations', 'operations', syncedLimit);

const EARLIER_TEXT = {
  sales: (count) => `يحفظ هذا الجهاز ${count} فاتورة مرسلة أقدم لا تظهر هنا؛ تجدها على الخادم في قائمة الفواتير.`,
  operations: (count) => `يحفظ هذا الجهاز ${count} عملية مرسلة أقدم لا تظهر هنا؛ وصلت إلى الخادم وتجدها في أقسامها.`,
};

// The one line under a list that says how many earlier sent rows the device keeps unshown.
export function earlierRowsHtml(kind, count) {
  if (!(count > 0)) return '';
  return `<p class="form-caption earlier-rows" data-earlier-rows>${escapeHtml(EARLIER_TEXT[kind](count))}</p>`;
}

// `discarded` runs once the host has removed a sale: the screen draws itself again.
export function wireSaleDiscardButtons(discarded) {
  eachControl(drawnContent() ?? appRoot, '[data-discard-sale]', (button) => {
    button.addEventListener('click', () => {
      const confirmed = window.confirm(
        'هذه الفاتورة لم تُسجّل على الخادم. حذفها سيزيلها نهائياً من هذا الجهاز. هل تريد المتابعة؟',
      );
      if (!confirmed) return;
      invokeCommand('discard_conflicted_sale', { saleId: button.getAttribute('data-discard-sale') }).then(
        () => discarded(),
        (error) => window.alert(errorText(error)),
      );
    });
  });
}
