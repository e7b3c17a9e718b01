// The page's figures at a real shop's size, in the real window (WebKitWebDriver, as the
// end-to-end tests drive it) against the sample server with 10,000 more products and expenses:
//   point of sale open   the click on its section until its cards are drawn and laid out
//   page timer gap       the longest gap between the beats of a 20 ms timer of the page in the
//                        8 s after the point of sale opened (its background sync's end and what
//                        it draws included), with the catalog as the server has it, and after a
//                        sale held on this device, whose sending lowers the stock
//   code to cart         the Enter of a code typed as real key presses until its cart row is
//   key press            one character typed in the code field, from the page's key event
//                        until the field is laid out with it (the bare field timed the same way)
//   list drawn           the click on the expenses section until its first page is
// each timed from the page's own event, up to the moment the main thread is free for the next
// input. Baselines in the same window: the list against the page's own draw of the same rows as
// one plain HTML table (the same answer read through the bridge); the timer gaps against the
// same timer on the overview; the others against the same click or key press on a bare button
// or field, the window's own cost per event.
//   node bench/bench_ui.mjs [ROUNDS]   (QUORVEL_BIN, QUORVEL_SAMPLE_SERVER, QUORVEL_SAMPLE_PORT, QUORVEL_TEST_CERTS)
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from '../tests/e2e/harness.mjs';
import { SampleServer, signInOnPage } from '../tests/e2e/sample.mjs';
import { alternate as alternateRuns, printFigure } from './window_figures.mjs';

const ROWS = 10000;
const rounds = Number(process.argv[2] ?? 15);
// Each run of a timer figure takes its 8 s on both sides.
const GAP_MS = 8000;
const gapRounds = Math.min(rounds, Number(process.env.QUORVEL_BENCH_GAP_RUNS ?? 5));

// In the page: from `started` until `condition` holds (checked on every change of the page),
// then the layout of what was drawn and a free main thread; the time lands in __benchResult.
const UNTIL = `
  window.__benchResult = null;
  window.__benchUntil = (started, condition) => {
    let finished = false;
    const check = () => {
      if (finished || !condition()) return;
      finished = true;
      observer.disconnect();
      void document.body.offsetHeight;
      setTimeout(() => { window.__benchResult = performance.now() - started; }, 0);
    };
    const observer = new MutationObserver(check);
    observer.observe(document.documentElement, { childList: true, subtree: true, characterData: true, attributes: true });
    setTimeout(check, 0);
  };`;

// The page's 20 ms timer, started when `ready` holds (checked on every change of the page) and
// its drawing is laid out, for GAP_MS; its longest gap between two beats lands in __benchResult.
const TIMER = `
  window.__benchResult = null;
  window.__benchTimer = (ready) => {
    const begin = () => {
      let last = performance.now();
      const end = last + ${GAP_MS};
      let longest = 0;
      const beat = setInterval(() => {
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
        if (now < end) return;
        clearInterval(beat);
        window.__benchResult = longest;
      }, 20);
    };
    let started = false;
    const check = () => {
      if (started || !ready()) return;
      started = true;
      observer.disconnect();
      void document.body.offsetHeight;
      requestAnimationFrame(() => setTimeout(begin, 0));
    };
    const observer = new MutationObserver(check);
    observer.observe(document.documentElement, { childList: true, subtree: true, characterData: true, attributes: true });
    setTimeout(check, 0);
  };`;

const alternate = (first, second, count = rounds) => alternateRuns(first, second, count);

