// Date fields. The engine draws an empty date field with today's date, greyed, which reads as
// a chosen date: an empty field is marked, its parts are hidden and its placeholder (or the
// default below) shows in their place until it takes the focus or gets a value.
import { appRoot } from '../core/bridge.js';

const EMPTY = 'data-date-empty';
const DEFAULT_PLACEHOLDER = 'بلا تاريخ';

function markEmpty(input) {
  input.toggleAttribute(EMPTY, input.value === '');
}

export function enhanceDateFields(root = appRoot) {
  for (const input of root.querySelectorAll('input[type="date"]')) {
    if (!input.parentElement?.classList.contains('date-field')) {
      const frame = document.createElement('span');
      frame.className = 'date-field';
      frame.setAttribute('data-placeholder', input.getAttribute('placeholder') || DEFAULT_PLACEHOLDER);
      input.replaceWith(frame);
      frame.append(input);
      // Read by assistive technology while the field is empty.
      if (!input.hasAttribute('aria-placeholder')) input.setAttribute('aria-placeholder', frame.getAttribute('data-placeholder'));
    }
    markEmpty(input);
  }
}

if (typeof document !== 'undefined') {
  for (const type of ['input', 'change']) {
    document.addEventListener(type, (event) => {
      if (event.target instanceof HTMLInputElement && event.target.type === 'date') markEmpty(event.target);
    }, true);
  }
  // A form reset empties its fields without an input event.
  document.addEventListener('reset', (event) => {
    setTimeout(() => {
      if (event.target instanceof HTMLFormElement) for (const input of event.target.querySelectorAll('input[type="date"]')) markEmpty(input);
    }, 0);
  }, true);
}
