// A shop's year on the device, in the real window (WebKitWebDriver) against the sample server:
// three windows side by side, one on a profile whose local file holds a year of sent rows (36,500
// sales and 3,000 changes, as "synced", a hundred sales a day), one on a profile with none and
// one on a first day's (100 sent sales), all signed in with the catalog synced. With none the
// screens draw their lists' empty lines where a first day draws its table of sales: the year is
// compared with both. Taken in turn, the order turning each round:
//   point of sale open   the click on its section until its cards and the device's sales are
//                        drawn and laid out
//   sync screen open     the click on its section until both lists are drawn and laid out
//   sale saved           the click on the save button until the saved notice of the new drawing
//                        is laid out (one piece of the product with the most stock in the cart)
// each timed in the page from its own click up to a free main thread, and for the two openings
// the longest page task meanwhile: the longest gap between the beats of a chain of zero-delay
// timers running from the click to the end.
//   node bench/bench_history.mjs [ROUNDS]   (QUORVEL_BIN, QUORVEL_SAMPLE_SERVER,
//   QUORVEL_SAMPLE_PORT, QUORVEL_TEST_CERTS)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startApp } from '../tests/e2e/harness.mjs';
import { SampleServer, signInOnPage } from '../tests/e2e/sample.mjs';
import { inTurn, printFigure } from './window_figures.mjs';

const rounds = Number(process.argv[2] ?? 15);
const SALES = 36500;
const CHANGES = 3000;
const DAY_S = 86400;

