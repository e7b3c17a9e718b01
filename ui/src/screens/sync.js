// The sync screen (both local queues, their counters, discards and the sync button) and the
// backups screen (the server's backups: create, download, upload, restore, delete).
import { appRoot, invokeCommand } from '../core/bridge.js';
import { errorText, escapeHtml, formatDateTime, formatSize, listOf, noticeHtml, statusClass, statusLabel } from '../core/format.js';
import { syncPos } from '../core/pos-sync.js';
import { screenRenderers } from '../core/screens.js';
import { loadScreen, renderShell } from '../frame/frame.js';
import { closeOnEscape } from '../widgets/dialogs.js';
import { showModalDialog } from '../widgets/focus.js';
import { drawnContent, laterHtml, stillShown } from '../widgets/drawn.js';
import { readFileBase64 } from '../widgets/files.js';
import { dataTableHtml, eachControl } from '../widgets/table.js';
import {
  earlierRowsHtml,
  otherAccountNote,
  otherAccountNoteHtml,
  readLocalOperations,
  readLocalSales,
  waitsForItsAccount,
  wireSaleDiscardButtons,
} from '../widgets/local-sales.js';

const OWNER_ONLY = 'لمالك المتجر';
// The largest backup file the page reads and sends: 200 MiB.
export const MAX_BACKUP_BYTES = 209_715_200;

function countersHtml(counters) {
  const cards = counters
    .map(([value, caption]) => `<div class="sync-summary-card"><strong>${escapeHtml(String(value))}</strong><span>${escapeHtml(caption)}</span></div>`)
    .join('');
  return `<section class="sync-summary">${cards}</section>`;
}

function badgeHtml(status) {
  return `<span class="${escapeHtml(`sale-badge ${statusClass(status)}`.trim())}">${escapeHtml(statusLabel(status))}</span>`;
}

// A pending change that the server answered with a refusal worth retrying: held back by the
// server, not by the connection.
function isHeld(row) {
  return row.status === 'pending' && row.error_status != null;
}

const HELD_LABEL = 'أوقفه الخادم';

function rowBadgeHtml(row) {
  if (isHeld(row)) return `<span class="sale-badge conflict">${HELD_LABEL}</span>`;
  return badgeHtml(String(row.status ?? ''));
}

const rowBadgeText = (row) => (isHeld(row) ? HELD_LABEL : statusLabel(String(row.status ?? '')));

// ---- sync screen ----

// The refusal's HTTP status, where the server's text does not already name it.
function refusalCode(row, error) {
  return row.error_status != null && !error.includes(`HTTP ${row.error_status}`) ? `HTTP ${row.error_status}` : '';
}

// What the last cell of a queue row shows (detailsCellHtml): the refusal or the row's id, and
// the note on a row that waits for its own account.
function detailsText(row) {
  const error = row.error ? String(row.error) : '';
  const code = refusalCode(row, error);
  const details = error ? `${code ? `${code} ` : ''}${error}` : String(row.id ?? '');
  if (waitsForItsAccount(row)) return error ? `${otherAccountNote} ${details}` : otherAccountNote;
  return details;
}

// The last cell of a queue row: the server's refusal with its status (else the row's id), a
// note on a row that waits for its own account, and for a conflict or a row held back by the
// server the button that discards it on this device.
function detailsCellHtml(row, discardAttribute) {
  const id = String(row.id ?? '');
  const error = row.error ? String(row.error) : '';
  const refusal = refusalCode(row, error);
  const code = refusal ? `<bdi dir="ltr">${escapeHtml(refusal)}</bdi> ` : '';
  const details = error ? `${code}${escapeHtml(error)}` : escapeHtml(id);
  if (waitsForItsAccount(row)) {
    const reason = error ? ` ${details}` : '';
    return `<td>${otherAccountNoteHtml}${reason}</td>`;
  }
  const discardable = String(row.status ?? '') === 'conflict' || isHeld(row);
  const discard = discardable
    ? ` <button type="button" class="text-button" ${discardAttribute}="${escapeHtml(id)}"${isHeld(row) ? ' data-held' : ''}>حذف محلياً</button>`
    : '';
  return `<td>${details}${discard}</td>`;
}

