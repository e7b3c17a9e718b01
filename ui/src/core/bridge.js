// The page's only way to the host: the call function that the host's bridge script
// defines at document start, and the shared module state.
import { keptLocally } from './kept.js';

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

// The host's kept-for-the-sync answer is read in one place (kept.js).
export { keptLocally };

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
