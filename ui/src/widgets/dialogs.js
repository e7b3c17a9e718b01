// Dialogs every screen uses: the record editor, delete confirmation and the create dialogs.
import { appRoot } from '../core/bridge.js';
import { escapeHtml, errorText, noticeHtml } from '../core/format.js';
import { changeNotice, changePlace, failureShown, sendChange } from './changes.js';
import { enhanceDateFields } from './date-fields.js';
import { showModalDialog } from './focus.js';
import { attachBarcodeScanner } from './scanner.js';

// Escape closes a modal dialog. The web view here does not do it on its own, and a search
// field would spend the first Escape on clearing itself.
export function closeOnEscape(dialog) {
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
    event.preventDefault();
    dialog.close();
  });
}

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
  // Apart from the dialog's own ids (its title), whatever the field's name.
  const id = escapeHtml(`${dialogId}-field-${field.name}`);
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

// The camera scanner of an editor's code field, when it has one; answers how to stop it.
function attachSkuScanner(dialog) {
  const skuInput = dialog.querySelector('.sku-editor input[name="sku"]');
  if (!skuInput) return null;
  const editor = skuInput.closest('.sku-editor');
  return attachBarcodeScanner({
    input: skuInput,
    panel: editor.querySelector('[data-sku-camera-panel]'),
    video: editor.querySelector('video'),
    message: editor.querySelector('[data-sku-camera-message]'),
    toggle: editor.querySelector('[data-sku-camera-toggle]'),
    stopButton: editor.querySelector('[data-sku-camera-stop]'),
  });
}

// An edit dialog of `fields` under `title`: saving sends them with `extra` by `method` to `path`,
// then `saved` gets the notice to show.
export function openRecordEditor({ title, fields, path, saved, method = 'PUT', extra = {} }) {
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
  enhanceDateFields(dialog);
  const form = dialog.querySelector('form');
  const saveButton = form.querySelector('button[type="submit"]');

  const stopScanner = attachSkuScanner(dialog);
  dialog.querySelector('[data-close-editor]').addEventListener('click', () => dialog.close());
  closeOnEscape(dialog);
  dialog.addEventListener('close', () => {
    stopScanner?.();
    dialog.remove();
  });

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    // A second press while the first is on its way sends nothing.
    if (saveButton.disabled) return;
    saveButton.disabled = true;
    const body = editorBody(form, fields, extra);
    // Saved, or kept by the host for the next sync: either way this edit is done.
    sendChange(method, path, body, { from: form, action: title }).then(
      (outcome) => {
        if (!outcome) return;
        dialog.close();
        saved?.(changeNotice(outcome, 'تم حفظ التعديلات.'));
      },
      (error) => {
        saveButton.disabled = false;
        form.insertAdjacentHTML('afterbegin', noticeHtml(errorText(error), 'error'));
      },
    );
  });

  showModalDialog(dialog);
}

export function confirmDelete(path, label, done) {
  if (!window.confirm(`هل تريد حذف ${label}؟ لا يمكن التراجع عن هذه العملية.`)) return;
  const place = changePlace(null, `حذف ${label}`);
  sendChange('DELETE', path, null, { place }).then(
    (outcome) => {
      if (outcome) done?.(changeNotice(outcome, 'تم الحذف.'));
    },
    (error) => {
      // Once its screen was left, the open screen told it.
      if (failureShown(place)) window.alert(`تعذر الحذف: ${errorText(error)}`);
    },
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
    trigger.addEventListener('click', () => showModalDialog(dialog));
    closeOnEscape(dialog);

    form.replaceWith(trigger);
    dialog.append(form);
    appRoot.append(dialog);
  }
}
