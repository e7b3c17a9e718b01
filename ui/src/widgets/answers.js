// Reading the server's answers the way a screen draws them: a list the screen cannot draw
// fails the drawing with one message, which the screen shows as its error notice.
export const UNREADABLE_ANSWER = 'تعذّر عرض البيانات: ردّ الخادم ليس بالشكل المتوقع.';

export function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The records under `member` of an answer; anything but a list of records fails.
export function recordsOf(answer, member = 'data') {
  const list = isRecord(answer) ? answer[member] : undefined;
  if (!Array.isArray(list) || !list.every(isRecord)) throw new Error(UNREADABLE_ANSWER);
  return list;
}

// An answer that must be one record.
export function recordOf(answer) {
  if (!isRecord(answer)) throw new Error(UNREADABLE_ANSWER);
  return answer;
}
