// The support screen: the user's tickets, the thread of the open ticket with its replies,
// new tickets, and the poll that fetches new messages while a ticket is open.
import { callApi } from '../core/bridge.js';
import { errorText, escapeHtml, idSegment, listOf, noticeHtml, statusClass, textOr } from '../core/format.js';
import { screenRenderers } from '../core/screens.js';
import { drawScreen, loadScreen, renderShell } from '../frame/frame.js';
import { recordsOf } from '../widgets/answers.js';
import { wireChangeForm } from '../widgets/changes.js';
import { stillShown, untilNextDrawing } from '../widgets/drawn.js';

const TITLE = 'الدعم الفني';
const TICKETS_PATH = '/api/v1/support/tickets';
export const SUPPORT_POLL_MS = 15_000;

function hasId(ticket) {
  return ticket?.id !== undefined && ticket?.id !== null && ticket?.id !== '';
}

function messageId(message) {
  const id = Number(message?.id);
  return Number.isFinite(id) ? id : 0;
}

export function renderSupportMessage(message) {
  const mine = message?.mine === true;
  const stateLine = mine && message?.state_label !== undefined && message?.state_label !== null && message?.state_label !== ''
    ? `<small class="support-message-state">${escapeHtml(String(message.state_label))}</small>`
    : '';
  return `<article class="support-message${mine ? ' mine' : ''}" data-support-message="${messageId(message)}">
      <div class="support-message-meta"><strong>${escapeHtml(textOr(message?.sender_name, 'الدعم الفني'))}</strong><span>${escapeHtml(textOr(message?.time, '—'))}</span></div>
      <p class="support-message-body">${escapeHtml(textOr(message?.body, ''))}</p>
      ${stateLine}
    </article>`;
}

function statusChipHtml(ticket) {
  const status = textOr(ticket?.status, '');
  const token = statusClass(status);
  return `<span class="support-status${token ? ` ${token}` : ''}">${escapeHtml(textOr(ticket?.status_label, status))}</span>`;
}

const OFFLINE_PANEL = `<section class="support-offline">
    <span class="card-icon purple" aria-hidden="true">؟</span>
    <h2>تحتاج إلى اتصال بالإنترنت</h2>
    <p>طلبات الدعم والمحادثات محفوظة على الخادم. اتصل بالإنترنت لعرضها أو إرسال رسالة جديدة.</p>
  </section>`;

function ticketItemHtml(ticket, openId) {
  const active = hasId(ticket) && String(ticket.id) === openId;
  const unread = Number(ticket?.unread_count) > 0 ? `<b class="support-unread">${escapeHtml(String(Number(ticket.unread_count)))}</b>` : '';
  return `<button type="button" class="support-ticket-item${active ? ' active' : ''}" data-support-ticket="${escapeHtml(String(ticket?.id ?? ''))}"${active ? ' aria-current="true"' : ''}>
      <span class="support-ticket-top"><strong>${escapeHtml(textOr(ticket?.subject, 'طلب دعم'))}</strong>${statusChipHtml(ticket)}</span>
      <span class="support-ticket-preview">${escapeHtml(textOr(ticket?.last_message, 'لا توجد رسائل بعد'))}</span>
      <span class="support-ticket-foot"><span>${escapeHtml(textOr(ticket?.priority_label, 'عادية'))}</span><span>${escapeHtml(textOr(ticket?.last_message_at, '—'))}</span>${unread}</span>
    </button>`;
}

function threadHtml(ticket, messages) {
  if (!ticket) {
    return `<section class="support-thread support-empty-thread">
        <span class="card-icon purple" aria-hidden="true">؟</span>
        <h2>اختر تذكرة أو ابدأ طلباً جديداً</h2>
        <p>فريق الدعم جاهز لمساعدتك في استخدام Quorvel.</p>
      </section>`;
  }
  const body = messages.length === 0
    ? '<p class="empty-state">ابدأ المحادثة بإرسال رسالة لفريق الدعم.</p>'
    : messages.map(renderSupportMessage).join('');
  return `<section class="support-thread" data-support-thread>
      <div class="support-thread-header">
        <div>
          ${statusChipHtml(ticket)}
          <h2>${escapeHtml(textOr(ticket.subject, 'طلب دعم'))}</h2>
          <p>${escapeHtml(`فريق Quorvel للدعم الفني · ${textOr(ticket.priority_label, 'أولوية عادية')}`)}</p>
        </div>
        <button type="button" class="quiet-button" data-support-refresh>تحديث المحادثة</button>
      </div>
      <div class="support-messages" role="region" aria-label="رسائل المحادثة" tabindex="0">${body}</div>
      <form class="support-reply-form" data-support-reply>
        <label class="visually-hidden" for="support-reply-body">رسالتك إلى الدعم</label>
        <textarea id="support-reply-body" data-focus-from="[data-support-ticket], [data-support-reply] *" name="body" rows="3" maxlength="5000" placeholder="اكتب رسالتك هنا..." required></textarea>
        <button type="submit" class="primary-button">إرسال الرسالة <span aria-hidden="true">←</span></button>
      </form>
    </section>`;
}

