// The building blocks every screen uses: list tables, the data-table enhancer, the record
// editor, delete confirmation, create dialogs, the camera code scanner, file reading and
// the discard buttons of local sales.
import { appRoot, callApi, invokeCommand, state } from './bridge.js';
import { escapeHtml, errorText, formatCell, noticeHtml, parseFormattedMoney } from './format.js';
import { renderShell, screenRenderers } from './frame.js';

// The content element of the screen just drawn. A later answer finds it gone once another
// screen (or another rendering of this one) has been drawn, and then draws nothing.
export function drawnContent() {
  return appRoot.querySelector('.workspace-content');
}

export function stillShown(content) {
  return content !== null && drawnContent() === content;
}

// Draws the screen with its loading line, then reads the lists of the commands in turn (an
// answer that is not a list counts as empty). Answers null, with the error drawn, when a read
// fails, and null when another screen was drawn meanwhile.
export async function readScreenLists(status, section, title, loadingText, commands) {
  renderShell(status, section, title, `<p class="loading-inline">${loadingText}</p>`);
  const loading = drawnContent();
  const lists = [];
  try {
    for (const name of commands) lists.push(await invokeCommand(name));
  } catch (error) {
    if (stillShown(loading)) renderShell(status, section, title, noticeHtml(errorText(error), 'error'));
    return null;
  }
  if (!stillShown(loading)) return null;
  return lists.map((list) => (Array.isArray(list) ? list : []));
}

// Escape closes a modal dialog. The web view here does not do it on its own, and a search
// field would spend the first Escape on clearing itself.
export function closeOnEscape(dialog) {
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
    event.preventDefault();
    dialog.close();
  });
}

export function renderTable(rows, columns) {
  if (!rows || rows.length === 0) return '<div class="empty-state">لا توجد بيانات لعرضها.</div>';
  const head = columns.map((column) => `<th scope="col">${escapeHtml(column.label)}</th>`).join('');
  const body = rows
    .map((row) => `<tr>${columns.map((column) => `<td>${escapeHtml(formatCell(row, column.key))}</td>`).join('')}</tr>`)
    .join('');
  return `<div class="table-responsive"><table class="local-sales-table"><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table></div>`;
}

// ---- data tables ----

const PAGE_SIZES = [10, 25, 50, 100];
const collator = new Intl.Collator('ar', { numeric: true, sensitivity: 'base' });

