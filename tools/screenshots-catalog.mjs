// Screenshots of the suppliers, purchases, catalog and products screens with the sample shop's
// rows and pictures, in both themes, at a wide and a narrow window; and their dialogs: the
// purchase form with two item rows, the purchase details and the product form in manual mode.
//
//   QUORVEL_BIN=build/quorvel-desktop node tools/screenshots-catalog.mjs OUT_DIR
//
// The program must be built for a running sample server (tools/screenshots.sh starts one).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';

import { startApp } from '../tests/e2e/harness.mjs';
import { WIDTHS, open, settle as settlePaint, shootScreens, signIn } from './screenshot-kit.mjs';

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });

// Every thumbnail loaded (or failed), then the kit's settled paint.
async function settle(app) {
  await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    Promise.all([...document.querySelectorAll('img.catalog-thumb')].map((image) =>
      image.complete ? null : new Promise((ok) => { image.addEventListener('load', ok); image.addEventListener('error', ok); })))
      .then(() => done(true));`);
  await settlePaint(app);
}

const listShown = `!!document.querySelector('.workspace-content tbody tr')`;

const SCREENS = [
  { name: 'suppliers', show: (app) => open(app, 'suppliers', listShown) },
  { name: 'purchases', show: (app) => open(app, 'purchases', listShown) },
  { name: 'catalog', show: (app) => open(app, 'catalog', `document.querySelectorAll('.workspace-content .local-sales-table').length === 2`) },
  { name: 'products', show: (app) => open(app, 'products', listShown) },
];

const DIALOGS = [
  {
    name: 'purchase-form',
    async show(app) {
      await open(app, 'purchases', `!!document.querySelector('[data-purchase-form] .purchase-item-row')`);
      await app.execute(`
        const form = document.querySelector('[data-purchase-form]');
        form.querySelector('[data-add-purchase-item]').click();
        form.elements.supplier_id.value = '1';
        const rows = form.querySelectorAll('.purchase-item-row');
        const fill = (row, values) => { for (const [name, value] of Object.entries(values)) row.querySelector('[name="' + name + '"]').value = value; };
        fill(rows[0], { product_id: '101', quantity: '3', purchase_price: '1650', sale_price: '1899' });
        fill(rows[1], { product_id: '301', quantity: '10', purchase_price: '18', sale_price: '35' });
        form.elements.paid_amount.value = '3000';
        document.querySelector('.create-modal-trigger').click();`);
    },
  },
  {
    name: 'purchase-details',
    async show(app) {
      await open(app, 'purchases', listShown);
      await app.execute(`document.querySelector('[data-purchase-details="0"]').click();`);
      await app.waitFor(`!!document.querySelector('dialog.purchase-details')`);
    },
  },
  {
    name: 'product-form',
    async show(app) {
      await open(app, 'products', `!!document.querySelector('[data-product-form]')`);
      await app.execute(`
        const form = document.querySelector('[data-product-form]');
        form.elements.name.value = 'هاتف نوفا X6 256 جيجا';
        form.elements.subcategory_id.value = '11';
        const manual = form.querySelector('input[name="sku_mode"][value="manual"]');
        manual.checked = true;
        manual.dispatchEvent(new Event('change', { bubbles: true }));
        form.elements.sku.value = 'PH-NX6-256';
        document.querySelector('.create-modal-trigger').click();`);
    },
  },
];

const app = await startApp();
let count = 0;
try {
  await signIn(app);
  count += await shootScreens(app, out, SCREENS, { settled: settle });
  count += await shootScreens(app, out, DIALOGS, { prefix: 'dialog', widths: [WIDTHS[0]], settled: settle });
} finally {
  await app.close();
}
console.log(`${count} catalog screenshots in ${out}`);
