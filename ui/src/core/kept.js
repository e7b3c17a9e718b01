// The host's answer to a change it kept in its queue because the server was out of reach (or
// older changes of its record still wait there): its text begins with KEPT_LOCALLY_PREFIX,
// then the queue's operation id, a full stop and the reason in brackets. The page reads that answer only through this module;
// tests/fixtures/kept-locally.json holds the host's real text, which both sides' tests check.

export const KEPT_LOCALLY_PREFIX = 'انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة. المرجع: ';
const OPERATION_ID = /^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\. \(/;

function textOf(error) {
  return String(error?.message ?? error);
}

// The operation id of a kept change's answer; null for any other failure.
export function keptOperationId(error) {
  const text = textOf(error);
  if (!text.startsWith(KEPT_LOCALLY_PREFIX)) return null;
  return OPERATION_ID.exec(text.slice(KEPT_LOCALLY_PREFIX.length))?.[1] ?? null;
}

// Whether a failed change is the host's answer that it kept the change for the next sync:
// the change is then saved, not refused.
export function keptLocally(error) {
  return keptOperationId(error) !== null;
}
