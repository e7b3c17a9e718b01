// What the invoice, expense and card-recharge screens share: reading answer values, the loading
// course and the create forms.
import { callApi } from '../../core/bridge.js';
import { errorText, escapeHtml, formatCell, noticeHtml } from '../../core/format.js';
import { renderShell } from '../../frame/frame.js';
import { wireChangeForm } from '../../widgets/changes.js';
import { drawnContent, stillShown } from '../../widgets/drawn.js';

export const isAbsent = (value) => value === undefined || value === null;
export const cell = (row, key) => escapeHtml(formatCell(row, key));
export const textOr = (value, fallback) => (isAbsent(value) || value === '' ? fallback : String(value));

// Loads the screen's answers at once under its loading line; null (with the error drawn, or
// nothing when another screen was opened meanwhile) when a read fails.
export async function loadScreen(status, section, title, loadingText, paths) {
  renderShell(status, section, title, `<p class="loading-inline">${escapeHtml(loadingText)}</p>`);
  const loading = drawnContent();
  try {
    const answers = await Promise.all(paths.map((path) => callApi('GET', path)));
    return stillShown(loading) ? answers : null;
  } catch (error) {
    if (stillShown(loading)) renderShell(status, section, title, noticeHtml(errorText(error), 'error'));
    return null;
  }
}

// A create form in its dialog: success (or the host keeping the record for the next sync)
// draws the screen again with the notice; failure puts the error at the top of the form.
export function wireCreateForm(form, path, body, success, done) {
  wireChangeForm(form, { path, body: () => body(form), success, repeatable: true }, done);
}

export const fieldText = (form, name) => String(form.elements[name]?.value ?? '');