function cellText(row, column) {
  return row.cells[column]?.textContent.trim() ?? '';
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
    Array.from(row.cells).forEach((cell, index) => cell.setAttribute('data-label', headings[index] ?? ''));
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
        ? row.cells[column]?.textContent ?? ''
        : Array.from(row.cells, (cell) => cell.textContent).join(' ');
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

// ---- record editor ----

function valueText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// The options of a select with `current` chosen. A current value that is not among the options
// (a record beyond the loaded page, a value this form does not know) stays selectable under
// its own text, so saving an untouched form never moves the record to the first option.
// `empty`: the caption of an empty first option, when there is one.
export function selectOptionsHtml(options, current, empty) {
  const value = valueText(current);
  const known = options.some((option) => valueText(option.value) === value);
  let html = empty === undefined ? '' : `<option value=""${value === '' ? ' selected' : ''}>${escapeHtml(empty)}</option>`;
  if (!known && value !== '') html += `<option value="${escapeHtml(value)}" selected>${escapeHtml(value)}</option>`;
  for (const option of options) {
    const optionValue = valueText(option.value);
    const selected = optionValue === value ? ' selected' : '';
    const disabled = option.disabled ? ' disabled' : '';
    html += `<option value="${escapeHtml(optionValue)}"${selected}${disabled}>${escapeHtml(valueText(option.label))}</option>`;
  }
  return html;
}

function fieldControl(dialogId, field) {
  const id = escapeHtml(`${dialogId}-${field.name}`);
  const name = escapeHtml(field.name);
  const caption = escapeHtml(field.label);
  const value = valueText(field.value);
  const required = field.required ? ' required' : '';
  if (field.options) {
    const choices = selectOptionsHtml(field.options, value, field.nullable ? 'بدون اختيار' : undefined);
    return `<label for="${id}">${caption}<select id="${id}" name="${name}"${required}>${choices}</select></label>`;
  }
  if (field.type === 'textarea') {
    return `<label for="${id}">${caption}<textarea id="${id}" name="${name}"${required}>${escapeHtml(value)}</textarea></label>`;
  }
  if (field.type === 'sku') {
    return `<div class="sku-editor">
      <label for="${id}">${caption}</label>
      <div class="sku-entry-row">
        <div class="sku-input-row">
          <input type="text" id="${id}" name="${name}" value="${escapeHtml(value)}" dir="ltr" maxlength="100" autocomplete="off" spellcheck="false"${required}>
          <button type="button" class="quiet-button" data-sku-camera-toggle aria-expanded="false">مسح بالكاميرا</button>
        </div>
        <small class="form-caption">امسح QR أو الباركود، أو استخدم قارئاً موصولاً، أو اكتب الرمز يدوياً.</small>
      </div>
      <div class="barcode-camera-panel" data-sku-camera-panel hidden>
        <video class="barcode-camera-video" muted playsinline></video>
        <div class="barcode-camera-controls">
          <span data-sku-camera-message>وجّه الكاميرا إلى الرمز.</span>
          <button type="button" class="quiet-button" data-sku-camera-stop>إيقاف</button>
        </div>
      </div>
    </div>`;
  }
  const type = escapeHtml(field.type || 'text');
  const step = field.type === 'number' ? ` step="${escapeHtml(field.step ?? '0.01')}"` : '';
  return `<label for="${id}">${caption}<input type="${type}" id="${id}" name="${name}" value="${escapeHtml(value)}"${step}${required}></label>`;
}

function successText(answer, fallback) {
  const message = answer?.message;
  return message === undefined || message === null || message === '' ? fallback : String(message);
}

function editorBody(form, fields, extra) {
  const data = new FormData(form);
  const body = { ...extra };
  for (const field of fields) {
    const entry = data.get(field.name);
    const text = entry === null ? '' : String(entry);
    if (field.type === 'number' || field.numeric) {
      body[field.name] = field.nullable && text === '' ? null : Number(text);
    } else {
      body[field.name] = text;
    }
  }
  return body;
}

export function openRecordEditor(title, fields, path, saved, method = 'PUT', extra = {}) {
  const dialogId = `record-editor-${crypto.randomUUID()}`;
  const dialog = document.createElement('dialog');
  dialog.className = 'record-editor';
  dialog.id = dialogId;
  dialog.setAttribute('aria-labelledby', `${dialogId}-title`);
  dialog.innerHTML = `<form data-record-editor class="sale-form">
      <div class="section-heading">
        <h2 id="${dialogId}-title">${escapeHtml(title)}</h2>
        <button type="button" class="quiet-button" data-close-editor>إغلاق</button>
      </div>
      ${fields.map((field) => fieldControl(dialogId, field)).join('')}
      <button type="submit" class="primary-button">حفظ التعديلات</button>
    </form>`;
  appRoot.append(dialog);
  const form = dialog.querySelector('form');
  const saveButton = form.querySelector('button[type="submit"]');

  let stopScanner = null;
  const skuInput = dialog.querySelector('.sku-editor input[name="sku"]');
  if (skuInput) {
    const editor = skuInput.closest('.sku-editor');
    stopScanner = attachBarcodeScanner(
      skuInput,
      editor.querySelector('[data-sku-camera-panel]'),
      editor.querySelector('video'),
      editor.querySelector('[data-sku-camera-message]'),
      editor.querySelector('[data-sku-camera-toggle]'),
      editor.querySelector('[data-sku-camera-stop]'),
    );
  }

  dialog.querySelector('[data-close-editor]').addEventListener('click', () => dialog.close());
  closeOnEscape(dialog);
  dialog.addEventListener('close', () => {
    stopScanner?.();
    dialog.remove();
  });

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    saveButton.disabled = true;
    const body = editorBody(form, fields, extra);
    callApi(method, path, body).then(
      (answer) => {
        dialog.close();
        saved?.(successText(answer, 'تم حفظ التعديلات.'));
      },
      (error) => {
        saveButton.disabled = false;
        form.insertAdjacentHTML('afterbegin', noticeHtml(errorText(error), 'error'));
      },
    );
  });

  dialog.showModal();
}

export function confirmDelete(path, label, done) {
  if (!window.confirm(`هل تريد حذف ${label}؟ لا يمكن التراجع عن هذه العملية.`)) return;
  callApi('DELETE', path).then(
    (answer) => done?.(successText(answer, 'تم الحذف.')),
    (error) => window.alert(`تعذر الحذف: ${errorText(error)}`),
  );
}

// ---- create dialogs ----

function createDialogTitle(form) {
  const own = form.getAttribute('data-modal-title');
  if (own) return own;
  const heading = form.closest('section')?.querySelector('.section-heading h2')?.textContent.trim();
  return heading || 'إضافة سجل';
}

export function enhanceCreateForms() {
  for (const form of appRoot.querySelectorAll('form[data-modal-create]')) {
    // A form already moved into its dialog stays there.
    if (!form.parentElement || form.closest('dialog.create-dialog')) continue;
    const dialogId = `create-${crypto.randomUUID()}`;
    const dialog = document.createElement('dialog');
    dialog.id = dialogId;
    dialog.className = 'record-editor create-dialog';
    dialog.setAttribute('aria-labelledby', `${dialogId}-title`);

    form.insertAdjacentHTML(
      'afterbegin',
      `<div class="section-heading"><h2 id="${dialogId}-title">${escapeHtml(createDialogTitle(form))}</h2><button type="button" class="quiet-button" data-close-create>إغلاق</button></div>`,
    );
    form.querySelector('[data-close-create]').addEventListener('click', () => dialog.close());

    const trigger = document.createElement('button');
    trigger.type = 'button';
    trigger.className = 'primary-button compact-button create-modal-trigger';
    trigger.setAttribute('aria-haspopup', 'dialog');
    trigger.setAttribute('aria-controls', dialogId);
    trigger.textContent = form.getAttribute('data-trigger-label') || 'إضافة جديدة';
    trigger.addEventListener('click', () => dialog.showModal());
    closeOnEscape(dialog);

    form.replaceWith(trigger);
    dialog.append(form);
    appRoot.append(dialog);
  }
}

