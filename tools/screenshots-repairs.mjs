// Screenshots of the repairs screen, an open repair detail with parts and a support thread
// with the sample shop's rows, in both themes, at a wide and a narrow window.
//
//   QUORVEL_BIN=build/quorvel-desktop node tools/screenshots-repairs.mjs OUT_DIR
//
// The program must be built for a running sample server (tools/screenshots.sh starts one).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';

import { startApp } from '../tests/e2e/harness.mjs';
import { open, shootScreens, signIn } from './screenshot-kit.mjs';

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });

const openRepairs = (app) => open(app, 'repairs', `!!document.querySelector('.repair-orders tbody tr')`);

const SCREENS = [
  { name: 'repairs', show: openRepairs },
  {
    // The first order has parts typed in and from stock.
    name: 'repair-detail',
    async show(app) {
      await openRepairs(app);
      await app.execute(`
        const row = [...document.querySelectorAll('.repair-orders tbody tr')].find((r) => r.cells[0].textContent === 'R-1001');
        row.querySelector('[data-repair-view]').click();`);
      await app.waitFor(`!!document.querySelector('dialog.repair-detail-dialog[open] .repair-parts')`, 30000);
    },
  },
  {
    name: 'support',
    async show(app) {
      await open(app, 'support', `!!document.querySelector('.support-messages .support-message')`);
    },
  },
];

const app = await startApp();
let count = 0;
try {
  await signIn(app);

  count = await shootScreens(app, out, SCREENS);
} finally {
  await app.close();
}
console.log(`${count} repairs and support screenshots in ${out}`);
