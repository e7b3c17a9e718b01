import { invoke, resetPage, serveApi, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { renderSupport, renderSupportMessage, SUPPORT_POLL_MS } from '../../ui/src/screens/support.js';
import { stopUntilNextDrawing } from '../../ui/src/widgets/drawn.js';

// The machine is shared by many builds: jsdom renders can take seconds.
vi.setConfig({ testTimeout: 20_000 });

const ONLINE = { mode: 'online', message: '' };
const TICKETS = '/api/v1/support/tickets';
const LIST = [
  { id: 4, subject: 'طباعة <فاتورة>', status: 'open', status_label: 'مفتوحة', priority_label: 'عالية', last_message: 'نص <i>x</i>', last_message_at: '10:42', unread_count: 2 },
  { id: 9, status: 'weird' },
];
const THREAD_4 = { status: 'in_progress', messages: [
  { id: 55, mine: true, sender_name: 'صاحب المحل', time: '10:40', body: 'مرحبا\nسطر', state_label: 'تمت القراءة' },
  { id: 57, mine: false, sender_name: 'سامر', body: '<img src=x onerror=alert(1)>' },
] };

const paths = () => invoke.mock.calls.map(([, args]) => `${args.method} ${args.path}`);
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const shownIds = () => $$('.support-messages [data-support-message]').map((item) => item.getAttribute('data-support-message'));
const baseRoutes = () => ({
  [`GET ${TICKETS}`]: { tickets: LIST },
  [`GET ${TICKETS}/4/messages?read=1`]: THREAD_4,
  [`GET ${TICKETS}/9/messages?read=1`]: { messages: [] },
});

async function tick() {
  vi.advanceTimersByTime(SUPPORT_POLL_MS);
  await settle();
}

beforeEach(async () => {
  await resetPage(state);
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
});

afterEach(() => {
  stopUntilNextDrawing();
  vi.useRealTimers();
});

describe('support screen', () => {
  test('the list and thread escape every server text and show a dash for a missing time', async () => {
    serveApi(baseRoutes());
    await renderSupport(ONLINE);
    const item = $('.support-ticket-item.active');
    expect(item.querySelector('strong').textContent).toBe('طباعة <فاتورة>');
    expect(item.querySelector('.support-ticket-preview').textContent).toBe('نص <i>x</i>');
    expect(item.querySelector('.support-unread').textContent).toBe('2');
    // The thread's status replaces the list's.
    expect($('.support-thread-header .support-status').className).toBe('support-status in_progress');
    const other = $$('.support-ticket-item')[1];
    expect([other.querySelector('strong').textContent, other.querySelector('.support-ticket-foot').textContent]).toEqual(['طلب دعم', 'عادية—']);
    expect($('.support-messages img')).toBeNull();
    const meta = $$('.support-message-meta').map((line) => line.textContent);
    expect(meta).toEqual(['صاحب المحل10:40', 'سامر—']);
    expect($('.support-message.mine .support-message-state').textContent).toBe('تمت القراءة');
    expect(document.body.innerHTML).not.toContain('undefined');
  });

  test.each([
    ['its label', { status: 'open', status_label: 'مفتوحة' }, 'مفتوحة', 'support-status open'],
    ['the status without a label', { status: 'weird' }, 'weird', 'support-status weird'],
    ['nothing without either', {}, '', 'support-status'],
  ])('a status chip shows %s, in the list and the thread', async (_, fields, text, className) => {
    serveApi({ [`GET ${TICKETS}`]: { tickets: [{ id: 3, ...fields }] }, [`GET ${TICKETS}/3/messages?read=1`]: { messages: [] } });
    await renderSupport(ONLINE);
    expect($$('.support-status').map((chip) => [chip.textContent, chip.className])).toEqual([[text, className], [text, className]]);
  });

  test('renderSupportMessage: the id as a number, the default sender, a label only on own messages', () => {
    const holder = document.createElement('div');
    holder.innerHTML = renderSupportMessage({ id: '12', mine: false, state_label: 'x' }) + renderSupportMessage({ mine: true });
    const [theirs, mine] = holder.children;
    expect([theirs.getAttribute('data-support-message'), theirs.className, theirs.querySelector('strong').textContent]).toEqual(['12', 'support-message', 'الدعم الفني']);
    expect(theirs.querySelector('.support-message-state')).toBeNull();
    expect([mine.getAttribute('data-support-message'), mine.className]).toEqual(['0', 'support-message mine']);
  });

  test('a ticket no longer listed opens the first; an empty list starts no poll', async () => {
    serveApi(baseRoutes());
    await renderSupport(ONLINE, '', 77);
    expect($('.support-ticket-item.active').getAttribute('data-support-ticket')).toBe('4');

    serveApi({ [`GET ${TICKETS}`]: { tickets: [] } });
    await renderSupport(ONLINE);
    expect([$('.support-empty-thread h2').textContent, vi.getTimerCount()]).toEqual(['اختر تذكرة أو ابدأ طلباً جديداً', 0]);
  });

  test('offline mode shows its panel and asks nothing', async () => {
    serveApi({});
    await renderSupport({ mode: 'offline', message: '' });
    expect([$('.support-offline h2').textContent, invoke.mock.calls.length, vi.getTimerCount()]).toEqual(['تحتاج إلى اتصال بالإنترنت', 0, 0]);
  });

  test('a reply is sent for the open ticket and the thread is drawn again with the answer', async () => {
    serveApi({ ...baseRoutes(), [`POST ${TICKETS}/9/messages`]: { message: { not: 'text' } } });
    await renderSupport(ONLINE, '', 9);
    const form = $('[data-support-reply]');
    form.elements.body.value = 'هل من جديد؟';
    form.requestSubmit();
    await settle();
    expect(invoke.mock.calls.find(([, args]) => args.method === 'POST')[1].body).toEqual({ body: 'هل من جديد؟' });
    expect([$('.workspace-content > .notice').textContent, $('.support-ticket-item.active').getAttribute('data-support-ticket')]).toEqual(['تم إرسال رسالتك.', '9']);
  });
});

describe('poll', () => {
  test('asks after the last message shown (0 when none) and appends what is new', async () => {
    serveApi({ ...baseRoutes(), [`GET ${TICKETS}/4/messages?after_id=57&read=1`]: { messages: [{ id: 60, body: 'جديد' }] } });
    await renderSupport(ONLINE);
    await tick();
    expect(shownIds()).toEqual(['55', '57', '60']);

    serveApi({ ...baseRoutes(), [`GET ${TICKETS}/9/messages?after_id=0&read=1`]: { messages: [{ id: 61, body: 'أول رد' }] } });
    await renderSupport(ONLINE, '', 9);
    expect($('.support-messages .empty-state')).not.toBeNull();
    await tick();
    expect([shownIds(), $('.support-messages .empty-state')]).toEqual([['61'], null]);
  });

  test('an answer that arrives after another ticket was opened is dropped, and the old poll stops', async () => {
    let answerLate;
    serveApi({
      ...baseRoutes(),
      [`GET ${TICKETS}/4/messages?after_id=57&read=1`]: () => new Promise((resolve) => { answerLate = resolve; }),
      [`GET ${TICKETS}/9/messages?after_id=0&read=1`]: { messages: [] },
    });
    await renderSupport(ONLINE);
    await tick();
    expect(typeof answerLate).toBe('function');

    $$('.support-ticket-item')[1].click();
    await settle();
    expect($('.support-ticket-item.active').getAttribute('data-support-ticket')).toBe('9');
    answerLate({ messages: [{ id: 58, mine: false, body: 'رد للتذكرة 4' }] });
    await settle();
    expect([shownIds(), $('.support-messages').textContent]).toEqual([[], 'ابدأ المحادثة بإرسال رسالة لفريق الدعم.']);

    await tick();
    expect(paths().filter((path) => path.includes('after_id'))).toEqual([
      `GET ${TICKETS}/4/messages?after_id=57&read=1`,
      `GET ${TICKETS}/9/messages?after_id=0&read=1`,
    ]);
  });

  test('failures show one warning with the first error; the next success removes it', async () => {
    const failures = ['أول خطأ', 'ثاني خطأ', 'ثالث خطأ'];
    serveApi({
      ...baseRoutes(),
      [`GET ${TICKETS}/4/messages?after_id=57&read=1`]: () => (failures.length ? Promise.reject(failures.shift()) : { messages: [] }),
    });
    await renderSupport(ONLINE);
    for (let index = 0; index < 3; index += 1) await tick();
    expect($$('.support-poll-error').map((notice) => notice.textContent)).toEqual([
      'تعذر تحديث الرسائل تلقائياً: أول خطأ. يمكنك المحاولة من زر تحديث المحادثة.',
    ]);
    await tick();
    expect($$('.support-poll-error')).toEqual([]);
  });
});
