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

// jsdom has no ResizeObserver, nor any layout: a box changes size only when a test says so
// (`resize`), and its observers hear of it as the engine would tell them.
const observed = new Map();
if (!window.ResizeObserver) {
  window.ResizeObserver = class ResizeObserver {
    constructor(callback) {
      this.callback = callback;
    }

    observe(target) {
      if (!observed.has(target)) observed.set(target, new Set());
      observed.get(target).add(this);
    }

    unobserve(target) {
      observed.get(target)?.delete(this);
    }

    disconnect() {
      for (const observers of observed.values()) observers.delete(this);
    }
  };
}

export function resize(target, width) {
  for (const observer of observed.get(target) ?? []) {
    observer.callback([{ target, contentRect: { width }, borderBoxSize: [{ inlineSize: width }] }], observer);
  }
}

export function observedCount() {
  return [...observed.values()].filter((observers) => observers.size > 0).length;
}

export const invoke = vi.fn();
window.quorvelBridge = { invoke };

export function root() {
  return document.getElementById('app');
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Lets queued promise callbacks run. The parts a screen draws after its first frame come at
// jsdom's frames; the rounds are counted once they are in.
export async function settle(rounds = 5) {
  for (let index = 0; index < rounds; index += 1) {
    await nextTask();
    while (root()?.querySelector('template[data-drawn-later]')) await nextTask();
  }
}

export function key(target, name, options = {}) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...options }));
}

// A fake host: answers per command name (a function gets the arguments), recording every call.
export function serveCommands(answers) {
  invoke.mockImplementation(async (name, args) => {
    if (!(name in answers)) throw new Error(`unexpected command ${name}`);
    const answer = answers[name];
    return typeof answer === 'function' ? answer(args) : answer;
  });
}

// get_local_sales or get_local_api_operations as the host answers them from every row the
// device keeps (newest first): a `syncedLimit` keeps every held row and the newest sent ones,
// with the count of all sent rows; an `operationId` answers that one row; neither, every row.
export function localRows(key, rows) {
  return (args = {}) => {
    if (typeof args.operationId === 'string') return rows.filter((row) => row.id === args.operationId);
    if (args.syncedLimit === undefined) return rows;
    let left = args.syncedLimit;
    const read = rows.filter((row) => row.status !== 'synced' || left-- > 0);
    return { [key]: read, synced_count: rows.filter((row) => row.status === 'synced').length };
  };
}
export const localSales = (rows) => localRows('sales', rows);
export const localOperations = (rows) => localRows('operations', rows);

// The arguments of every call of one command, in order.
export function commandCalls(name) {
  return invoke.mock.calls.filter(([called]) => called === name).map(([, args]) => args);
}

// The server behind api_request: answers by "METHOD path" (a function gets the body, a value
// comes back as a copy); any other request or command fails the call.
export function serveApi(answers) {
  invoke.mockImplementation(async (name, args) => {
    if (name !== 'api_request') throw new Error(`unexpected command ${name}`);
    const route = `${args.method} ${args.path}`;
    if (!(route in answers)) throw new Error(`unexpected request ${route}`);
    const answer = answers[route];
    return typeof answer === 'function' ? answer(args.body) : structuredClone(answer);
  });
}

// The bodies sent to the server as METHOD path, in order.
export function sentBodies(method, path) {
  return invoke.mock.calls
    .filter(([name, args]) => name === 'api_request' && args.method === method && args.path === path)
    .map(([, args]) => args.body);
}

// Before each test: no answers yet, the page online and the reports on their default period
// (`state` of the bridge and the reports' module, which this module must not load before the
// root element and the host exist).
export async function resetPage(state) {
  invoke.mockReset();
  Object.assign(state, { offlineMode: false, forcedOffline: false });
  const { resetReportPeriod } = await import('../../ui/src/screens/reports.js');
  resetReportPeriod();
}

// After each test: real timers, the mocks restored, no dialog left open.
export function cleanPage() {
  vi.useRealTimers();
  vi.restoreAllMocks();
  for (const dialog of document.querySelectorAll('dialog')) dialog.remove();
}