function operationsHtml({ rows: operations, earlier }) {
  if (operations.length === 0 && earlier === 0) return '<p class="empty-state">لا توجد عمليات نظام محلية.</p>';
  const rowHtml = (operation) => `<tr>
        <td dir="ltr">${escapeHtml(String(operation.method ?? ''))}</td>
        <td dir="ltr">${escapeHtml(String(operation.path ?? ''))}</td>
        <td>${escapeHtml(formatDateTime(operation.created_at))}</td>
        <td>${rowBadgeHtml(operation)}</td>
        ${detailsCellHtml(operation, 'data-discard-operation')}
      </tr>`;
  const rowTexts = (operation) => [String(operation.method ?? ''), String(operation.path ?? ''), formatDateTime(operation.created_at), rowBadgeText(operation), detailsText(operation)];
  return `${dataTableHtml(['العملية', 'المسار', 'التاريخ', 'الحالة', 'التفاصيل'], operations, rowHtml, rowTexts)}${earlierRowsHtml('operations', earlier)}`;
}

function salesHtml({ rows: sales, earlier }) {
  if (sales.length === 0 && earlier === 0) return '<p class="empty-state">لا توجد عمليات محلية للمزامنة.</p>';
  const rowHtml = (sale) => `<tr>
        <td>${escapeHtml(String(sale.payload?.customer_name ?? ''))}</td>
        <td>${escapeHtml(formatDateTime(sale.created_at))}</td>
        <td>${rowBadgeHtml(sale)}</td>
        ${detailsCellHtml(sale, 'data-discard-sale')}
      </tr>`;
  const rowTexts = (sale) => [String(sale.payload?.customer_name ?? ''), formatDateTime(sale.created_at), rowBadgeText(sale), detailsText(sale)];
  return `${dataTableHtml(['العميل', 'التاريخ', 'الحالة', 'التفاصيل'], sales, rowHtml, rowTexts)}${earlierRowsHtml('sales', earlier)}`;
}

function countStatus(rows, status) {
  return rows.filter((row) => row.status === status).length;
}

export function syncSummaryText(summary) {
  const pending = summary.pending_operations + summary.pending_sales;
  const conflicts = summary.conflicted_operations + summary.conflicted_sales;
  let text = `اكتملت المزامنة: ${summary.operations_synced} عملية نظام و${summary.sales_synced} فاتورة مرسلة؛ ${pending} معلّقة و${conflicts} تحتاج مراجعة.`;
  const held = Number(summary.held_operations) || 0;
  if (held > 0) text += ` ${held} من المعلّقة أوقفها رد الخادم لا انقطاع الاتصال؛ سببها في جدول العمليات.`;
  // Taken by the server but not recorded here (a damaged or full file): counted apart, sent again.
  const unrecorded = (Number(summary.unrecorded_operations) || 0) + (Number(summary.unrecorded_sales) || 0);
  if (unrecorded > 0) {
    text += ` ${unrecorded} قبلها الخادم ولم تُسجَّل على هذا الجهاز بعد؛ ستُرسل مرة أخرى ليُسجَّل قبولها: ${summary.unrecorded_text ?? ''}`;
  }
  const others = (Number(summary.other_account_operations) || 0) + (Number(summary.other_account_sales) || 0);
  if (others > 0) text += ` ${others} محفوظة لحسابات أخرى تنتظر تسجيل دخول أصحابها.`;
  if (!(summary.pos_sync_available === true && summary.pos_sales_sync_available === true)) {
    text += ' لا تتوفر صلاحية كافية لمزامنة فواتير نقطة البيع.';
  }
  return text;
}

