// The content element of the screen just drawn, and whether an answer's screen is still the
// one shown.
import { appRoot } from '../core/bridge.js';


// The content element of the screen just drawn. A later answer finds it gone once another
// screen (or another rendering of this one) has been drawn, and then draws nothing.
export function drawnContent() {
  return appRoot.querySelector('.workspace-content');
}

export function stillShown(content) {
  return content !== null && drawnContent() === content;
}

// A part of a screen's markup that the frame draws after the screen's first frame, one part a
// frame: the engine lays out and paints every element a drawing adds, so a screen drawn whole
// holds the page for all of its lists at once. Inert until then (a template's content is not
// in the page).
const LATER_PART = 'template[data-drawn-later]';

export function laterHtml(html) {
  return `<template data-drawn-later>${html}</template>`;
}

// What the element that held a later part hears once the part is drawn in it.
export const LATER_PART_DRAWN = 'later-part-drawn';

// The parts `root` still waits for, and the first of them (null once all are drawn).
export function laterParts(root) {
  return Array.from(root.querySelectorAll(LATER_PART));
}

export function nextLaterPart(root) {
  return root.querySelector(LATER_PART);
}

// What a screen runs while it is shown (a poll), stopped before the next drawing.
const screenWork = [];

export function untilNextDrawing(stop) {
  screenWork.push(stop);
}

export function stopUntilNextDrawing() {
  for (const stop of screenWork.splice(0)) stop();
}

// Notices for whatever screen is open (an answer that came after its own screen was left),
// put at the top of its content without drawing it again. While no screen is drawn, or the open
// one still shows its loading line, they wait for the next drawing (the frame shows them then).
const heldNotices = [];

const readyContent = () => {
  const content = drawnContent();
  return content && !content.querySelector(':scope > .loading-inline') ? content : null;
};

export function noticeOnOpenScreen(html) {
  heldNotices.push(html);
  showHeldNotices();
}

export function showHeldNotices() {
  const content = readyContent();
  if (!content) return;
  // Each above the ones before it, as the latest notice of a form is.
  for (const html of heldNotices.splice(0)) {
    content.insertAdjacentHTML('afterbegin', html);
    content.firstElementChild.setAttribute('data-late-notice', '');
  }
}

export function dropHeldNotices() {
  heldNotices.length = 0;
}

// Focuses a control and scrolls it into view below the sticky top bar: the engine's own
// scrolling on focus ignores the page's scroll padding.
export function focusInView(element) {
  element.focus({ preventScroll: true });
  element.scrollIntoView?.({ block: 'nearest' });
}
