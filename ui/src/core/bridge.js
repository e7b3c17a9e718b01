// The page's only way to the host: the call function that the host's bridge script
// defines at document start, and the shared module state.
import { keptOffline } from './kept.js';

export const state = {
  sessionStatus: null,
  offlineMode: false,
  forcedOffline: false,
  stopActiveCamera: null,
};

const rootElement = typeof document !== 'undefined' ? document.getElementById('app') : null;
if (!rootElement) {
  throw new Error('Desktop application root is missing.');
}
export const appRoot = rootElement;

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
    // Kept behind a change the server held back is no lost connection.
    if (keptOffline(error)) setForcedOffline(true);
    throw error;
  }
  if (answer !== null && typeof answer === 'object' && '_desktop_offline_cached' in answer) {
    setForcedOffline(true);
    delete answer._desktop_offline_cached;
  }
  return answer;
}

// The answers of reading every path, asked at once.
export function getAll(paths) {
  return Promise.all(paths.map((path) => callApi('GET', path, null)));
}

export function pageIsOffline() {
  return state.offlineMode || state.forcedOffline;
}

export function setForcedOffline(flag) {
  state.forcedOffline = flag;
  const offline = pageIsOffline();
  // The frame draws the connection's badge and footer line; whatever else speaks of it follows.
  document.dispatchEvent(new CustomEvent('connection-change', { detail: { offline } }));
}