// `sales` and `operations` as read (readLocalSales): every held row is among the rows, the sent
// ones are counted by the host.
function syncHtml(sales, operations) {
  const rows = [...operations.rows, ...sales.rows];
  // Rows of other accounts are counted apart: this session neither sends nor reviews them.
  const waiting = rows.filter(waitsForItsAccount);
  const own = rows.filter((row) => !waitsForItsAccount(row));
  const counters = [
    [countStatus(own, 'pending'), 'بانتظار الإرسال'],
    [countStatus(own, 'conflict'), 'تحتاج مراجعة'],
    [operations.sent + sales.sent, 'تمت مزامنتها'],
  ];
  if (waiting.length > 0) counters.push([waiting.length, 'تنتظر حساباتها']);
  return `${countersHtml(counters)}
    <div class="section-heading sync-heading">
      <div><h2>طابور المزامنة</h2><p>تُحفظ تغييرات الوحدات محلياً عند انقطاع الشبكة، وتُعاد بالترتيب باستخدام معرّفات تمنع تكرارها.</p></div>
      <button type="button" class="primary-button compact-button" data-sync>مزامنة الآن</button>
    </div>
    <section class="local-sales">
      <div class="section-heading"><div><h2>عمليات النظام</h2><p>العمليات المعلّقة تُرسل تلقائياً. رفض الخادم يبقى محفوظاً للمراجعة.</p></div></div>
      ${laterHtml(operationsHtml(operations))}
    </section>
    <section class="local-sales">
      <div class="section-heading"><div><h2>فواتير نقطة البيع</h2><p>معرّف مستقل لكل فاتورة لمنع إنشاء نسخ مكررة.</p></div></div>
      ${laterHtml(salesHtml(sales))}
    </section>
    <div class="sync-message" data-sync-message></div>`;
}

// The sync button draws the screen again with the sync's summary in its message slot.
function wireSyncButton(status, content) {
  const syncButton = content.querySelector('[data-sync]');
  syncButton.addEventListener('click', async () => {
    syncButton.disabled = true;
    let summary;
    try {
      summary = await syncPos();
    } catch (error) {
      syncButton.disabled = false;
      const slot = content.querySelector('[data-sync-message]');
      slot.innerHTML = noticeHtml(errorText(error), 'error');
      return;
    }
    if (!stillShown(content)) return;
    const slot = await renderSync(status);
    if (slot) slot.textContent = syncSummaryText(summary);
  });
}

// Draws the sync screen; answers the message slot of the drawing (null when nothing was drawn).
export async function renderSync(status) {
  const lists = await loadScreen(status, 'sync', 'المزامنة', 'جارٍ قراءة سجل المزامنة...', async () => [
    await readLocalSales(),
    await readLocalOperations(),
  ]);
  if (!lists) return null;
  const [sales, operations] = lists;

  const drawn = renderShell(status, 'sync', 'المزامنة', syncHtml(sales, operations));
  const content = drawnContent();
  wireSyncButton(status, content);
  // The lists come in the frames after the counters; their buttons are wired as their rows are
  // drawn.
  wireSaleDiscardButtons(() => renderSync(status));

  eachControl(content, '[data-discard-operation]', (button) => {
    button.addEventListener('click', () => {
      const question = button.hasAttribute('data-held')
        ? 'لن يُرسل هذا التغيير إلى الخادم بعد الآن وسيُحذف من هذا الجهاز فقط. هل تريد المتابعة؟'
        : 'سيُحذف هذا التغيير من هذا الجهاز فقط. هل تريد المتابعة؟';
      if (!window.confirm(question)) return;
      button.disabled = true;
      invokeCommand('discard_conflicted_api_operation', { operationId: button.getAttribute('data-discard-operation') }).then(
        () => {
          if (stillShown(content)) renderSync(status);
        },
        (error) => {
          button.disabled = false;
          if (button.nextElementSibling?.matches('[data-discard-error]')) button.nextElementSibling.remove();
          button.insertAdjacentHTML('afterend', `<span data-discard-error> ${escapeHtml(errorText(error))}</span>`);
        },
      );
    });
  });

  if (!(await drawn)) return null;
  return content.querySelector('[data-sync-message]');
}

// ---- backups screen ----

const BADGE_OF_TYPE = { manual: 'synced', auto: 'pending', safety: 'conflict', uploaded: 'pending' };

