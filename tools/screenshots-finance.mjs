// Screenshots of the reports, invoices (list and sheet), expenses and card-recharge screens with
// the sample shop's rows in both themes, and the first page of the printed invoice and report
// rendered with pdftoppm.
//
//   QUORVEL_BIN=build/quorvel-desktop node tools/screenshots-finance.mjs OUT_DIR
//
// The program must be built for a running sample server (tools/screenshots.sh starts one).
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from '../tests/e2e/harness.mjs';
import { open, shootScreens, signIn } from './screenshot-kit.mjs';

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });
let count = 0;

async function openInvoice(app, id) {
  await open(app, 'invoices', `!!document.querySelector('[data-invoice-details="${id}"]')`);
  await app.execute(`document.querySelector('[data-invoice-details="${id}"]').click();`);
  await app.waitFor(`!!document.querySelector('.invoice-print-sheet')`, 30000);
}

const reportsReady = `document.querySelectorAll('.report-cards .status-card').length === 6`;

const SCREENS = [
  { name: 'reports', show: (app) => open(app, 'reports', reportsReady) },
  {
    name: 'reports-currencies',
    show: (app) => open(app, 'reports', reportsReady),
    // After the settling scroll to the top: down to the currency settings.
    async scroll(app) {
      await app.execute(`document.querySelector('[data-display-currency]').closest('section').scrollIntoView({ block: 'start' });`);
      await sleep(350);
    },
  },
  { name: 'invoices', show: (app) => open(app, 'invoices', `!!document.querySelector('[data-invoice-details]')`) },
  { name: 'invoice-sheet', show: (app) => openInvoice(app, 1043) },
  { name: 'expenses', show: (app) => open(app, 'expenses', `!!document.querySelector('[data-edit-expense]')`) },
  {
    name: 'expense-dialog',
    async show(app) {
      await open(app, 'expenses', `!!document.querySelector('[data-edit-expense]')`);
      await app.execute(`document.querySelector('.create-modal-trigger').click();`);
    },
  },
  { name: 'card-recharges', show: (app) => open(app, 'card-recharges', `!!document.querySelector('[data-edit-card-type]')`) },
  {
    name: 'recharge-dialog',
    async show(app) {
      await open(app, 'card-recharges', `!!document.querySelector('[data-edit-card-type]')`);
      await app.execute(`
        document.querySelector('.create-modal-trigger').click();
        const form = document.querySelector('form[data-recharge-form]');
        form.elements.payment_type.value = 'debt';
        form.elements.payment_type.dispatchEvent(new Event('change'));`);
    },
  },
];

function pdfs(app) {
  return readdirSync(app.printDir).filter((name) => name.endsWith('.pdf')).sort();
}

// Presses the print button and renders the PDF's first page as OUT/print-NAME.png.
async function printed(app, button, name) {
  const before = pdfs(app).length;
  await app.execute(`document.querySelector(${JSON.stringify(button)}).click();`);
  for (let tries = 0; tries < 300 && pdfs(app).length === before; tries += 1) await sleep(100);
  const pdf = pdfs(app).at(-1);
  if (pdfs(app).length === before) throw new Error(`no PDF for ${name}`);
  execFileSync('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', '-singlefile', join(app.printDir, pdf), join(out, `print-${name}`)]);
  count += 1;
}

const app = await startApp();
try {
  await signIn(app);
  count += await shootScreens(app, out, SCREENS);

  // The paper is the same in either theme; printed from the dark one, as a check of that.
  await openInvoice(app, 1043);
  await printed(app, '[data-invoice-print]', 'invoice');
  await open(app, 'reports', reportsReady);
  await printed(app, '[data-report-print]', 'report');
} finally {
  await app.close();
}
console.log(`${count} finance screenshots in ${out}`);
