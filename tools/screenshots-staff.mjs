// Screenshots of the payroll, user account and attendance screens with the sample shop's rows,
// in both themes, at a wide and a narrow window, with the forms open as a person sees them.
//
//   QUORVEL_BIN=build/quorvel-desktop node tools/screenshots-staff.mjs OUT_DIR
//
// The program must be built for a running sample server (tools/screenshots.sh starts one).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';

import { startApp } from '../tests/e2e/harness.mjs';
import { open, shootScreens, signIn } from './screenshot-kit.mjs';

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });

const openPayrolls = (app) => open(app, 'payrolls', `!!document.querySelector('[data-edit-payroll]')`);
const openUsers = (app) => open(app, 'users', `!!document.querySelector('[data-edit-user]')`);

const SCREENS = [
  { name: 'payrolls', show: openPayrolls },
  {
    name: 'payrolls-add',
    async show(app) {
      await openPayrolls(app);
      await app.execute(`document.querySelector('.create-modal-trigger').click();`);
    },
  },
  { name: 'users', show: openUsers },
  {
    // The edit form stays in the page with the user's permissions ticked.
    name: 'users-edit',
    async show(app) {
      await openUsers(app);
      await app.execute(`document.querySelector('[data-edit-user="3"]').click();`);
      await app.waitFor(`!!document.querySelector('[data-cancel-user-edit]')`, 30000);
    },
  },
  {
    name: 'users-add',
    async show(app) {
      await openUsers(app);
      await app.execute(`document.querySelector('.create-modal-trigger').click();`);
    },
  },
  { name: 'attendance', show: (app) => open(app, 'attendance', `!!document.querySelector('[data-attendance-action]')`) },
];

const app = await startApp();
let count = 0;
try {
  await signIn(app);

  // Today's check-in, so that the log has an open row and the check-out button is the live one.
  await open(app, 'attendance', `!!document.querySelector('[data-attendance-action]')`);
  await app.execute(`document.querySelector('[data-attendance-action="check-in"]:not(:disabled)')?.click();`);
  await app.waitFor(`!!document.querySelector('.workspace-content > .notice')`, 30000);

  count = await shootScreens(app, out, SCREENS, { prefix: 'staff' });
} finally {
  await app.close();
}
console.log(`${count} staff screenshots in ${out}`);