const restoredText = (record) => (record.restored_at ? `استُعيدت ${formatDateTime(record.restored_at)}` : '');

// What a backup's cells show: the date runs on into the line of its restoring.
function backupTexts(record) {
  const summary = Array.isArray(record.summary) && record.summary.length > 0
    ? record.summary.map(String).join(' · ')
    : `${record.total_records} سجل`;
  return [
    `${formatDateTime(record.created_at)}${restoredText(record)}`,
    String(record.type_label ?? ''),
    summary,
    formatSize(Number(record.size_bytes) || 0),
    '',
  ];
}

function backupRowHtml(record) {
  const id = escapeHtml(String(record.id));
  const restored = record.restored_at ? `<br><small>${escapeHtml(restoredText(record))}</small>` : '';
  const badge = Object.hasOwn(BADGE_OF_TYPE, record.type) ? BADGE_OF_TYPE[record.type] : 'pending';
  const [, typeLabel, summary, size] = backupTexts(record).map(escapeHtml);
  return `<tr>
      <td>${escapeHtml(formatDateTime(record.created_at))}${restored}</td>
      <td><span class="sale-badge ${badge}">${typeLabel}</span></td>
      <td>${summary}</td>
      <td>${size}</td>
      <td class="backup-actions">
        <button type="button" class="text-button" data-download-backup="${id}">تنزيل</button>
        <button type="button" class="text-button" data-restore-backup="${id}">استعادة</button>
        <button type="button" class="text-button" data-delete-backup="${id}">حذف</button>
      </td>
    </tr>`;
}

function backupsHtml(list, pending, notice, kind) {
  const records = listOf(list?.data);
  const top = notice ? noticeHtml(notice, kind === 'error' ? 'error' : 'info') : '';
  const warning = pending > 0
    ? `<div class="notice notice-warning" role="status">${escapeHtml(`على هذا الجهاز ${pending} عملية لم تُزامن بعد. زامنها من قسم المزامنة قبل الاستعادة حتى لا تُطبَّق فوق البيانات المستعادة.`)}</div>`
    : '';
  const table = records.length === 0
    ? '<p class="empty-state">لا توجد نسخ بعد. أنشئ أول نسخة لتكون بياناتك في أمان.</p>'
    : dataTableHtml(['التاريخ', 'النوع', 'المحتوى', 'الحجم', 'إجراءات'], records, backupRowHtml, backupTexts);
  return `${top}
    <section class="backup-intro">
      <div class="backup-intro-copy">
        <h2>احمِ بيانات متجرك</h2>
        <p>نسخة كاملة من المنتجات والفواتير والعملاء والمشتريات والصيانة والصور في ملف واحد، تستعيدها متى احتجت.</p>
        <ol class="backup-steps-inline"><li>أنشئ نسخة</li><li>نزّلها واحفظها</li><li>استعدها عند الحاجة</li></ol>
      </div>
      <button type="button" class="primary-button" data-create-backup>إنشاء نسخة الآن</button>
    </section>
    ${countersHtml([
      [records.length, 'نسخة محفوظة'],
      [records.length > 0 ? formatDateTime(records[0].created_at) : '—', 'آخر نسخة'],
      [list?.auto_backup ? 'مفعّل' : 'متوقف', 'النسخ التلقائي اليومي (يُدار من لوحة الويب)'],
    ])}
    ${warning}
    <section class="local-sales">
      <div class="section-heading">
        <div><h2>النسخ المحفوظة</h2><p>محفوظة على خادم Quorvel ومتاحة من الويب والتطبيقات.</p></div>
        <label class="quiet-button backup-upload-button"><span data-upload-label>رفع ملف نسخة</span><input type="file" data-upload-backup accept=".quorvel-backup" hidden></label>
      </div>
      ${table}
    </section>
    <p class="backup-footnote">لا تشمل النسخة حسابات المستخدمين وكلمات المرور ورموز الدخول وإعدادات هذا الجهاز، ولا الفواتير والتغييرات التي لم تُزامن بعد.</p>`;
}

