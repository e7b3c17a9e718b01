// Screenshots of the point of sale, inventory, sync and backups screens with the sample
// shop's rows, in both themes, at a wide and a narrow window.
//
//   QUORVEL_BIN=build/quorvel-desktop node tools/screenshots-screens.mjs OUT_DIR
//
// The program must be built for a running sample server (tools/screenshots.sh starts one).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';

import { startApp } from '../tests/e2e/harness.mjs';
import { open, openPos, shootScreens, signIn } from './screenshot-kit.mjs';

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });

// A cart with two products and a customer, as the cashier leaves it before saving.
async function fillCart(app) {
  await app.execute(`
    for (const code of ['PH-NX5-128', 'CS-NX5-SIL', 'CS-NX5-SIL']) {
      document.querySelector('[data-pos-barcode]').value = code;
      document.querySelector('[data-pos-barcode-form]').requestSubmit();
    }
    const form = document.querySelector('[data-sale-form]');
    form.elements.customer_name.value = 'سارة أحمد';
    form.elements.customer_phone.value = '0791234567';`);
}

const SCREENS = [
  {
    name: 'pos',
    async show(app) {
      await openPos(app);
      await fillCart(app);
    },
  },
  { name: 'inventory', show: (app) => open(app, 'inventory', `!!document.querySelector('.local-sales tbody tr')`) },
  { name: 'sync', show: (app) => open(app, 'sync', `!!document.querySelector('.sync-summary')`) },
  { name: 'backups', show: (app) => open(app, 'backups', `!!document.querySelector('.backup-intro')`) },
];

const app = await startApp();
let count = 0;
try {
  await signIn(app);

  // One synced sale, so that the device's sales and the sync queue have a row.
  await openPos(app);
  await fillCart(app);
  await app.execute(`document.querySelector('[data-sale-form]').requestSubmit();`);
  await app.waitFor(`document.querySelector('.workspace-content > .notice')?.textContent.startsWith('حُفظت')`, 30000);

  count = await shootScreens(app, out, SCREENS);
} finally {
  await app.close();
}
console.log(`${count} screen screenshots in ${out}`);