// Sent rows, a hundred sales a day over a year, newest a few minutes ago, written by SQLite itself
// into the file the program made at its first sign-in. The rows are the account's, as the
// program writes them.
function seedSent(file, { sales, changes }) {
  const account = '(SELECT account_key FROM signed_in_account)';
  // The program may still be closing its connections.
  const sql = `.timeout 10000
PRAGMA journal_mode = WAL;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${sales - 1}),
  rows AS (SELECT i, printf('%08x-5a1e-4000-8000-%012x', i, i) AS id,
             strftime('%Y-%m-%dT%H:%M:%S', 'now', '-' || ((i + 1) * ${DAY_S / 100}) || ' seconds') AS at FROM n)
INSERT INTO pos_sales (id, status, payload_json, error_message, created_at, account_key)
SELECT id, 'synced',
       '{"client_request_id":"' || id || '","customer_name":"زبون رقم ' || i || '","customer_phone":"079' || printf('%07d', i) ||
       '","debt_due_date":null,"invoiced_at":"' || at || '.000Z","items":[{"product_id":1,"quantity":1,"unit_price":85.5},' ||
       '{"product_id":2,"quantity":2,"unit_price":20}],"notes":"","paid_amount":0,"sale_type":"full_payment"}',
       NULL, at || '+00:00', ${account}
FROM rows;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${changes - 1})
INSERT INTO api_operations (id, method, path, body_json, status, error_message, created_at, account_key, error_status)
SELECT printf('%08x-c4a9-4000-8000-%012x', i, i), 'POST', '/api/v1/inventory/scan-increment',
       '{"barcode":"BK-' || printf('%06d', i) || '"}', 'synced', NULL,
       strftime('%Y-%m-%dT%H:%M:%S', 'now', '-' || ((i + 1) * ${Math.round((365 * DAY_S) / CHANGES)}) || ' seconds') || '+00:00',
       ${account}, NULL
FROM n WHERE ${changes} > 0;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SELECT (SELECT count(*) FROM pos_sales WHERE status = 'synced') || ' ' || (SELECT count(*) FROM api_operations WHERE status = 'synced');`;
  const run = spawnSync('sqlite3', ['-bail', file], { input: sql, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
  if (!run.stdout.trim().endsWith(`${sales} ${changes}`)) throw new Error(`the seeded rows: ${run.stdout.trim()}`);
  console.error(`bench_history: ${sales} sales and ${changes} changes seeded, ${(statSync(file).size / 2 ** 20).toFixed(1)} MiB`);
}

// The screens draw their lists in the frames after their first: a screen is open once none is left.
const allDrawn = `!document.querySelector('.workspace-content template[data-drawn-later]')`;
const openPosNow = `document.querySelector('.nav-item[data-section="pos"]').click();`;
const posSettled = `!!document.querySelector('[data-product-list] .product-card') && !document.querySelector('[data-sync]').disabled`;

const YEAR = { sales: SALES, changes: CHANGES };
// A first day: its hundred sales and its share of the year's changes, so that each screen draws the same
// lists as with the year.
const FIRST_DAY = { sales: 100, changes: Math.round(CHANGES / 365) };

// A profile of its own: the first start signs in, which makes the local file; the sent rows are
// written into it while no window runs; the second start resumes the session and syncs the
// catalog.
async function openProfile(dataHome, sent) {
  const env = { XDG_DATA_HOME: dataHome };
  const first = await startApp({ env });
  try {
    await signInOnPage(first);
  } finally {
    await first.close();
  }
  if (sent) seedSent(join(dataHome, 'com.quorvel.desktop', 'quorvel-desktop.sqlite'), sent);
  const app = await startApp({ env });
  // The keyring lives in the profile too: the session resumes.
  await app.waitFor(`!!document.querySelector('#activation-form') || document.querySelectorAll('.status-grid .status-card').length === 5`, 30000);
  if (await app.execute(`return !!document.querySelector('#activation-form');`)) await signInOnPage(app);
  await app.execute(openPosNow);
  await app.waitFor(`${posSettled} && Number(document.querySelector('[data-pos-count]')?.textContent) > 0`, 120000);
  return app;
}

// In the page: from the click on `selector` until `condition` holds (checked on every change of
// the page), its drawing laid out and the main thread free; [time, longest task] lands in
// __benchResult.
const timedClickScript = (condition) => `
  const [selector] = arguments;
  window.__benchResult = null;
  const done = () => (${condition});
  let finished = false;
  let last = performance.now();
  let longest = 0;
  const beat = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (!finished) setTimeout(beat, 0);
  };
  const check = () => {
    if (finished || !done()) return;
    observer.disconnect();
    void document.body.offsetHeight;
    setTimeout(() => {
      const now = performance.now();
      finished = true;
      window.__benchResult = [now - started, Math.max(longest, now - last)];
    }, 0);
  };
  const observer = new MutationObserver(check);
  observer.observe(document.documentElement, { childList: true, subtree: true, characterData: true, attributes: true });
  const started = performance.now();
  last = started;
  setTimeout(beat, 0);
  document.querySelector(selector).click();
  setTimeout(check, 0);`;

async function main() {
  const server = new SampleServer();
  await server.start();
  const homes = ['none', 'year', 'day'].map((name) => mkdtempSync(join(tmpdir(), `quorvel-bench-${name}-`)));
  const apps = [];
  try {
    apps.push(await openProfile(homes[0], null), await openProfile(homes[1], YEAR), await openProfile(homes[2], FIRST_DAY));
    const [none, year, day] = apps;

    const timedClick = async (app, selector, condition) => {
      await app.execute(timedClickScript(condition), [selector]);
      return (await app.waitFor('window.__benchResult', 120000));
    };
    const openOverview = async (app) => {
      await app.execute(`document.querySelector('.nav-item[data-section="overview"]').click();`);
      await app.waitFor(`!!document.querySelector('.status-grid')`, 60000);
    };
    // Each side's times and longest tasks: the year, none, a first day.
    const sides = async (measure) => {
      const figures = await inTurn([year, none, day].map((app) => () => measure(app)), rounds);
      return figures.map((runs) => [runs.map(([ms]) => ms), runs.map(([, task]) => task)]);
    };
    // The year against a first day, whose screens draw the same lists (the figures of the targets),
    // and against none, whose screens draw their empty lines (shown).
    const printSides = (name, [[program, tasks], [baseline, tasksBase], [firstDay, tasksDay]], { longest = true } = {}) => {
      printFigure(`${name}, a year of rows`, program, baseline);
      if (longest) printFigure(`${name}, year: longest page task`, tasks, tasksBase, { worst: true });
      printFigure(`${name}, year against a first day`, program, firstDay);
      if (longest) printFigure(`${name}, year/day longest task`, tasks, tasksDay, { worst: true });
    };

    const posOpen = async (app) => {
      await openOverview(app);
      const result = await timedClick(app, '.nav-item[data-section="pos"]',
        `${allDrawn} && !!document.querySelector('[data-product-list] .product-card') && !!document.querySelector('.local-sales :is(tbody tr, .empty-state)')`);
      // The background sync of each opening ends before the next run.
      await app.waitFor(`!document.querySelector('[data-sync]').disabled`, 120000);
      return result;
    };
    printSides('point of sale open', await sides(posOpen));

    const syncOpen = async (app) => {
      await openOverview(app);
      return timedClick(app, '.nav-item[data-section="sync"]',
        `${allDrawn} && !!document.querySelector('.workspace-content [data-sync-message]') && document.querySelectorAll('.local-sales :is(tbody tr, .empty-state)').length > 0`);
    };
    printSides('sync screen open', await sides(syncOpen));

    // Sales one after the other on the open point of sale, as a cashier makes them.
    await Promise.all(apps.map(async (app) => {
      await app.execute(openPosNow);
      await app.waitFor(posSettled, 120000);
    }));
    const saleSaved = async (app) => {
      const added = await app.execute(`
        let best = null;
        for (const button of document.querySelectorAll('[data-product-list] [data-add-product]')) {
          const quantity = Number(/المتاح\\D*(\\d+)/.exec(button.closest('.product-card').querySelector('.product-meta').textContent)?.[1]);
          if (!button.disabled && quantity > (best?.quantity ?? 0)) best = { button, quantity };
        }
        if (!best) return false;
        best.button.click();
        const form = document.querySelector('[data-sale-form]');
        form.elements.customer_name.value = 'زبون المقياس';
        form.elements.customer_phone.value = '0790000000';
        document.querySelector('.workspace-content').dataset.benchBefore = '';
        return true;`);
      if (!added) throw new Error('no product left in stock for the sales');
      const result = await timedClick(app, '[data-save-sale]', `(() => {
        const content = document.querySelector('.workspace-content');
        return !!content && !('benchBefore' in content.dataset) && !!content.querySelector(':scope > .notice')?.textContent.startsWith('حُفظت الفاتورة');
      })()`);
      await app.waitFor(posSettled, 60000);
      return result;
    };
    printSides('sale saved', await sides(saleSaved), { longest: false });
  } finally {
    for (const app of apps) await app.close();
    await server.stop();
    for (const home of homes) rmSync(home, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`bench_history: ${error?.stack ?? error}`);
  process.exit(1);
});
