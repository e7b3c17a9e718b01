// Where the keyboard focus goes when a drawing or a dialog takes the focused control away.
import { appRoot } from '../core/bridge.js';

// The last control that had the focus. A button that disables itself while it waits, or a
// dialog removed on closing, takes the focus with it; this is what the user was on.
let lastFocused = null;

// Not controls: the heading and the notices that the script focuses itself.
function isResting(element) {
  return element.matches('.topbar h1, .notice');
}

if (typeof document !== 'undefined') {
  document.addEventListener('focusin', (event) => {
    const target = event.target;
    if (target instanceof Element) lastFocused = isResting(target) ? null : target;
  });
}

// The control the user was on: the focused element, else the last one focused when the focus
// fell to the page (its control disabled or removed). Null when that is a resting place.
export function currentControl() {
  const active = document.activeElement;
  const element = active && active !== document.body && active !== document.documentElement ? active : lastFocused;
  if (!element || !(element instanceof Element) || isResting(element)) return null;
  return element;
}

// What names a control across drawings: its data attributes (action and record key), its
// name and role, else its accessible name or text.
const KEY_ATTRIBUTES = ['name', 'role', 'type'];

function attributeValue(value) {
  return `"${value.replace(/["\\]/g, '\\$&').replace(/\n/g, '\\a ')}"`;
}

export function controlSelector(element) {
  const tag = element.tagName.toLowerCase();
  const parts = [];
  for (const { name, value } of element.attributes) {
    if (name.startsWith('data-') || KEY_ATTRIBUTES.includes(name)) parts.push(`[${name}=${attributeValue(value)}]`);
  }
  const own = parts.some((part) => part.startsWith('[data-') || part.startsWith('[name='));
  if (!own && element.hasAttribute('aria-label')) parts.push(`[aria-label=${attributeValue(element.getAttribute('aria-label'))}]`);
  return { selector: tag + parts.join(''), text: own || element.hasAttribute('aria-label') ? null : element.textContent.trim() };
}

export function canTakeFocus(element) {
  if (!element?.isConnected || element.disabled || element.closest('[hidden], [inert]')) return false;
  const dialog = element.closest('dialog');
  if (dialog && !dialog.open) return false;
  // Hidden by a style (a closed panel, a collapsed part of a form).
  return typeof element.checkVisibility === 'function' ? element.checkVisibility() : true;
}

// The element of `root` that is the same control as `old` (drawn before), when it can take
// the focus.
export function sameControl(root, old) {
  const { selector, text } = controlSelector(old);
  let found;
  try {
    found = [...root.querySelectorAll(selector)];
  } catch {
    return null;
  }
  if (text !== null) found = found.filter((element) => element.textContent.trim() === text);
  return found.find(canTakeFocus) ?? null;
}

// A control of the new drawing that stands for `old`: an element marked
// data-focus-from="selector" takes the focus from a control that matched the selector.
export function focusFor(root, old) {
  for (const element of root.querySelectorAll('[data-focus-from]')) {
    let matches = false;
    try {
      matches = old.matches(element.getAttribute('data-focus-from'));
    } catch {
      matches = false;
    }
    if (matches && canTakeFocus(element)) return element;
  }
  return null;
}

const FIELDS = 'input:not([type="hidden"]), select, textarea';

// The first field of a dialog that can take the focus, else null.
export function firstField(dialog) {
  return [...dialog.querySelectorAll(FIELDS)].find(canTakeFocus) ?? null;
}

function focusWhenEnabled(element) {
  if (!element.isConnected) return;
  if (!element.disabled) {
    element.focus();
    return;
  }
  // The opener is enabled again once its own load has ended.
  setTimeout(() => {
    if (element.isConnected && !element.disabled && document.activeElement === document.body) element.focus();
  }, 0);
}

const openers = new WeakMap();

// The control that opened a dialog, or null.
export function dialogOpener(dialog) {
  return openers.get(dialog) ?? null;
}

// Shows a modal dialog with the focus on its first field, and gives the focus back to the
// control that opened it when it closes.
export function showModalDialog(dialog, focusTarget = null) {
  // The heading counts as well here: Escape from a dialog opened there goes back to it.
  const active = document.activeElement;
  const opener = active && active !== document.body && active !== document.documentElement ? active : currentControl();
  if (opener && !dialog.contains(opener)) openers.set(dialog, opener);
  if (!dialog.isConnected) appRoot.append(dialog);
  dialog.addEventListener('close', () => {
    if (opener && !dialog.contains(opener) && (opener.isConnected)) focusWhenEnabled(opener);
  }, { once: true });
  dialog.showModal();
  const target = focusTarget ?? firstField(dialog);
  target?.focus();
}
