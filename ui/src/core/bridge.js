// The page's only way to the host: the call function that the host's bridge script
// defines at document start, and the shared module state.

export const state = {
  sessionStatus: null,
  offlineMode: false,
  forcedOffline: false,
  stopActiveCamera: null,
  supportPollTimer: null,
};

const rootElement = typeof document !== 'undefined' ? document.getElementById('app') : null;
if (!rootElement) {
  throw new Error('Desktop application root is missing.');
}
export const appRoot = rootElement;

const SAVED_LOCALLY = 'حُفظ التغيير محلياً';

// Whether a failed change is the host's answer that it kept the change in its queue for the
// next sync: the change is then saved, not refused.
export function keptLocally(error) {
  return String(error?.message ?? error).includes(SAVED_LOCALLY);
}

export function invokeCommand(name, args) {
  const bridge = window.quorvelBridge;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject('command bridge is not available');
  }
  return bridge.invoke(name, args ?? {});
}

export async function callApi(method, path, body) {
  let answer;
  try {
    answer = await invokeCommand('api_request', { method, path, body: body ?? null });
  } catch (error) {
    if (keptLocally(error)) setForcedOffline(true);
    throw error;
  }
  if (answer !== null && typeof answer === 'object' && '_desktop_offline_cached' in answer) {
    setForcedOffline(true);
    delete answer._desktop_offline_cached;
  }
  return answer;
}

export function pageIsOffline() {
  return state.offlineMode || state.forcedOffline;
}

export function setForcedOffline(flag) {
  state.forcedOffline = flag;
  const offline = pageIsOffline();
  const badge = document.querySelector('.connection-badge');
  if (badge) {
    badge.classList.toggle('offline', offline);
    badge.classList.toggle('online', !offline);
    badge.replaceChildren();
    const icon = document.createElement('i');
    icon.setAttribute('aria-hidden', 'true');
    badge.append(icon, offline ? 'وضع عدم الاتصال' : 'متصل وآمن');
  }
  const footer = document.querySelector('.sidebar-footer');
  if (footer) {
    footer.classList.toggle('offline', offline);
    // The dot carries its own state class, as the shell draws it.
    footer.querySelector('.status-dot')?.classList.toggle('offline', offline);
    // The footer's second text (after the dot) is the connection line.
    const line = footer.querySelectorAll('span')[1];
    if (line) line.textContent = offline ? 'يعمل دون اتصال' : 'متصل بالخادم';
  }
  // Whatever else on the page speaks of the connection follows the badge.
  document.dispatchEvent(new CustomEvent('connection-change', { detail: { offline } }));
}