// The held rows alone: no sent row is read.
async function pendingLocalWork() {
  const read = (queue) => queue(0).then(({ rows }) => rows, () => []);
  const [sales, operations] = await Promise.all([read(readLocalSales), read(readLocalOperations)]);
  return countStatus(sales, 'pending') + countStatus(operations, 'pending');
}

function busy(button, text) {
  button.disabled = true;
  button.textContent = text;
}

function openRestoreDialog(status, record, pending, content) {
  const dialog = document.createElement('dialog');
  dialog.className = 'record-editor';
  dialog.id = `restore-${crypto.randomUUID()}`;
  dialog.setAttribute('aria-labelledby', `${dialog.id}-title`);
  const unsynced = pending > 0
    ? `<div class="notice notice-error" role="alert">${escapeHtml(`لديك ${pending} عملية غير مزامنة على هذا الجهاز؛ ستُرسل بعد الاستعادة فوق البيانات المستعادة.`)}</div>`
    : '';
  dialog.innerHTML = `<form class="sale-form" data-restore-form>
      <div class="section-heading">
        <h2 id="${dialog.id}-title">${escapeHtml(`استعادة نسخة ${formatDateTime(record.created_at)}`)}</h2>
        <button type="button" class="quiet-button" data-close-restore>إغلاق</button>
      </div>
      <div class="notice notice-warning" role="note"><strong>ستُستبدل كل بيانات المتجر الحالية</strong> ببيانات هذه النسخة على كل الأجهزة. سنحفظ نسخة من بياناتك الحالية تلقائياً قبل البدء.</div>
      ${unsynced}
      <label>كلمة المرور<input type="password" name="password" autocomplete="current-password" required></label>
      <label class="checkbox-row"><input type="checkbox" name="confirm" required> أفهم أن البيانات الحالية ستُستبدل</label>
      <div data-restore-error></div>
      <button type="submit" class="primary-button danger">استعادة الآن</button>
    </form>`;
  appRoot.append(dialog);
  const form = dialog.querySelector('form');
  const submit = form.querySelector('button[type="submit"]');
  dialog.querySelector('[data-close-restore]').addEventListener('click', () => dialog.close());
  closeOnEscape(dialog);
  dialog.addEventListener('close', () => dialog.remove());
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (submit.disabled) return;
    busy(submit, 'جارٍ الاستعادة... لا تغلق التطبيق');
    let answer;
    try {
      answer = await invokeCommand('backup_action', {
        action: 'restore',
        backupId: Number(record.id),
        password: form.elements.password.value,
      });
    } catch (error) {
      // Closed meanwhile (Escape): the screen shows the failure, so it is never lost.
      if (!dialog.isConnected) {
        if (stillShown(content)) renderBackups(status, errorText(error), 'error');
        return;
      }
      submit.disabled = false;
      submit.textContent = 'استعادة الآن';
      form.querySelector('[data-restore-error]').innerHTML = noticeHtml(errorText(error), 'error');
      return;
    }
    dialog.close();
    try {
      await syncPos();
    } catch {
      // The restore's own message is what the user needs to see.
    }
    const message = answer?.message ? String(answer.message) : 'تمت الاستعادة بنجاح.';
    if (stillShown(content)) renderBackups(status, message);
  });
  showModalDialog(dialog, form.elements.password);
}

// The create button: a new backup on the server.
function wireCreate(content, { redraw, failed }) {
  const create = content.querySelector('[data-create-backup]');
  create.addEventListener('click', () => {
    busy(create, 'جارٍ إنشاء النسخة...');
    invokeCommand('backup_action', { action: 'create', backupId: null, password: null }).then(
      () => redraw('تم إنشاء النسخة. يمكنك تنزيلها لحفظها على جهازك.'),
      failed,
    );
  });
}