function supportHtml(tickets, ticket, messages, notice) {
  const openId = ticket ? String(ticket.id) : null;
  const list = tickets.length === 0
    ? '<p class="empty-state">لا توجد تذاكر دعم حالياً. أنشئ طلبك الأول وسنتابع معك.</p>'
    : tickets.map((item) => ticketItemHtml(item, openId)).join('');
  return `${notice ? noticeHtml(notice, 'info') : ''}
    <section class="support-header-card">
      <div>
        <p class="eyebrow">نحن هنا لمساعدتك</p>
        <h2>الدعم الفني</h2>
        <p>تواصل مباشرة مع فريق Quorvel وتابع حالة طلباتك من مكان واحد.</p>
      </div>
      <span class="support-header-icon" aria-hidden="true">؟</span>
    </section>
    <div class="support-layout">
      <section class="support-tickets">
        <div class="section-heading">
          <div><h2>طلباتي</h2><p>${escapeHtml(`${tickets.length} تذكرة`)}</p></div>
          <button type="button" class="primary-button compact-button" data-support-new aria-expanded="false">طلب جديد</button>
        </div>
        <form class="sale-form support-new-ticket" data-support-new-form data-notice-focus hidden>
          <label>عنوان الطلب<input type="text" name="subject" maxlength="160" placeholder="مثال: مشكلة في تسجيل فاتورة" required></label>
          <label>الأولوية<select name="priority" required><option value="normal" selected>عادية</option><option value="high">عالية</option><option value="urgent">عاجلة</option></select></label>
          <label>اشرح المشكلة<textarea name="body" rows="4" maxlength="5000" placeholder="اكتب التفاصيل التي تساعد فريق الدعم على خدمتك..." required></textarea></label>
          <div class="action-row">
            <button type="submit" class="primary-button compact-button">إرسال الطلب</button>
            <button type="button" class="quiet-button" data-support-cancel>إلغاء</button>
          </div>
        </form>
        <div class="support-ticket-list">${list}</div>
      </section>
      ${threadHtml(ticket, messages)}
    </div>`;
}

function scrollToEnd(area) {
  area.scrollTop = area.scrollHeight;
}

// One tick of the poll for the ticket whose thread is `area`. An answer that comes back after
// this thread was replaced (another ticket opened, the screen left or drawn again) is dropped.
export async function pollSupportMessages(ticketId, area) {
  if (!area.isConnected) return;
  const shown = area.querySelectorAll('[data-support-message]');
  const lastId = shown.length === 0 ? 0 : Number(shown[shown.length - 1].getAttribute('data-support-message')) || 0;
  const thread = area.closest('[data-support-thread]');
  let answer;
  try {
    answer = await callApi('GET', `${TICKETS_PATH}/${idSegment(ticketId)}/messages?after_id=${lastId}&read=1`, null);
  } catch (error) {
    if (!area.isConnected || thread.querySelector('.support-poll-error')) return;
    thread.insertAdjacentHTML(
      'afterbegin',
      `<div class="notice notice-warning support-poll-error" role="status">${escapeHtml(`تعذر تحديث الرسائل تلقائياً: ${errorText(error)}. يمكنك المحاولة من زر تحديث المحادثة.`)}</div>`,
    );
    return;
  }
  if (!area.isConnected) return;
  // Two ticks in flight may bring the same messages: only those after the last one shown join.
  const last = () => {
    const all = area.querySelectorAll('[data-support-message]');
    return all.length === 0 ? 0 : Number(all[all.length - 1].getAttribute('data-support-message')) || 0;
  };
  const fresh = listOf(answer?.messages).filter((message) => messageId(message) > last());
  if (fresh.length > 0) {
    area.querySelector(':scope > .empty-state')?.remove();
    area.insertAdjacentHTML('beforeend', fresh.map(renderSupportMessage).join(''));
    scrollToEnd(area);
  }
  thread.querySelector('.support-poll-error')?.remove();
}

