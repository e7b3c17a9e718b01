// The host's answer to a change it kept in its queue: because the server was out of reach
// (KEPT_LOCALLY_PREFIX), or because an earlier change of its record waits for the server, which
// held it back (KEPT_BEHIND_HELD_PREFIX; the connection works). Either text goes on with the
// queue's operation id, a full stop and the reason in brackets. The page reads that answer only
// through this module; tests/fixtures/kept-locally.json holds the host's real texts, which both
// sides' tests check.

export const KEPT_LOCALLY_PREFIX = 'انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة. المرجع: ';
export const KEPT_BEHIND_HELD_PREFIX = 'تغيير سابق على هذا السجل ينتظر رد الخادم؛ حُفظ التغيير محلياً ليُرسل بعده، وسبب الانتظار في قسم المزامنة. المرجع: ';
const OPERATION_ID = /^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\. \(/;

function textOf(error) {
  return String(error?.message ?? error);
}

function idAfter(text, prefix) {
  if (!text.startsWith(prefix)) return null;
  return OPERATION_ID.exec(text.slice(prefix.length))?.[1] ?? null;
}

// The operation id of a kept change's answer; null for any other failure.
export function keptOperationId(error) {
  const text = textOf(error);
  return idAfter(text, KEPT_LOCALLY_PREFIX) ?? idAfter(text, KEPT_BEHIND_HELD_PREFIX);
}

// Whether a failed change is the host's answer that it kept the change for the next sync:
// the change is then saved, not refused.
export function keptLocally(error) {
  return keptOperationId(error) !== null;
}

// Whether the change was kept because the server could not be reached: the page is offline.
export function keptOffline(error) {
  return idAfter(textOf(error), KEPT_LOCALLY_PREFIX) !== null;
}
