// Screenshots of the places where layout faults show first: the restore dialog, the point of
// sale scrolled down, the overview at the default and a narrower width, the point of sale at
// the narrowest window (and the sync screen there).
//
//   QUORVEL_BIN=build/quorvel-desktop node tools/screenshots-review.mjs OUT_DIR
//
// The program must be built for a running sample server (tools/screenshots.sh starts one).
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from '../tests/e2e/harness.mjs';
import { open, openPos, setWidth, signIn } from './screenshot-kit.mjs';

const HEIGHT = 800;
const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });
let count = 0;

async function settle(app) {
  await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
  await sleep(350);
}

async function shot(app, name) {
  await settle(app);
  await app.screenshot(join(out, `review-${name}.png`));
  count += 1;
}

const app = await startApp();
try {
  await signIn(app);

  for (const width of [1180, 1000]) {
    await setWidth(app, width, HEIGHT);
    await open(app, 'overview', `!!document.querySelector('.quick-actions')`);
    await shot(app, `overview-${width}`);
  }

  await setWidth(app, 1180, HEIGHT);
  await openPos(app);
  await app.execute(`
    for (const code of ['PH-NX5-128', 'CS-NX5-SIL']) {
      document.querySelector('[data-pos-barcode]').value = code;
      document.querySelector('[data-pos-barcode-form]').requestSubmit();
    }
    const layout = document.querySelector('.pos-layout');
    window.scrollTo(0, layout.getBoundingClientRect().top + window.scrollY - 60);`);
  await shot(app, 'pos-scrolled');
  await app.execute('window.scrollTo(0, 0);');

  await setWidth(app, 760, HEIGHT);
  await openPos(app);
  await shot(app, 'pos-760');
  await open(app, 'sync', `!!document.querySelector('.sync-summary-card')`);
  await shot(app, 'sync-760');

  await setWidth(app, 1180, HEIGHT);
  await open(app, 'backups', `!!document.querySelector('[data-restore-backup]')`);
  await app.execute(`document.querySelector('[data-restore-backup]').click();`);
  await app.waitFor(`!!document.querySelector('dialog[open] [data-restore-form]')`);
  await shot(app, 'restore-dialog');
  await app.execute(`document.querySelector('[data-close-restore]').click();`);
} finally {
  await app.close();
}
console.log(`${count} review screenshots in ${out}`);
