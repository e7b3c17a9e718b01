// Layout faults a new user meets, measured in the real window: rows that break apart, panels
// that slide under the top bar, captions that are cut or wrap, scrambled English details,
// doubled spacing, and the sync cards' and buttons' look.
//
// Runs its own sample server on the program's built-in port (see sample.mjs).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from './harness.mjs';
import { SampleServer, signInOnPage } from './sample.mjs';

const server = new SampleServer();
let app = null;

const signIn = () => signInOnPage(app, { ready: '!!document.querySelector(".app-shell .quick-actions")', timeoutMs: 30000 });

before(async () => {
  await server.start();
  app = await startApp();
  await signIn();
});

after(async () => {
  await app?.close();
  await server.stop();
});

async function setWidth(width, height = 780) {
  await app.setWindowRect({ width, height });
  await app.waitFor(`window.innerWidth === ${width} && window.innerHeight === ${height}`);
}

async function open(section, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${section}"]').click();`);
  await app.waitFor(ready, 30000);
}

const posReady = `!!document.querySelector('.product-card') && !document.querySelector('[data-sync]').disabled`;

async function openPos() {
  await open('pos', `!!document.querySelector('[data-sale-form]') && !document.querySelector('[data-sync]').disabled`);
  if (!(await app.execute(`return !!document.querySelector('.product-card');`))) await open('pos', posReady);
}

// Page helpers, defined once per script: how many lines an element's text takes, and whether
// it is cut without an ellipsis.
const HELPERS = `
  const textLines = (element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const height = range.getBoundingClientRect().height;
    return height < 2 * parseFloat(getComputedStyle(element).fontSize) ? 1 : Math.round(height / parseFloat(getComputedStyle(element).lineHeight));
  };
  const cutWithoutEllipsis = (element) =>
    element.scrollWidth > element.clientWidth + 1 && getComputedStyle(element).textOverflow !== 'ellipsis';
`;