function wireSupport(status, ticket, content) {
  const newForm = content.querySelector('[data-support-new-form]');
  const toggle = content.querySelector('[data-support-new]');
  const showNewForm = (shown) => {
    newForm.hidden = !shown;
    toggle.setAttribute('aria-expanded', String(shown));
    if (shown) newForm.elements.subject.focus();
  };
  toggle.addEventListener('click', () => showNewForm(newForm.hidden));
  // The hidden form takes its focused button with it: the focus goes back to what opened it.
  content.querySelector('[data-support-cancel]').addEventListener('click', () => {
    showNewForm(false);
    toggle.focus();
  });

  wireChangeForm(newForm, {
    path: TICKETS_PATH,
    body: () => {
      const data = new FormData(newForm);
      return {
        subject: String(data.get('subject') ?? ''),
        priority: String(data.get('priority') ?? ''),
        body: String(data.get('body') ?? ''),
      };
    },
    success: 'تم إرسال طلب الدعم.',
    repeatable: true,
  }, (message, outcome) => {
    if (stillShown(content)) renderSupport(status, message, outcome.answer?.ticket?.id);
  });

  for (const item of content.querySelectorAll('[data-support-ticket]')) {
    item.addEventListener('click', () => renderSupport(status, '', item.getAttribute('data-support-ticket')));
  }

  if (!ticket) return;
  content.querySelector('[data-support-refresh]').addEventListener('click', () => renderSupport(status, '', ticket.id));
  const replyForm = content.querySelector('[data-support-reply]');
  wireChangeForm(replyForm, {
    path: `${TICKETS_PATH}/${idSegment(ticket.id)}/messages`,
    body: () => ({ body: String(new FormData(replyForm).get('body') ?? '') }),
    success: (answer) => (typeof answer?.message === 'string' && answer.message !== '' ? answer.message : 'تم إرسال رسالتك.'),
    repeatable: true,
  }, (message) => {
    if (stillShown(content)) renderSupport(status, message, ticket.id);
  });
}

// The tickets, and the one wanted (else the first) with its messages, read as read.
async function readTickets(ticketId) {
  const tickets = recordsOf(await callApi('GET', TICKETS_PATH, null), 'tickets');
  const wanted = ticketId === undefined || ticketId === null ? undefined : String(ticketId);
  let ticket = tickets.find((item) => hasId(item) && String(item.id) === wanted) ?? tickets[0] ?? null;
  if (ticket && !hasId(ticket)) ticket = null;
  let messages = [];
  if (ticket) {
    const thread = await callApi('GET', `${TICKETS_PATH}/${idSegment(ticket.id)}/messages?read=1`, null);
    messages = recordsOf(thread, 'messages');
    if (thread?.status !== undefined && thread?.status !== null) ticket = { ...ticket, status: thread.status };
  }
  return { tickets, ticket, messages };
}

export async function renderSupport(status, notice = '', ticketId = undefined) {
  if (status?.mode === 'offline') {
    renderShell(status, 'support', TITLE, OFFLINE_PANEL);
    return;
  }
  const loaded = await loadScreen(status, 'support', TITLE, 'جارٍ تحميل محادثات الدعم...', () => readTickets(ticketId));
  if (!loaded) return;
  const { tickets, ticket, messages } = loaded;
  const content = drawScreen(status, 'support', TITLE, () => supportHtml(tickets, ticket, messages, notice));
  if (!content) return;
  wireSupport(status, ticket, content);
  const area = content.querySelector('.support-messages');
  if (!area) return;
  scrollToEnd(area);
  const openId = ticket.id;
  const poll = setInterval(() => {
    pollSupportMessages(openId, area);
  }, SUPPORT_POLL_MS);
  untilNextDrawing(() => clearInterval(poll));
}

screenRenderers.support = renderSupport;