async function main() {
  const server = new SampleServer(undefined, { args: ['--rows', String(ROWS)] });
  await server.start();
  const app = await startApp();
  // A time of 0 ms is a time: the wait is for a list that holds it.
  const result = async () => (await app.waitFor('window.__benchResult === null ? null : [window.__benchResult]', 120000))[0];
  // A click in the page, timed until `condition` holds.
  const clickTimed = async (selector, condition) => {
    await app.execute(`${UNTIL}
      const started = performance.now();
      document.querySelector(arguments[0]).click();
      window.__benchUntil(started, () => ${condition});`, [selector]);
    return result();
  };
  // Real key presses into a field; the one named `key` is timed until `condition` holds.
  const keyTimed = async (selector, keys, key, condition, args = []) => {
    await app.execute(`${UNTIL}
      const [selector, key, name] = arguments;
      const field = document.querySelector(selector);
      field.value = '';
      field.focus();
      const onKey = (event) => {
        if (event.key !== key) return;
        field.removeEventListener('keydown', onKey, true);
        window.__benchUntil(performance.now(), () => ${condition});
      };
      field.addEventListener('keydown', onKey, true);`, [selector, key, ...args]);
    await app.press(...keys);
    return result();
  };
  const openOverview = async () => {
    await app.execute(`document.querySelector('.nav-item[data-section="overview"]').click();`);
    await app.waitFor(`!!document.querySelector('.status-grid')`, 60000);
  };

  try {
    await signInOnPage(app);
    await app.execute(`
      for (const [tag, id] of [['button', 'bench-button'], ['input', 'bench-field']]) {
        const element = document.createElement(tag);
        element.id = id;
        document.body.append(element);
      }`);
    const bareClick = () => clickTimed('#bench-button', 'true');
    const bareKey = (key) => () => keyTimed('#bench-field', [key], key, 'true');

    // The first opening fills the local catalog from the server.
    await app.execute(`document.querySelector('.nav-item[data-section="pos"]').click();`);
    await app.waitFor(`document.querySelector('[data-pos-count]')?.textContent === '${ROWS + 12}' && !document.querySelector('[data-sync]').disabled`, 180000);

    const openPos = async () => {
      await openOverview();
      const ms = await clickTimed('.nav-item[data-section="pos"]', `!!document.querySelector('[data-product-list] .product-card')`);
      // The background sync of each opening ends before the next run.
      await app.waitFor(`!document.querySelector('[data-sync]').disabled`, 120000);
      return ms;
    };
    const [posOpen, posOpenBase] = await alternate(openPos, bareClick);
    printFigure(`point of sale open, ${ROWS} products`, posOpen, posOpenBase);

    // The timer from the point of sale's cards drawn (or the overview shown), for GAP_MS.
    const timerGap = async (pos) => {
      await openOverview();
      await app.execute(`${TIMER}
        if (arguments[0]) document.querySelector('.nav-item[data-section="pos"]').click();
        window.__benchTimer(() => (arguments[0] ? !!document.querySelector('[data-product-list] .product-card') : true));`, [pos]);
      await sleep(GAP_MS);
      const gap = await result();
      if (pos) await app.waitFor(`!document.querySelector('[data-sync]').disabled && document.querySelector('[data-pos-sync-notice]').textContent.startsWith('اكتملت')`, 120000);
      return gap;
    };
    const [gap, gapBase] = await alternate(() => timerGap(true), () => timerGap(false), gapRounds);
    printFigure(`point of sale timer gap, ${ROWS} products`, gap, gapBase, { worst: true });
    // A sale of one piece of a product on the first screenful, held on this device before each
    // opening: its sync lowers the stock, and the screen reads the catalog again.
    await app.execute(`document.querySelector('.nav-item[data-section="pos"]').click();`);
    await app.waitFor(`!!document.querySelector('[data-product-list] .product-card') && !document.querySelector('[data-sync]').disabled`, 120000);
    const stockOf = (id) => app.execute(`
      const card = document.querySelector('[data-add-product="' + arguments[0] + '"]')?.closest('.product-card');
      return card ? Number(/المتاح\\D*(\\d+)/.exec(card.querySelector('.product-meta').textContent)?.[1]) : null;`, [id]);
    const [id, stock] = await app.execute(`
      for (const button of document.querySelectorAll('[data-product-list] [data-add-product]')) {
        const quantity = Number(/المتاح\\D*(\\d+)/.exec(button.closest('.product-card').querySelector('.product-meta').textContent)?.[1]);
        if (quantity > arguments[0]) return [Number(button.dataset.addProduct), quantity];
      }
      return [null, 0];`, [gapRounds + 1]);
    if (id === null) throw new Error('no product on the first screenful has the stock for the sales');
    let held = 0;
    const holdSale = async () => {
      held += 1;
      const queued = await app.invoke('queue_pos_sale', { sale: {
        customer_name: 'زبون المقياس', customer_phone: '0790000000', sale_type: 'full_payment', debt_due_date: null,
        paid_amount: 0, invoiced_at: new Date().toISOString(), notes: '', items: [{ product_id: id, quantity: 1, unit_price: 10 }],
      } });
      if (!queued.ok) throw new Error(`queue_pos_sale: ${queued.error}`);
    };
    const gapAfterSale = async () => {
      await holdSale();
      const ms = await timerGap(true);
      // The screen shows the lowered stock: it read the catalog again.
      let shown;
      for (const end = Date.now() + 20000; Date.now() < end; await sleep(100)) {
        shown = await stockOf(id);
        if (shown === stock - held) return ms;
      }
      throw new Error(`the card shows ${shown} pieces, not ${stock - held}`);
    };
    const [gapSale, gapSaleBase] = await alternate(gapAfterSale, () => timerGap(false), gapRounds);
    printFigure(`point of sale timer gap, read again, ${ROWS}`, gapSale, gapSaleBase, { worst: true });

    // The code figures type into the point of sale, open and settled.
    await app.execute(`document.querySelector('.nav-item[data-section="pos"]').click();`);
    await app.waitFor(`!!document.querySelector('[data-pos-barcode]') && !document.querySelector('[data-sync]').disabled`, 120000);

    let sold = 0;
    const codeToCart = () => {
      sold += 1;
      return keyTimed('[data-pos-barcode]', [...`BK-${String(sold).padStart(6, '0')}`, 'Enter'], 'Enter',
        `[...document.querySelectorAll('.cart-row strong')].some((row) => row.textContent === name)`, [`منتج تجريبي ${sold}`]);
    };
    const [toCart, toCartBase] = await alternate(codeToCart, bareKey('Enter'));
    printFigure(`point of sale code to cart, ${ROWS} products`, toCart, toCartBase);
    // The same, typed as soon as the cards are drawn, while the background sync runs.
    const codeAtOpening = async () => {
      await openOverview();
      await app.execute(`document.querySelector('.nav-item[data-section="pos"]').click();`);
      await app.waitFor(`!!document.querySelector('[data-product-list] .product-card')`, 60000);
      const ms = await codeToCart();
      await app.waitFor(`!document.querySelector('[data-sync]').disabled`, 120000);
      return ms;
    };
    const [atOpening, atOpeningBase] = await alternate(codeAtOpening, bareKey('Enter'));
    printFigure(`point of sale code to cart at opening, ${ROWS}`, atOpening, atOpeningBase);

    // From the page's own key event to the field laid out with its new text: the driver's
    // delivery of the key, before and after, is no part of either side.
    const keyLaidOut = async (selector) => {
      await app.execute(`window.__benchResult = null;
        const field = document.querySelector(arguments[0]);
        field.value = '';
        field.focus();
        let started = null;
        const onKey = (event) => {
          if (event.key === '7') started = performance.now();
        };
        const onInput = () => {
          if (started === null) return;
          window.removeEventListener('keydown', onKey, true);
          window.removeEventListener('input', onInput);
          void field.offsetHeight;
          window.__benchResult = performance.now() - started;
        };
        window.addEventListener('keydown', onKey, true);
        window.addEventListener('input', onInput);`, [selector]);
      await app.press('7');
      return result();
    };
    const [press, pressBase] = await alternate(() => keyLaidOut('[data-pos-barcode]'), () => keyLaidOut('#bench-field'));
    printFigure(`point of sale key press, ${ROWS} products`, press, pressBase);

    // The expenses list against the same rows drawn as one plain table.
    const listDrawn = async () => {
      await openOverview();
      return clickTimed('.nav-item[data-section="expenses"]', `!!document.querySelector('.workspace-content tbody tr')`);
    };
    const plainDrawn = async () => {
      await openOverview();
      await app.execute(`${UNTIL}
        const started = performance.now();
        const escape = (text) => String(text ?? '').replace(/[&<>"']/g, (c) => '&#' + c.charCodeAt(0) + ';');
        window.quorvelBridge.invoke('api_request', { method: 'GET', path: '/api/v1/expenses?per_page=50', body: null }).then((answer) => {
          const rows = answer.data.map((row) => '<tr><td>' + escape(row.title) + '</td><td>' + escape(row.category) + '</td><td>'
            + escape(row.amount) + '</td><td>' + escape(row.expense_date) + '</td><td>' + escape(row.user_name) + '</td></tr>').join('');
          document.querySelector('.workspace-content').innerHTML = '<table><tbody>' + rows + '</tbody></table>';
        });
        window.__benchUntil(started, () => !!document.querySelector('.workspace-content tbody tr'));`);
      return result();
    };
    const [list, plain] = await alternate(listDrawn, plainDrawn);
    printFigure(`list drawn, ${ROWS} rows`, list, plain);
  } finally {
    await app.close();
    await server.stop();
  }
}

main().catch((error) => {
  console.error(`bench_ui: ${error?.stack ?? error}`);
  process.exit(1);
});
