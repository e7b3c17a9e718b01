// Screenshots of what reads in both directions and keeps the keyboard's place, at every
// window width the layout is made for (760 to 1920 px) in both themes: the card view's
// captions (suppliers), the point of sale's product names, the reports and the sidebar's
// current entry (sync); the narrow top bar (backups); an empty due date and the checkout's
// notes reached by Tab.
//
//   QUORVEL_BIN=build/quorvel-desktop node tools/screenshots-reading.mjs OUT_DIR
//
// The program must be built for a running sample server (tools/screenshots.sh starts one).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from '../tests/e2e/harness.mjs';
import { open, openPos, shootScreens, signIn } from './screenshot-kit.mjs';

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });

const ALL_WIDTHS = [760, 1000, 1180, 1366, 1920];

const debtCheckout = async (app) => {
  await openPos(app);
  await app.execute(`
    if (document.querySelectorAll('.cart-row').length === 0) {
      for (const code of ['PH-NX5-128', 'CH-25W-C', 'CB-CC-1M']) {
        document.querySelector('[data-pos-barcode]').value = code;
        document.querySelector('[data-pos-barcode-form]').requestSubmit();
      }
    }
    const form = document.querySelector('[data-sale-form]');
    form.elements.sale_type.value = 'debt';
    form.elements.sale_type.dispatchEvent(new Event('change', { bubbles: true }));`);
};

const GROUPS = [
  [ALL_WIDTHS, [
    { name: 'suppliers', show: (app) => open(app, 'suppliers', `!!document.querySelector('.workspace-content tbody tr')`) },
    { name: 'pos', show: openPos },
    { name: 'reports', show: (app) => open(app, 'reports', `document.querySelectorAll('.report-cards .status-card').length === 6`) },
    { name: 'sync', show: (app) => open(app, 'sync', `!!document.querySelector('.workspace-content h2')`) },
  ]],
  [[760, 800], [{ name: 'backups', show: (app) => open(app, 'backups', `!!document.querySelector('.workspace-content h2')`) }]],
  [[1180], [
    {
      name: 'due-date',
      show: debtCheckout,
      async scroll(app) {
        await app.execute(`document.querySelector('[data-due-date]').scrollIntoView({ block: 'center' });`);
        await sleep(350);
      },
    },
    {
      name: 'notes-by-tab',
      show: debtCheckout,
      async scroll(app) {
        await app.execute(`document.querySelector('[data-sale-form] [name="sale_type"]').focus();`);
        for (let presses = 0; presses < 12; presses += 1) {
          if (await app.execute(`return document.activeElement?.name === 'notes';`)) break;
          await app.press('Tab');
        }
        await sleep(350);
      },
    },
  ]],
];

const app = await startApp();
let count = 0;
try {
  await signIn(app);
  for (const [widths, screens] of GROUPS) count += await shootScreens(app, out, screens, { prefix: 'reading', widths });
} finally {
  await app.close();
}
console.log(`${count} reading screenshots in ${out}`);
