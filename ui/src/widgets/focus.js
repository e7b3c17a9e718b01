// Where the keyboard focus goes when a drawing or a dialog takes the focused control away.
import { appRoot } from '../core/bridge.js';
import { drawnContent } from './drawn.js';

// The last control that had the focus. A button that disables itself while it waits, or a
// dialog removed on closing, takes the focus with it; this is what the user was on.
let lastFocused = null;

// Not controls: the heading and the notices that the script focuses itself.
function isResting(element) {
  return element.matches('.topbar h1, .notice');
}

// ---- the focused control in sight ----

// Room kept between a revealed control and the edge of what shows it.
const REVEAL_ROOM = 8;

function scrolls(element) {
  const style = getComputedStyle(element);
  return /(auto|scroll)/.test(style.overflowY) && element.scrollHeight > element.clientHeight + 1;
}

// The offset that brings [top, bottom] inside [from, to], moving as little as possible; a box
// taller than the room shows its top.
function offsetInto(top, bottom, from, to) {
  if (bottom - top > to - from) return top - from;
  if (top < from) return top - from;
  if (bottom > to) return bottom - to;
  return 0;
}

// The sticky panel of the content that holds a control and its scrolling panels (the checkout,
// which fits the window and scrolls within its own boxes): brought in whole like a panel that
// scrolls itself.
function stickyPanel(element, outer) {
  if (!element.closest('.workspace-content')) return null;
  for (let node = element.parentElement; node && !node.matches('.workspace-content'); node = node.parentElement) {
    if (getComputedStyle(node).position === 'sticky') return !outer || node.contains(outer) ? node : null;
  }
  return null;
}

// A control the keyboard reached, wholly in sight: first inside each scrolling panel that
// holds it (the checkout, a dialog), clear of the panel's scroll padding (its sticky total
// and save button); then inside the window, below the sticky top bar. A panel that fits the
// window is brought in whole, so the save button at its foot shows as well.
export function revealControl(element) {
  if (!element?.isConnected) return;
  // Nothing drawn (no layout box): nothing to bring into sight.
  const drawn = element.getBoundingClientRect();
  if (drawn.width === 0 && drawn.height === 0) return;
  const panels = [];
  for (let node = element.parentElement; node && node !== document.body && node !== document.documentElement; node = node.parentElement) {
    if (scrolls(node)) panels.push(node);
  }
  for (const panel of panels) {
    const style = getComputedStyle(panel);
    const box = panel.getBoundingClientRect();
    const own = element.getBoundingClientRect();
    const from = box.top + panel.clientTop + (parseFloat(style.scrollPaddingTop) || 0) + REVEAL_ROOM;
    const to = box.top + panel.clientTop + panel.clientHeight - (parseFloat(style.scrollPaddingBottom) || 0) - REVEAL_ROOM;
    const offset = offsetInto(own.top, own.bottom, from, to);
    if (offset !== 0) panel.scrollTop += offset;
  }
  // A modal dialog stands above the page: the window's scrolling does not move it.
  if (element.closest('dialog[open]')) return;
  const underBar = !!element.closest('.workspace-content');
  const from = (underBar ? parseFloat(getComputedStyle(document.documentElement).scrollPaddingTop) || 0 : 0) + REVEAL_ROOM;
  const to = window.innerHeight - REVEAL_ROOM;
  const outer = stickyPanel(element, panels.at(-1)) ?? panels.at(-1);
  let shown = element.getBoundingClientRect();
  if (outer) {
    const box = outer.getBoundingClientRect();
    if (box.bottom - box.top <= to - from) shown = box;
  }
  const offset = offsetInto(shown.top, shown.bottom, from, to);
  if (offset !== 0) window.scrollBy(0, offset);
}

if (typeof document !== 'undefined') {
  document.addEventListener('focusin', (event) => {
    const target = event.target;
    if (target instanceof Element) lastFocused = isResting(target) ? null : target;
    // After the engine's own scrolling, which leaves a control in a scrolling panel cut at
    // the window's edge. A click on a button leaves the page where it is.
    if (target instanceof Element && !isResting(target) && target.matches(':focus-visible')) {
      setTimeout(() => {
        if (document.activeElement === target) revealControl(target);
      }, 0);
    }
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
  // A screen drawn meanwhile (the palette's choice, a save) has put the focus where it belongs.
  const content = drawnContent();
  dialog.addEventListener('close', () => {
    if (opener && !dialog.contains(opener) && opener.isConnected && drawnContent() === content) focusWhenEnabled(opener);
  }, { once: true });
  // Not a Tab stop of its own (the engine makes a scrolling box one): the focus goes from
  // its last control straight back to its first.
  if (!dialog.hasAttribute('tabindex')) dialog.tabIndex = -1;
  dialog.showModal();
  const target = focusTarget ?? firstField(dialog);
  target?.focus();
}
