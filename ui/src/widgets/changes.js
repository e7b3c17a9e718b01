// Sending one change to the server from a form or a button, and what the screen shows of it.
// A change the host kept in its queue because the server was out of reach is saved: the
// host's message is information, and the form or button that sent it is done. Every change the
// user makes goes out, in the order made; one is skipped only when it repeats, with the same
// body, the latest change still held (on its way, or waiting in the queue) for its method and
// path. A second press of one form or button is that control's own guard.
import { appRoot, callApi, invokeCommand } from '../core/bridge.js';
import { keptLocally, keptOperationId } from '../core/kept.js';
import { errorText, noticeHtml, textOr } from '../core/format.js';
import { drawnContent, dropHeldNotices, noticeOnOpenScreen } from './drawn.js';

// What the page remembers of the changes of the signed-in account's session. Each sign-in,
// sign-out and start of the page begins a new memory: nothing one person sent answers for
// another's press, and an answer of an earlier session changes nothing in this one.
//   held: route key -> the changes of its method and path still held (on their way, or kept),
//   oldest first, each { body (the body's key), outcome (the promise of its outcome), id and
//   text (once kept: the queue's operation id and the host's message) }.
let memory = { session: 0, held: new Map() };

// A new session's memory: at every start of the page, sign-in and sign-out.
export function startChangeMemory() {
  memory = { session: memory.session + 1, held: new Map() };
  dropHeldNotices();
}

// Settles once every change of this session on its way to the host has its outcome (sent, kept
// in the queue for its account, or refused), those pressed meanwhile too: a sign-out waits for
// them, so that the session's end takes none of them with it.
export async function changesOnTheirWay() {
  const awaited = new Set();
  for (;;) {
    const changes = [...memory.held.values()].flat().filter((entry) => entry.id === undefined && !awaited.has(entry));
    if (changes.length === 0) return;
    for (const entry of changes) awaited.add(entry);
    await Promise.allSettled(changes.map((entry) => entry.outcome));
  }
}

const routeKey = (method, path) => JSON.stringify([String(method).toUpperCase(), path]);
const bodyKey = (body) => JSON.stringify(body ?? null);

// Whether the queue still holds the change this session kept under `id`, asked of that one row
// (the queue keeps every sent change for ever). A row of another account never counts; without
// the queue's word the change is sent again (the host keeps a change behind the held ones of its
// account and path, so the order holds).
async function stillQueued(id) {
  let rows;
  try {
    rows = await invokeCommand('get_local_api_operations', { operationId: id });
  } catch {
    return false;
  }
  return Array.isArray(rows) && rows.some((row) => row?.id === id && row?.status === 'pending' && row?.other_account !== true);
}

// An answer's own message, else the fallback.
export const successText = (answer, fallback) => textOr(answer?.message, fallback);

// ---- where a change was made ----

// The name of the section open now.
const openSectionName = () => appRoot.querySelector('.nav-item.active')?.getAttribute('aria-label') ?? '';

// Where a change was sent from: its session, the screen drawn then, the control, and what names
// it (the section open then and the action).
export function changePlace(control = null, action = '') {
  return { session: memory.session, content: drawnContent(), control, section: openSectionName(), action: action || actionOf(control) };
}

const textOf = (element) => element?.textContent.replace(/\s+/g, ' ').trim() ?? '';

// A button's own words; a form's heading (its dialog's or its section's), else its submit button's.
function actionOf(control) {
  if (!control) return '';
  if (!control.matches('form')) return textOf(control) || control.getAttribute('aria-label') || '';
  const heading = control.querySelector('.section-heading h2') ?? control.closest('dialog, section')?.querySelector('.section-heading h2');
  return textOf(heading) || textOf(control.querySelector('button[type="submit"]'));
}

// Whether an answer's place is still shown, asked when the answer comes: its section is still
// the one open in its session (drawn again or not: a success then draws it with its notice).
function placeShown(place) {
  return place.session === memory.session && openSectionName() === place.section;
}

// A failure is shown at its control: it must also still be there, its dialog open; without a
// control, on the very screen it was sent from.
export function failureShown(place) {
  if (!placeShown(place)) return false;
  const { control } = place;
  if (!control) return drawnContent() === place.content;
  if (!control.isConnected) return false;
  const dialog = control.closest('dialog');
  return !dialog || dialog.open;
}

// The places waiting on each outcome: a repeat of a change on its way waits on the same one.
const waiting = new WeakMap();

// A failure is the sender's to show while one of the places it was sent from is shown; else the
// screen open now tells it, naming the section and the action, unless the session it was made
// in has ended (the next person's screen is not the place for it).
function follow(outcome, place) {
  let places = waiting.get(outcome);
  if (!places) {
    places = [];
    waiting.set(outcome, places);
    outcome.catch((error) => {
      const last = places.at(-1);
      if (places.some(failureShown) || last.session !== memory.session) return;
      const name = [last.section, last.action].filter(Boolean).join(': ');
      noticeOnOpenScreen(noticeHtml(name ? `${name} — ${errorText(error)}` : errorText(error), 'error'));
    });
  }
  places.push(place);
}