// The buttons of each listed backup: download, delete and restore.
function wireRecordActions(content, records, { redraw, failed }, restore) {
  const recordOf = (button, attribute) => {
    const id = Number(button.getAttribute(attribute));
    return records.find((record) => Number(record.id) === id);
  };

  eachControl(content, '[data-download-backup]', (button) => {
    button.addEventListener('click', () => {
      const record = recordOf(button, 'data-download-backup');
      if (!record) return;
      busy(button, 'جارٍ التنزيل...');
      invokeCommand('download_backup', { backupId: Number(record.id), fileName: String(record.file_name ?? '') }).then(
        (path) => redraw(`تم حفظ النسخة في: ${path}`),
        failed,
      );
    });
  });

  eachControl(content, '[data-delete-backup]', (button) => {
    button.addEventListener('click', () => {
      const record = recordOf(button, 'data-delete-backup');
      if (!record) return;
      if (!window.confirm('ستُحذف هذه النسخة من الخادم نهائياً. هل تريد المتابعة؟')) return;
      busy(button, 'جارٍ الحذف...');
      invokeCommand('backup_action', { action: 'delete', backupId: Number(record.id), password: null }).then(
        () => redraw('تم حذف النسخة.'),
        failed,
      );
    });
  });

  eachControl(content, '[data-restore-backup]', (button) => {
    button.addEventListener('click', () => {
      const record = recordOf(button, 'data-restore-backup');
      if (record) restore(record);
    });
  });
}

// A backup file from this device, checked by the server and added to the list.
function wireUpload(content, { redraw, failed }) {
  const upload = content.querySelector('[data-upload-backup]');
  upload.addEventListener('change', async () => {
    const file = upload.files?.[0];
    if (!file) return;
    if (file.size > MAX_BACKUP_BYTES) {
      redraw('حجم الملف أكبر من 200 ميغابايت.', 'error');
      return;
    }
    content.querySelector('[data-upload-label]').textContent = 'جارٍ رفع الملف والتحقق منه...';
    try {
      const contentBase64 = await readFileBase64(file);
      await invokeCommand('upload_backup', { fileName: file.name, contentBase64 });
    } catch (error) {
      failed(error);
      return;
    }
    redraw('تم التحقق من الملف وإضافته إلى القائمة. اضغط «استعادة» بجانبه عندما تكون جاهزاً.');
  });
}

function wireBackups(status, list, pending, content) {
  // Every action ends in a fresh drawing, unless another screen has been opened meanwhile.
  const redraw = (notice, kind = 'info') => {
    if (stillShown(content)) renderBackups(status, notice, kind);
  };
  const outcome = { redraw, failed: (error) => redraw(errorText(error), 'error') };
  wireCreate(content, outcome);
  wireRecordActions(content, listOf(list?.data), outcome, (record) => openRestoreDialog(status, record, pending, content));
  wireUpload(content, outcome);
}

// A list the owner alone may see says so; any other failure offers to try again.
function backupsFailed(status, error) {
  const text = errorText(error);
  if (text.includes(OWNER_ONLY)) {
    renderShell(status, 'backups', 'النسخ الاحتياطي', `<div class="notice notice-info" role="alert">${escapeHtml(text)}</div>`);
    return;
  }
  renderShell(
    status,
    'backups',
    'النسخ الاحتياطي',
    `${noticeHtml(text, 'error')}<button type="button" class="primary-button compact-button" data-retry-backups>إعادة المحاولة</button>`,
  );
  drawnContent().querySelector('[data-retry-backups]').addEventListener('click', () => renderBackups(status));
}

export async function renderBackups(status, notice = '', kind = 'info') {
  const loaded = await loadScreen(
    status,
    'backups',
    'النسخ الاحتياطي',
    'جارٍ تحميل النسخ المحفوظة...',
    async () => [await invokeCommand('backup_action', { action: 'list', backupId: null, password: null }), await pendingLocalWork()],
    (error) => backupsFailed(status, error),
  );
  if (!loaded) return;
  const [list, pending] = loaded;

  renderShell(status, 'backups', 'النسخ الاحتياطي', backupsHtml(list, pending, notice, kind));
  wireBackups(status, list, pending, drawnContent());
}

screenRenderers.sync = renderSync;
screenRenderers.backups = renderBackups;
