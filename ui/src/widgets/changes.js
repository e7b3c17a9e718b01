// Sending one change to the server from a form or a button, and what the screen shows of it.
// A change the host kept in its queue because the server was out of reach is saved: the
// host's message is information, and the form or button that sent it is done. Every change the
// user makes goes out, in the order made; one is skipped only when it repeats, with the same
// body, the latest change still held (on its way, or waiting in the queue) for its method and
// path. A second press of one form or button is that control's own guard.
import { callApi, invokeCommand } from '../core/bridge.js';
import { keptLocally, keptOperationId } from '../core/kept.js';
import { errorText, noticeHtml } from '../core/format.js';

// The latest change of each method and path: route key -> { body, outcome, id, text } (the
// body's key, the promise of its outcome, and once kept the queue's operation id and the
// host's message).
const latest = new Map();

// For the tests: no change is remembered.
export function forgetKeptChanges() {
  latest.clear();
}

const routeKey = (method, path) => JSON.stringify([String(method).toUpperCase(), path]);
const bodyKey = (body) => JSON.stringify(body ?? null);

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
// `repeatable`: the change is always a new one (a record of a create form, a part, a reply).
export function sendChange(method, path, body, { repeatable = false } = {}) {
  const route = routeKey(method, path);
  const key = repeatable ? null : bodyKey(body);
  const earlier = latest.get(route);
  if (key === null || earlier?.body !== key) return send(route, key, method, path, body, null);
  // The latest change again: while it is on its way it is the same change; kept, it is
  // skipped while the queue still holds it and sent again once the sync took it.
  if (earlier.id === undefined) return earlier.outcome;
  return send(route, key, method, path, body, earlier);
}

// Sends the change as the latest of its route (a change of a create form holds no body key, so
// nothing repeats it); `kept`: the same change kept before, which answers for it while queued.
function send(route, key, method, path, body, kept) {
  const before = latest.get(route);
  const entry = { body: key, outcome: null, id: undefined, text: '' };
  const settle = (held) => {
    if (latest.get(route) !== entry) return;
    if (held) latest.set(route, held);
    else latest.delete(route);
  };
  const keep = (id, text) => {
    entry.id = id;
    entry.text = text;
    return { answer: null, kept: true, text };
  };
  const call = () => callApi(method, path, body).then(
    (answer) => {
      // The server has it: nothing of this route is held any more.
      settle(null);
      return { answer, kept: false, text: '' };
    },
    (error) => {
      if (!keptLocally(error)) {
        // Refused: the change held before it is the latest again.
        settle(before);
        throw error;
      }
      return keep(keptOperationId(error), errorText(error));
    },
  );
  entry.outcome = kept
    ? stillQueued(kept.id).then((queued) => (queued ? keep(kept.id, kept.text) : call()))
    : call();
  latest.set(route, entry);
  return entry.outcome;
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