// ---- camera code scanner ----

const CODE_FORMATS = ['qr_code', 'code_128', 'code_39', 'code_93', 'ean_13', 'ean_8', 'upc_a', 'upc_e'];
const CAMERA_UNAVAILABLE = 'الكاميرا غير متاحة في هذا الجهاز؛ استخدم قارئ QR/الباركود الموصول أو أدخل الرمز يدوياً.';

export function attachBarcodeScanner(input, panel, video, message, toggle, stopButton, onCode) {
  let session = null;

  const stop = () => {
    if (session) {
      session.stopped = true;
      if (session.frame !== null) cancelAnimationFrame(session.frame);
      session.stream?.getTracks().forEach((track) => track.stop());
      session = null;
    }
    if (video) video.srcObject = null;
    panel.hidden = true;
    toggle.setAttribute('aria-expanded', 'false');
    if (state.stopActiveCamera === stop) state.stopActiveCamera = null;
  };

  const showFailure = (text) => {
    stop();
    panel.hidden = false;
    message.textContent = text;
  };

  const detectLoop = (current, detector) => {
    let detecting = false;
    const tick = () => {
      if (current.stopped) return;
      current.frame = requestAnimationFrame(tick);
      if (detecting || video.readyState < 2) return;
      detecting = true;
      detector.detect(video).then(
        (results) => {
          detecting = false;
          if (current.stopped) return;
          const code = String(results?.[0]?.rawValue ?? '').trim();
          if (!code) return;
          input.value = code;
          input.dispatchEvent(new Event('input', { bubbles: true }));
          message.textContent = 'تم التقاط الرمز بنجاح.';
          stop();
          onCode?.(code);
          input.focus();
        },
        (error) => {
          detecting = false;
          if (current.stopped) return;
          showFailure(`تعذرت قراءة الرمز: ${errorText(error)}`);
        },
      );
    };
    current.frame = requestAnimationFrame(tick);
  };

  const start = async () => {
    state.stopActiveCamera?.();
    state.stopActiveCamera = stop;
    const Detector = window.BarcodeDetector;
    if (!navigator.mediaDevices?.getUserMedia || typeof Detector !== 'function') {
      panel.hidden = false;
      message.textContent = CAMERA_UNAVAILABLE;
      return;
    }
    const current = { stopped: false, stream: null, frame: null };
    session = current;
    panel.hidden = false;
    toggle.setAttribute('aria-expanded', 'true');
    message.textContent = 'جارٍ تشغيل الكاميرا...';
    try {
      const supported = await Detector.getSupportedFormats();
      if (current.stopped) return;
      const formats = CODE_FORMATS.filter((format) => supported.includes(format));
      if (formats.length === 0) throw new Error('لا توجد صيغ QR أو باركود مدعومة في هذا الجهاز.');
      const detector = new Detector({ formats });
      const stream = await navigator.mediaDevices.getUserMedia({ audio: false, video: { facingMode: { ideal: 'environment' } } });
      if (current.stopped) {
        stream.getTracks().forEach((track) => track.stop());
        return;
      }
      current.stream = stream;
      video.srcObject = stream;
      await video.play();
      if (current.stopped) return;
      message.textContent = 'وجّه الكاميرا إلى QR أو الباركود.';
      detectLoop(current, detector);
    } catch (error) {
      if (current.stopped) return;
      showFailure(`تعذر تشغيل الكاميرا: ${errorText(error)}. يمكنك استخدام قارئ موصول أو الإدخال اليدوي.`);
    }
  };

  toggle.addEventListener('click', () => {
    if (session) stop();
    else start();
  });
  stopButton?.addEventListener('click', stop);
  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    const code = input.value.trim();
    if (code) onCode?.(code);
  });
  return stop;
}

// ---- files ----

const FILE_UNREADABLE = 'تعذّرت قراءة الملف المختار.';

export function readFileBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = typeof reader.result === 'string' ? reader.result : '';
      const comma = text.indexOf(',');
      resolve(comma < 0 ? '' : text.slice(comma + 1));
    };
    reader.onerror = () => reject(new Error(FILE_UNREADABLE));
    reader.onabort = () => reject(new Error(FILE_UNREADABLE));
    try {
      reader.readAsDataURL(file);
    } catch {
      reject(new Error(FILE_UNREADABLE));
    }
  });
}

// ---- local sales ----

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
