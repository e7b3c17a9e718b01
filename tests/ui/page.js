// Imported first by the page's tests: the root element the bridge looks up when it loads,
// the modal dialog that jsdom lacks, and a fake host behind the command bridge.
import { vi } from 'vitest';

if (!document.getElementById('app')) {
  const root = document.createElement('main');
  root.id = 'app';
  document.body.append(root);
}

if (!HTMLDialogElement.prototype.showModal) {
  HTMLDialogElement.prototype.showModal = function showModal() {
    this.setAttribute('open', '');
  };
  HTMLDialogElement.prototype.close = function close() {
    if (!this.hasAttribute('open')) return;
    this.removeAttribute('open');
    this.dispatchEvent(new Event('close'));
  };
}

export const invoke = vi.fn();
window.quorvelBridge = { invoke };

export function root() {
  return document.getElementById('app');
}

// Lets queued promise callbacks run.
export async function settle(rounds = 5) {
  for (let index = 0; index < rounds; index += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

export function key(target, name, options = {}) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...options }));
}
