import { describe, expect, test, vi } from 'vitest';
import {
  bidiTextHtml,
  codeRunsHtml,
  escapeHtml,
  formatCell,
  formatDateTime,
  formatMoney,
  formatSize,
  idSegment,
  isoDate,
  isolateText,
  listOf,
  money as moneyOf,
  parseFormattedMoney,
  separatedHtml,
  plainNumber,
  statusClass,
  statusLabel,
} from '../../ui/src/core/format.js';

const money = (number) => new Intl.NumberFormat('ar', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(number);
const dateTime = (date) => new Intl.DateTimeFormat('ar', { dateStyle: 'medium', timeStyle: 'short' }).format(date);

describe('escapeHtml', () => {
  test('replaces the five special characters and nothing else', () => {
    expect(escapeHtml(`<a href="x">Tom & 'Jerry'</a> نص`)).toBe(
      '&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt; نص',
    );
  });
});

describe('formatCell', () => {
  const instant = '2024-03-15T13:45:00Z';
  test.each([
    ['absent', {}, 'amount', '—'],
    ['null', { amount: null }, 'amount', '—'],
    ['empty text', { name: '' }, 'name', '—'],
    ['zero money', { amount: 0 }, 'amount', money(0)],
    ['money with grouping', { revenue: 1234567.891 }, 'revenue', money(1234567.891)],
    ['money text stays text', { total: '12.5' }, 'total', '12.5'],
    ['zero quantity', { quantity: 0 }, 'quantity', '0'],
    ['plain number', { quantity: 1234.5 }, 'quantity', '1234.5'],
    ['low stock', { is_low: true }, 'is_low', 'منخفض'],
    ['normal stock', { is_low: false }, 'is_low', 'طبيعي'],
    ['other boolean true', { active: true }, 'active', 'نعم'],
    ['other boolean false', { active: false }, 'active', 'لا'],
    ['timestamp', { created_at: instant }, 'created_at', dateTime(new Date(instant))],
    ['date-time under _date', { sale_date: instant }, 'sale_date', dateTime(new Date(instant))],
    ['number under _at is not a date', { created_at: 1700000000000 }, 'created_at', '1700000000000'],
    ['unreadable date', { created_at: 'soon' }, 'created_at', 'غير متوفر'],
    ['known sale type', { sale_type: 'installment' }, 'sale_type', 'تقسيط'],
    ['unknown sale type', { sale_type: 'barter' }, 'sale_type', 'barter'],
    ['prototype name is no sale type', { sale_type: 'constructor' }, 'sale_type', 'constructor'],
    ['markup stays text until escaped', { name: '<b>x</b>' }, 'name', '<b>x</b>'],
  ])('%s', (_, row, key, expected) => {
    expect(formatCell(row, key)).toBe(expected);
  });
});

describe('formatDateTime', () => {
  test.each([
    ['an ISO text', '2024-03-15T13:45:00Z'],
    ['milliseconds', 1710510300000],
    ['a date', new Date(2024, 2, 15, 9, 5)],
  ])('reads %s as medium date and short time', (_, value) => {
    expect(formatDateTime(value)).toBe(dateTime(new Date(value)));
  });

  test.each(['not a date', '', '2024-02-30', '2024-13-01'])('gives the unavailable text for %j', (value) => {
    expect(formatDateTime(value)).toBe('غير متوفر');
  });

  test('shows a bare calendar date as that day, without a time, west of UTC', async () => {
    const previous = process.env.TZ;
    process.env.TZ = 'America/Los_Angeles';
    try {
      vi.resetModules();
      const fresh = await import('../../ui/src/core/format.js');
      const day = (y, m, d) => new Intl.DateTimeFormat('ar', { dateStyle: 'medium' }).format(new Date(y, m - 1, d));
      expect(new Date('2024-03-15').getDate()).toBe(14); // the shift this guards against
      expect(fresh.formatCell({ due_date: '2024-03-15' }, 'due_date')).toBe(day(2024, 3, 15));
      expect(fresh.formatDateTime('2024-01-01')).toBe(day(2024, 1, 1));
    } finally {
      process.env.TZ = previous;
      if (previous === undefined) delete process.env.TZ;
    }
  });
});

describe('formatMoney shape', () => {
  test.each([0, 9, 12.5, -3.25, 1234.5, 1234567.89])('reads formatMoney(%s) back as its value', (number) => {
    expect(parseFormattedMoney(formatMoney(number))).toBeCloseTo(number, 2);
  });

  test.each([
    ['a medium date with time', dateTime(new Date(2024, 2, 15, 9, 5))],
    ['a plain number', '12'],
    ['money with a word after it', `${formatMoney(5)} د.ع`],
    ['three decimals', '1.234'],
  ])('does not read %s', (_, text) => {
    expect(parseFormattedMoney(text)).toBeUndefined();
  });
});

describe('figures and lists read from an answer', () => {
  // A missing or malformed figure shows as 0, never as «NaN».
  test.each([
    ['absent', undefined, '0', money(0)],
    ['null', null, '0', money(0)],
    ['empty text', '', '0', money(0)],
    ['a word', 'abc', '0', money(0)],
    ['an object', { amount: 5 }, '0', money(0)],
    ['infinity', 'Infinity', '0', money(0)],
    ['a number text', '12.50', '12.5', money(12.5)],
    ['a negative number', -1234.5, '-1234.5', money(-1234.5)],
  ])('%s', (_, value, plain, formatted) => {
    expect([plainNumber(value), moneyOf(value)]).toEqual([plain, formatted]);
  });

  test.each([
    [[1, 2], [1, 2]],
    [{ data: [1] }, []],
    [null, []],
    ['ab', []],
  ])('listOf(%j) is %j', (value, list) => {
    expect(listOf(value)).toEqual(list);
  });

  test.each([
    [42, '42'],
    ['7/../users', '7%2F..%2Fusers'],
    ['1?all=1#x', '1%3Fall%3D1%23x'],
    [null, ''],
  ])('idSegment(%j) is %j', (id, segment) => {
    expect(idSegment(id)).toBe(segment);
  });
});

describe('formatSize', () => {
  test.each([
    [1048576, '1.0 م.ب'],
    [5 * 1048576 + 524288, '5.5 م.ب'],
    [100, '1 ك.ب'],
    [0, '1 ك.ب'],
    [1536, '2 ك.ب'],
    [1048575, '1024 ك.ب'],
  ])('%d bytes', (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });
});

describe('statusLabel', () => {
  test.each([
    ['synced', 'تمت المزامنة'],
    ['conflict', 'يحتاج مراجعة'],
    ['pending', 'بانتظار الاتصال'],
    [undefined, 'بانتظار الاتصال'],
  ])('%s', (status, expected) => {
    expect(statusLabel(status)).toBe(expected);
  });
});

describe('isoDate', () => {
  test('writes the local calendar date, east of UTC just after midnight', () => {
    const previous = process.env.TZ;
    process.env.TZ = 'Asia/Damascus';
    try {
      // 00:30 on the 1st in Damascus is still the last day of the month before in UTC.
      const justAfterMidnight = new Date('2025-03-31T21:30:00Z');
      expect(justAfterMidnight.toISOString().slice(0, 10)).toBe('2025-03-31');
      expect(isoDate(justAfterMidnight)).toBe('2025-04-01');
      expect(isoDate(new Date(2024, 0, 5))).toBe('2024-01-05');
    } finally {
      process.env.TZ = previous;
      if (previous === undefined) delete process.env.TZ;
    }
  });
});

describe('bidiTextHtml', () => {
  const cases = [
    ['no English at all', 'حُفظت الفاتورة.', 'حُفظت الفاتورة.'],
    [
      'a detail in brackets: the closing bracket stays with the Arabic text',
      'رفع الصورة يحتاج اتصالاً بالإنترنت. (Failed to connect to localhost port 443 after 0 ms: Couldn\'t connect to server)',
      'رفع الصورة يحتاج اتصالاً بالإنترنت. (<bdi dir="ltr">Failed to connect to localhost port 443 after 0 ms: Couldn&#39;t connect to server</bdi>)',
    ],
    ['a status after the English word', 'رفض الخادم الطلب (HTTP 500).', 'رفض الخادم الطلب (<bdi dir="ltr">HTTP 500</bdi>).'],
    [
      'brackets opened inside the English run stay in it',
      'تعذّر الاتصال بالخادم: error (code 7) <b>',
      'تعذّر الاتصال بالخادم: <bdi dir="ltr">error (code 7) &lt;b&gt;</bdi>',
    ],
    [
      'a saved file\'s path is one run from its leading slash',
      'تم حفظ التقرير في: /root/Downloads/report 2026-05-01.csv',
      'تم حفظ التقرير في: <bdi dir="ltr">/root/Downloads/report 2026-05-01.csv</bdi>',
    ],
    ['a path under the home folder', 'تم حفظ النسخة في: ~/Downloads/b.json', 'تم حفظ النسخة في: <bdi dir="ltr">~/Downloads/b.json</bdi>'],
    [
      'two runs, each isolated',
      'خادم الاتصال https://api.example.com ثابت؛ السبب: timed out',
      'خادم الاتصال <bdi dir="ltr">https://api.example.com</bdi> ثابت؛ السبب: <bdi dir="ltr">timed out</bdi>',
    ],
  ];
  test.each(cases)('%s', (_, text, html) => {
    expect(bidiTextHtml(text)).toBe(html);
  });

  test('an isolated run stays whole, also when it holds English', () => {
    const text = `تمت الزيادة. ${isolateText('Nova \u202eX5')} · الكمية: ${isolateText('10')}.`;
    expect(bidiTextHtml(text)).toBe(escapeHtml(text));
  });
});

describe('isolateText', () => {
  const FSI = '\u2068';
  const PDI = '\u2069';
  test.each([
    ['a plain text', 'غطاء', `${FSI}غطاء${PDI}`],
    ['an unclosed override: the run\'s own PDI ends it', 'سامر\u202e', `${FSI}سامر\u202e${PDI}`],
    ['a stray PDI that would end the run early is dropped', 'a\u2069\u202eb', `${FSI}a\u202eb${PDI}`],
    ['an isolate left open inside is closed first', 'a\u2067b', `${FSI}a\u2067b${PDI}${PDI}`],
    ['balanced isolates inside are kept', 'a\u2066b\u2069c', `${FSI}a\u2066b\u2069c${PDI}`],
    ['a number', 12.5, `${FSI}12.5${PDI}`],
  ])('%s', (_, text, isolated) => {
    expect(isolateText(text)).toBe(isolated);
  });
});

describe('statusClass', () => {
  test.each([
    ['open', 'open'],
    ['in_progress', 'in_progress'],
    ['conflict', 'conflict'],
    ['closed visually-hidden', ''],
    ['"><img src=x>', ''],
    ['', ''],
    [null, ''],
    ['مغلق', ''],
    ['9lives', ''],
  ])('%j gives %j', (status, token) => {
    expect(statusClass(status)).toBe(token);
  });
});

describe('codeRunsHtml', () => {
  test.each([
    ['شاحن سريع 25 واط USB-C', 'شاحن سريع 25 واط <span class="code-text">USB-C</span>'],
    ['PH-NX5-256 <b>', '<span class="code-text">PH-NX5-256</span> &lt;b&gt;'],
    ['غطاء - جلد', 'غطاء - جلد'],
    ['', ''],
  ])('%j', (text, html) => {
    expect(codeRunsHtml(text)).toBe(html);
  });
});

describe('separatedHtml', () => {
  test('sets the dot between the parts in a span of its own, the line reading as written, each part escaped', () => {
    const date = formatCell({ purchase_date: '2026-12-15' }, 'purchase_date');
    const line = document.createElement('p');
    line.innerHTML = separatedHtml([`التاريخ: ${date}`, 'الإجمالي: <b>5</b>']);
    expect(line.textContent).toBe(`التاريخ: ${date} · الإجمالي: <b>5</b>`);
    expect([...line.childNodes].map((node) => node.nodeName)).toEqual(['#text', 'SPAN', '#text']);
    expect(line.querySelector('span').textContent).toBe(' · ');
  });
});
