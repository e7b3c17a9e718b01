// One print at a time: while a print is prepared or runs, its buttons are disabled and any
// further press, of these or other print buttons, does nothing.
let printing = false;

export function isPrinting() {
  return printing;
}

// run() prepares and starts the print; it may answer a promise that settles when the print ends.
export async function printOnce(buttons, run) {
  if (printing) return;
  printing = true;
  const held = buttons.filter(Boolean);
  for (const button of held) button.disabled = true;
  try {
    await run();
  } finally {
    printing = false;
    for (const button of held) button.disabled = false;
  }
}
