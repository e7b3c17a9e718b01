// Local sales and queued changes on this device: the rows that wait for another account, and
// the discard buttons of local sales that the server refused.
import { appRoot, invokeCommand } from '../core/bridge.js';
import { errorText } from '../core/format.js';
import { drawnContent } from './drawn.js';
import { eachControl } from './table.js';

// A row made under another account than the signed-in one waits for that account's sign-in:
// this session neither sends nor discards it (the host refuses).
export function waitsForItsAccount(row) {
  return row.other_account === true && row.status !== 'synced';
}

export const otherAccountNote = 'ينتظر تسجيل دخول الحساب الذي أنشأه؛ لا يُرسل ولا يُحذف بحساب آخر.';
export const otherAccountNoteHtml = `<span class="other-account-note">${otherAccountNote}</span>`;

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
