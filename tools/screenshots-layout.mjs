// Screenshots of the screens whose layout depends most on the window: the point of sale at
// 1000 px, the card-recharge and repair lists at 1000, 1180 (the default), 1300 and 1366 px,
// support at 800 px with the new-ticket form open, and an expense whose 255-letter title has no
// space, in both themes.
//
//   QUORVEL_BIN=build/quorvel-desktop node tools/screenshots-layout.mjs OUT_DIR
//
// The program must be built for a running sample server (tools/screenshots.sh starts one).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from '../tests/e2e/harness.mjs';
import { open, openPos, shootScreens, signIn } from './screenshot-kit.mjs';

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });

const LONG_TITLE = 'ف'.repeat(255);

// Scrolls the first table of the content to the top of the window.
const toTable = (index = 0) => async (app) => {
  await app.execute(`document.querySelectorAll('.workspace-content .table-responsive')[${index}]?.closest('section')?.scrollIntoView({ block: 'start' });`);
  await sleep(350);
};

const GROUPS = [
  [[1000], [{ name: 'pos', show: openPos }]],
  [[1000, 1180, 1300, 1366], [
    { name: 'card-recharges', show: (app) => open(app, 'card-recharges', `!!document.querySelector('[data-edit-card-type]')`), scroll: toTable() },
    { name: 'repairs', show: (app) => open(app, 'repairs', `!!document.querySelector('[data-repair-edit]')`), scroll: toTable(1) },
  ]],
  [[1180], [
    {
      name: 'long-title',
      show: (app) => open(app, 'expenses', `!!document.querySelector('.cell-long-words')`),
      async scroll(app) {
        await app.execute(`document.querySelector('.cell-long-words').closest('tr').scrollIntoView({ block: 'center' });`);
        await sleep(350);
      },
    },
  ]],
  [[800], [{
    name: 'support-form',
    async show(app) {
      await open(app, 'support', `!!document.querySelector('[data-support-new]')`);
      await app.execute(`document.querySelector('[data-support-new]').click();`);
    },
    async scroll(app) {
      await app.execute(`document.querySelector('.support-tickets').scrollIntoView({ block: 'start' });`);
      await sleep(350);
    },
  }]],
];

const app = await startApp();
let count = 0;
try {
  await signIn(app);
  const added = await app.invoke('api_request', {
    method: 'POST',
    path: '/api/v1/expenses',
    body: { title: LONG_TITLE, amount: 12.5, category: 'نقل', expense_date: '2026-05-01', description: '' },
  });
  if (!added.ok) throw new Error(`the long-title expense: ${added.error}`);
  for (const [widths, screens] of GROUPS) count += await shootScreens(app, out, screens, { prefix: 'layout', widths });
} finally {
  await app.close();
}
console.log(`${count} layout screenshots in ${out}`);
