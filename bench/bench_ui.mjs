// The page's figures at a real shop's size, in the real window (WebKitWebDriver, as the
// end-to-end tests drive it) against the sample server with 10,000 more products and expenses:
//   point of sale open   the click on its section until its cards are drawn and laid out
//   code to cart         the Enter of a code typed as real key presses until its cart row is
//   key press            one character typed in the code field until it is laid out
//   list drawn           the click on the expenses section until its first page is
// each timed from the page's own event, up to the moment the main thread is free for the next
// input. Baselines in the same window: the list against the page's own draw of the same rows as
// one plain HTML table (the same answer read through the bridge); the others against the same
// click or key press on a bare button or field, the window's own cost per event.
//   node bench/bench_ui.mjs [ROUNDS]   (QUORVEL_BIN, QUORVEL_SAMPLE_SERVER, QUORVEL_SAMPLE_PORT, QUORVEL_TEST_CERTS)
import { startApp } from '../tests/e2e/harness.mjs';
import { SampleServer, signInOnPage } from '../tests/e2e/sample.mjs';

const ROWS = 10000;
const rounds = Number(process.argv[2] ?? 15);

const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function printFigure(measure, program, baseline) {
  const p = median(program);
  const b = median(baseline);
  const ratio = b > 0 ? p / b : 0;
  console.log(`${measure.padEnd(44)} program ${p.toFixed(3).padStart(10)} ms  baseline ${b.toFixed(3).padStart(10)} ms  ratio ${ratio.toFixed(2).padStart(5)}  n ${program.length}`);
}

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

async function alternate(first, second) {
  const program = [];
  const baseline = [];
  await first();
  await second();
  for (let round = 0; round < rounds; round += 1) {
    if (round % 2) {
      baseline.push(await second());
      program.push(await first());
    } else {
      program.push(await first());
      baseline.push(await second());
    }
  }
  return [program, baseline];
}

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

    let sold = 0;
    const codeToCart = () => {
      sold += 1;
      return keyTimed('[data-pos-barcode]', [...`BK-${String(sold).padStart(6, '0')}`, 'Enter'], 'Enter',
        `[...document.querySelectorAll('.cart-row strong')].some((row) => row.textContent === name)`, [`منتج تجريبي ${sold}`]);
    };
    const [toCart, toCartBase] = await alternate(codeToCart, bareKey('Enter'));
    printFigure(`point of sale code to cart, ${ROWS} products`, toCart, toCartBase);

    const keyPress = () => keyTimed('[data-pos-barcode]', ['7'], '7', 'true');
    const [press, pressBase] = await alternate(keyPress, bareKey('7'));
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
