// The discard buttons of local sales that the server refused.
import { appRoot, invokeCommand } from '../core/bridge.js';
import { errorText } from '../core/format.js';
import { screenRenderers } from '../core/screens.js';

export function wireSaleDiscardButtons(status, screen) {
  for (const button of appRoot.querySelectorAll('[data-discard-sale]')) {
    button.addEventListener('click', () => {
      const confirmed = window.confirm(
        'هذه الفاتورة لم تُسجّل على الخادم. حذفها سيزيلها نهائياً من هذا الجهاز. هل تريد المتابعة؟',
      );
      if (!confirmed) return;
      invokeCommand('discard_conflicted_sale', { saleId: button.getAttribute('data-discard-sale') }).then(
        () => {
          if (screen === 'pos') screenRenderers.pos?.(status, 'تم حذف الفاتورة المتعارضة بعد تأكيدك.');
          else screenRenderers.sync?.(status);
        },
        (error) => window.alert(errorText(error)),
      );
    });
  }
}
