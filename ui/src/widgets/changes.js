// Sending one change to the server from a form or a button, and what the screen shows of it.
// A change the host kept in its queue because the server was out of reach is saved: the
// host's message is information, the form or button that sent it is done, and the same change
// is not queued a second time while the first still waits for the sync.
import { callApi, invokeCommand, keptLocally } from '../core/bridge.js';
import { errorText, noticeHtml } from '../core/format.js';

// Changes kept during this page's life: change key -> { id, text } (the queue's operation id
// and the host's message).
const waiting = new Map();
// Changes on their way: a second press before the answer gets the first one's outcome.
const sending = new Map();
const REFERENCE = /المرجع: ([0-9a-f-]{36})/;

// For the tests: no change is remembered as kept.
export function forgetKeptChanges() {
  waiting.clear();
  sending.clear();
}

function changeKey(method, path, body) {
  return JSON.stringify([String(method).toUpperCase(), path, body ?? null]);
}

async function stillQueued(id) {
  let rows;
  try {
    rows = await invokeCommand('get_local_api_operations');
  } catch {
    // Without the queue's word, sending again could make a second record.
    return true;
  }
  return Array.isArray(rows) && rows.some((row) => row?.id === id && row?.status === 'pending');
}

export function successText(answer, fallback) {
  const message = answer?.message;
  return message === undefined || message === null || message === '' ? fallback : String(message);
}

// Sends the change. Resolves { answer, kept, text }: the server's answer, or kept with the
// host's message. Rejects with the failure (a refusal, a message other than the kept one).
// `repeatable`: a second identical change is a new one (a second record of a create form).
export function sendChange(method, path, body, { repeatable = false } = {}) {
  if (repeatable) return send(method, path, body, true);
  const key = changeKey(method, path, body);
  if (!sending.has(key)) sending.set(key, send(method, path, body, false).finally(() => sending.delete(key)));
  return sending.get(key);
}

async function send(method, path, body, repeatable) {
  const key = changeKey(method, path, body);
  const earlier = repeatable ? undefined : waiting.get(key);
  if (earlier) {
    if (await stillQueued(earlier.id)) return { answer: null, kept: true, text: earlier.text };
    waiting.delete(key);
  }
  try {
    return { answer: await callApi(method, path, body), kept: false, text: '' };
  } catch (error) {
    if (!keptLocally(error)) throw error;
    const text = errorText(error);
    const id = REFERENCE.exec(text)?.[1];
    if (!repeatable && id) waiting.set(key, { id, text });
    return { answer: null, kept: true, text };
  }
}

// The information text of a sent change: the host's message when it was kept, else `success`
// (a function of the answer, or the fallback of the answer's own message).
export function changeNotice(outcome, success) {
  if (outcome.kept) return outcome.text;
  return typeof success === 'function' ? success(outcome.answer) : successText(outcome.answer, success);
}

// An error at the top of a form, under its dialog heading, above any earlier one.
export function showFormError(form, error) {
  const html = noticeHtml(errorText(error), 'error');
  const heading = form.querySelector(':scope > .section-heading');
  if (heading) heading.insertAdjacentHTML('afterend', html);
  else form.insertAdjacentHTML('afterbegin', html);
}

// A form that sends one change. While it runs the form sends nothing more. Sent or kept: the
// form is emptied, its dialog closes and `done` gets the notice text and the outcome. Any
// other failure puts the error at the top of the form and lets it be sent again.
// Options: method ("POST"), path, body() -> the body, success (see changeNotice),
// check() -> a problem text that stops the sending, repeatable (see sendChange).
export function wireChangeForm(form, { method = 'POST', path, body, success, check, repeatable = false }, done) {
  if (!form) return;
  const submit = form.querySelector('button[type="submit"]');
  let busy = false;
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (busy) return;
    const problem = check?.();
    if (problem) {
      showFormError(form, problem);
      return;
    }
    const sent = body();
    busy = true;
    if (submit) submit.disabled = true;
    sendChange(method, path, sent, { repeatable }).then(
      (outcome) => {
        if (outcome.kept) form.reset();
        // The screen draws its notice first, so the focus goes there, not back to the opener.
        const dialog = form.closest('dialog');
        done(changeNotice(outcome, success), outcome);
        if (dialog?.open) dialog.close();
      },
      (error) => {
        busy = false;
        if (submit) submit.disabled = false;
        showFormError(form, error);
      },
    );
  });
}

// A button that sends one change (pay, cancel, a status): off while it runs and after; sent or
// kept, `done` gets the notice text; any other failure turns it on again and goes to `failed`
// with the error text.
export function pressChange(button, { method = 'POST', path, body = null, success }, done, failed) {
  button.disabled = true;
  sendChange(method, path, body).then(
    (outcome) => done(changeNotice(outcome, success), outcome),
    (error) => {
      button.disabled = false;
      failed(errorText(error));
    },
  );
}
