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

// Focuses a control and scrolls it into view below the sticky top bar: the engine's own
// scrolling on focus ignores the page's scroll padding.
export function focusInView(element) {
  element.focus({ preventScroll: true });
  element.scrollIntoView?.({ block: 'nearest' });
}