test('the restore dialog shows its check box beside its text, and its notices take the form gap', async () => {
  await setWidth(1180);
  // One sale waiting on this device, so the dialog warns about it with a second notice.
  await openPos();
  const queued = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const bridge = window.quorvelBridge;
    bridge.invoke('get_pos_products', {}).then((products) => {
      const product = products.find((p) => p.quantity > 0);
      return bridge.invoke('queue_pos_sale', { sale: {
        customer_name: 'سارة أحمد', customer_phone: '0791234567', sale_type: 'full_payment',
        debt_due_date: null, paid_amount: 0, invoiced_at: new Date().toISOString(), notes: '',
        items: [{ product_id: product.id, quantity: 1, unit_price: product.sale_price }] } });
    }).then((id) => done(typeof id), (error) => done(String(error)));`);
  assert.equal(queued, 'string');
  await open('backups', `!!document.querySelector('[data-restore-backup]') && !!document.querySelector('.notice-warning')`);
  await app.execute(`document.querySelector('[data-restore-backup]').click();`);
  await app.waitFor(`!!document.querySelector('dialog[open] [data-restore-form]')`);
  const seen = await app.execute(`
    const form = document.querySelector('dialog[open] [data-restore-form]');
    const box = form.elements.confirm;
    const label = box.closest('label');
    const text = document.createRange();
    text.selectNodeContents(label);
    text.setStartAfter(box);
    const b = box.getBoundingClientRect();
    const t = text.getBoundingClientRect();
    const notices = [...form.children].filter((e) => e.classList.contains('notice'));
    const [first, second] = notices.map((e) => e.getBoundingClientRect());
    return {
      display: getComputedStyle(label).display,
      sameLine: t.top < b.bottom && b.top < t.bottom,
      textBesideBox: t.right <= b.left + 1,
      labelHeight: Math.round(label.getBoundingClientRect().height) < 2 * parseFloat(getComputedStyle(label).fontSize) * 1.65,
      notices: notices.length,
      noticeGap: Math.round(second.top - first.bottom),
      formGap: parseFloat(getComputedStyle(form).rowGap),
    };`);
  assert.deepEqual(seen, {
    display: 'flex',
    sameLine: true,
    textBesideBox: true,
    labelHeight: true,
    notices: 2,
    noticeGap: 13,
    formGap: 13,
  });
  await app.execute(`document.querySelector('[data-close-restore]').click();`);
  await app.waitFor(`!document.querySelector('dialog[open]')`);
});

test('notices stacked in the content grid are the grid gap apart', async () => {
  const seen = await app.execute(`
    const content = document.querySelector('.workspace-content');
    const make = () => {
      const notice = document.createElement('div');
      notice.className = 'notice notice-info';
      notice.textContent = 'تنبيه';
      return notice;
    };
    const first = make();
    const second = make();
    content.prepend(first, second);
    const gap = Math.round(second.getBoundingClientRect().top - first.getBoundingClientRect().bottom);
    const next = Math.round(second.nextElementSibling.getBoundingClientRect().top - second.getBoundingClientRect().bottom);
    first.remove();
    second.remove();
    return { gap, next, grid: parseFloat(getComputedStyle(content).rowGap) };`);
  assert.deepEqual(seen, { gap: 18, next: 18, grid: 18 });
});

test('the checkout panel of the point of sale sticks below the top bar', async () => {
  await setWidth(1180, 700);
  await openPos();
  const measure = () => app.executeAsync(`
    const done = arguments[arguments.length - 1];
    // Scrolled past the top of the two columns, while the catalog still runs on below.
    const layout = document.querySelector('.pos-layout');
    window.scrollTo(0, layout.getBoundingClientRect().top + window.scrollY - 60);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const bar = document.querySelector('.topbar').getBoundingClientRect();
      const panel = document.querySelector('.pos-layout > .pos-checkout');
      const heading = panel.querySelector('h2').getBoundingClientRect();
      const result = {
        scrolled: layout.getBoundingClientRect().top < bar.bottom && layout.getBoundingClientRect().bottom > panel.getBoundingClientRect().bottom + 18,
        sticky: getComputedStyle(panel).position,
        belowBar: Math.round(panel.getBoundingClientRect().top - bar.bottom),
        headingShown: heading.top >= bar.bottom,
      };
      window.scrollTo(0, 0);
      done(result);
    }));`);
  // The screen may still be drawn again once its background sync has answered.
  let seen = await measure();
  for (let tries = 0; tries < 10 && !seen.scrolled; tries += 1) {
    await sleep(300);
    seen = await measure();
  }
  assert.deepEqual(seen, { scrolled: true, sticky: 'sticky', belowBar: 18, headingShown: true });
});

test('quick actions wrap their captions instead of cutting them, at 1180 and 1000 px', async () => {
  await open('overview', `!!document.querySelector('.quick-actions')`);
  for (const width of [1180, 1000]) {
    await setWidth(width);
    const seen = await app.execute(`${HELPERS}
      const captions = [...document.querySelectorAll('.quick-action strong, .quick-action small')];
      return {
        columns: getComputedStyle(document.querySelector('.quick-actions')).gridTemplateColumns.split(' ').length,
        cut: captions.filter((c) => cutWithoutEllipsis(c) || getComputedStyle(c).textOverflow === 'ellipsis').map((c) => c.textContent),
        outside: captions.filter((c) => {
          const r = c.getBoundingClientRect();
          const button = c.closest('.quick-action').getBoundingClientRect();
          return r.left < button.left || r.right > button.right || r.bottom > button.bottom;
        }).map((c) => c.textContent),
        wrapped: captions.some((c) => textLines(c) > 1),
      };`);
    assert.deepEqual({ ...seen, wrapped: undefined }, { columns: 4, cut: [], outside: [], wrapped: undefined }, `at ${width} px`);
    if (width === 1000) assert.equal(seen.wrapped, true, 'at 1000 px the captions take a second line');
  }
});

test('between 760 and 820 px titles, the date and button captions stay on one line', async () => {
  const screens = [
    ['pos', openPos],
    ['sync', () => open('sync', `!!document.querySelector('.sync-summary-card')`)],
  ];
  for (const width of [760, 800, 820]) {
    await setWidth(width);
    for (const [name, show] of screens) {
      await show();
      const seen = await app.execute(`${HELPERS}
        const broken = (s) => [...document.querySelectorAll(s)].filter((e) => e.getClientRects().length > 0)
          .filter((e) => textLines(e) !== 1 || cutWithoutEllipsis(e)).map((e) => e.textContent.trim());
        return {
          title: broken('.topbar-title h1'),
          date: broken('.topbar-date'),
          buttons: broken('.topbar button, .section-heading button, .pos-barcode-form button'),
        };`);
      assert.deepEqual(seen, { title: [], date: [], buttons: [] }, `${name} at ${width} px`);
    }
  }
  await setWidth(1180);
});

test('the sync cards have the card radius and lift on hover; collapse and palette buttons are bold', async () => {
  await setWidth(1180);
  await open('sync', `!!document.querySelector('.sync-summary-card')`);
  const before = await app.execute(`
    const card = getComputedStyle(document.querySelector('.sync-summary-card'));
    return { radius: card.borderTopLeftRadius, transform: card.transform, duration: card.transitionDuration,
      properties: card.transitionProperty };`);
  assert.equal(before.radius, '16px');
  assert.equal(before.transform, 'none');
  assert.match(before.properties, /transform/);
  assert.match(before.properties, /box-shadow/);
  assert.match(before.properties, /border-color/);
  assert.ok(before.duration.split(', ').every((d) => d === '0.18s'), before.duration);
  // The hover rule as the page's stylesheet holds it (the same values lift the status cards).
  const hovered = await app.execute(`
    const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]);
    const rule = rules.find((r) => r.selectorText?.split(',').map((t) => t.trim()).includes('.sync-summary-card:hover'));
    if (!rule) return null;
    const probe = document.createElement('div');
    document.body.append(probe);
    const resolved = (property, value) => {
      probe.style.setProperty(property, value);
      return getComputedStyle(probe).getPropertyValue(property);
    };
    const result = {
      transform: resolved('transform', rule.style.transform),
      border: resolved('border-top-color', rule.style.borderTopColor),
      shadow: resolved('box-shadow', rule.style.boxShadow),
    };
    probe.remove();
    return result;`);
  assert.deepEqual(hovered, {
    transform: 'matrix(1, 0, 0, 1, 0, -2)',
    border: 'rgb(215, 207, 245)',
    shadow: 'rgba(20, 33, 58, 0.05) 0px 10px 26px 0px',
  });

  const weights = await app.execute(`
    return ['.sidebar-collapse', '.palette-trigger'].map((s) => getComputedStyle(document.querySelector(s)).fontWeight);`);
  assert.deepEqual(weights, ['700', '700']);
});

// Last: the server goes away.
test('an English detail in an error notice is an isolated left-to-right run', async () => {
  await server.stop();
  try {
    await open('backups', `!!document.querySelector('.workspace-content > .notice-error')`);
    const seen = await app.execute(`
      const notice = document.querySelector('.workspace-content > .notice-error');
      const runs = [...notice.querySelectorAll('bdi')];
      const style = runs[0] && getComputedStyle(runs[0]);
      return {
        runs: runs.length,
        direction: style?.direction,
        bidi: style?.unicodeBidi,
        starts: runs[0]?.textContent.startsWith('Failed to connect to localhost port'),
        run: runs[0]?.textContent.endsWith("Couldn't connect to server"),
        text: notice.textContent.endsWith("Couldn't connect to server)"),
      };`);
    assert.deepEqual(seen, { runs: 1, direction: 'ltr', bidi: 'isolate', starts: true, run: true, text: true });
  } finally {
    await server.start();
  }
});