// ---- sending ----

// Sends the change. Resolves { answer, kept, text }: the server's answer, or kept with the
// host's message; or null when its place is no longer shown (see placeShown): once another
// screen, or the next person, took the window, what is open stays as it is. Rejects with the
// failure (a refusal, a message other than the kept one), which is told on the screen open
// then when no place it was sent from shows it.
// `repeatable`: the change is always a new one (a record of a create form, a part, a reply).
// `place`: see changePlace; else `from`, the sending control, and `action`.
export function sendChange(method, path, body, { repeatable = false, from = null, action = '', place = changePlace(from, action) } = {}) {
  const outcome = sendOnce(memory.held, method, path, body, repeatable);
  follow(outcome, place);
  return outcome.then((result) => (placeShown(place) ? result : null));
}

function sendOnce(held, method, path, body, repeatable) {
  const route = routeKey(method, path);
  const key = repeatable ? null : bodyKey(body);
  const earlier = held.get(route)?.at(-1);
  if (key === null || earlier?.body !== key) return send(held, route, key, method, path, body, null);
  // The latest change again: while it is on its way it is the same change; kept, it is
  // skipped while the queue still holds it and sent again once the sync took it.
  if (earlier.id === undefined) return earlier.outcome;
  return send(held, route, key, method, path, body, earlier);
}

// Sends the change as the latest of its route (a change of a create form holds no body key, so
// nothing repeats it); `kept`: the same change kept before, which answers for it while queued.
function send(held, route, key, method, path, body, kept) {
  const entry = { body: key, outcome: null, id: undefined, text: '' };
  // Finished: it holds nothing any more. The latest sent, nothing of its route is held; else
  // the change before it still held is the latest again.
  const finish = (sent) => {
    const list = held.get(route);
    const at = list ? list.indexOf(entry) : -1;
    if (at < 0) return;
    if (sent && at === list.length - 1) list.length = 0;
    else list.splice(at, 1);
    if (list.length === 0) held.delete(route);
  };
  const keep = (id, text) => {
    entry.id = id;
    entry.text = text;
    return { answer: null, kept: true, text };
  };
  const call = () => callApi(method, path, body).then(
    (answer) => {
      finish(true);
      return { answer, kept: false, text: '' };
    },
    (error) => {
      if (!keptLocally(error)) {
        finish(false);
        throw error;
      }
      return keep(keptOperationId(error), errorText(error));
    },
  );
  entry.outcome = kept
    ? stillQueued(kept.id).then((queued) => (queued ? keep(kept.id, kept.text) : call()))
    : call();
  // A repeat of a kept change stands for it.
  const list = held.get(route) ?? [];
  if (kept) list.splice(list.indexOf(kept), 1);
  list.push(entry);
  held.set(route, list);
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
// check() -> a problem text that stops the sending, repeatable and action (see sendChange;
// the action defaults to the form's heading).
export function wireChangeForm(form, { method = 'POST', path, body, success, check, repeatable = false, action = '' }, done) {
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
    sendChange(method, path, sent, { repeatable, from: form, action }).then(
      (outcome) => {
        if (!outcome) return;
        if (outcome.kept) form.reset();
        // The screen draws its notice first, so the focus goes there, not back to the opener.
        const dialog = form.closest('dialog');
        done(changeNotice(outcome, success), outcome);
        if (dialog?.open) dialog.close();
      },
      (error) => {
        // Also when the open screen told it: a dialog closed meanwhile shows it when reopened.
        busy = false;
        if (submit) submit.disabled = false;
        showFormError(form, error);
      },
    );
  });
}

// A create form: each sending is a new record, never a repeat of the one before (see
// wireChangeForm; body() gives the record, success its notice, check() a problem that stops it).
export function wireCreateForm(form, { path, body, success, check }, done) {
  wireChangeForm(form, { path, body, success, check, repeatable: true }, done);
}

// A button that sends one change (pay, cancel, a status): off while it runs and after; sent or
// kept, `done` gets the notice text; any other failure turns it on again and goes to `failed`
// with the error text, unless it came after the button's screen was left (the open screen told
// it). `action` (see sendChange) defaults to the button's words.
export function pressChange(button, { method = 'POST', path, body = null, success, action = '' }, done, failed) {
  button.disabled = true;
  const place = changePlace(button, action);
  sendChange(method, path, body, { place }).then(
    (outcome) => {
      if (outcome) done(changeNotice(outcome, success), outcome);
    },
    (error) => {
      button.disabled = false;
      if (failureShown(place)) failed(errorText(error));
    },
  );
}
