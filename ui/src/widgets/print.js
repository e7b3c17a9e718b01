// A printed page's content box in the engine's print layout: A4 less 14 mm at each side and
// 16 mm above and below. WebKitGTK lays printed pages out at 0.8 pt per CSS pixel; the height
// keeps a few pixels for the rounding of the rows' heights, so that a page's rows always fit on it.
const PRINT_PX_PER_MM = 72 / 25.4 / 0.8;
export const PRINT_PAGE_WIDTH_PX = Math.floor((210 - 2 * 14) * PRINT_PX_PER_MM);
export const PRINT_PAGE_HEIGHT_PX = Math.floor((297 - 2 * 16) * PRINT_PX_PER_MM) - 4;

// One print at a time: while a print is prepared or runs, its buttons are disabled and any
// further press, of these or other print buttons, does nothing.
let printing = false;

// run() prepares and starts the print; it may answer a promise that settles when the print ends.
// Disabling the pressed button drops the keyboard focus to the page; once the print is over it
// goes back to that button (`starter`, else the one of `buttons` that had it, else the first),
// unless the user has moved on meanwhile.
export async function printOnce(buttons, run, starter = null) {
  if (printing) return;
  printing = true;
  const held = buttons.filter(Boolean);
  const active = document.activeElement;
  const pressed = starter ?? held.find((button) => button === active) ?? held[0] ?? null;
  for (const button of held) button.disabled = true;
  try {
    await run();
  } finally {
    printing = false;
    for (const button of held) button.disabled = false;
    const now = document.activeElement;
    const lost = !now || now === document.body || now === document.documentElement || held.includes(now);
    if (lost && pressed?.isConnected && !pressed.disabled) pressed.focus();
  }
}

// A report drawn for the paper alone (a `.print-report` section of the body) stays while its
// print runs; a timer takes it down should the print's end never be heard of.
let lingerTimer = null;

// Takes down the printed report, whether printing ended or was left unfinished.
export function endReportPrint() {
  if (lingerTimer !== null) {
    clearTimeout(lingerTimer);
    lingerTimer = null;
  }
  for (const section of document.querySelectorAll('body > .print-report')) section.remove();
  document.body.classList.remove('is-printing-report');
}

// Prints the page with the report `section` on it and takes the section down when the print
// ends, or after `lingerMs` should its end never be heard of.
export async function printReportSection(section, lingerMs) {
  const ended = () => {
    if (section.isConnected) endReportPrint();
  };
  window.addEventListener('afterprint', ended, { once: true });
  const printed = window.print();
  if (section.isConnected) lingerTimer = setTimeout(ended, lingerMs);
  // The automation host answers when the print is written: the section can go then.
  if (printed && typeof printed.then === 'function') {
    await printed;
    ended();
  }
}
