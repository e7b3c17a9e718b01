// The stylesheet in the real window: computed styles of the facts that are easy to break.
//
// Runs its own sample server on the program's built-in port (see sample.mjs).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { pngPixels, startApp } from './harness.mjs';
import { SampleServer, signInOnPage } from './sample.mjs';

const server = new SampleServer();
let app = null;

before(async () => {
  await server.start();
  app = await startApp();
  await app.waitFor('!!document.querySelector(".activation-layout")', 30000);
});

after(async () => {
  await app?.close();
  await server.stop();
});

async function setWidth(width) {
  await app.setWindowRect({ width, height: 780 });
  await app.waitFor(`window.innerWidth === ${width}`);
}

const signIn = () => signInOnPage(app, { ready: '!!document.querySelector(".app-shell .quick-actions")', timeoutMs: 30000 });

const width = (selector) => `document.querySelector(${JSON.stringify(selector)})?.getBoundingClientRect().width`;

test('the body is set in Tajawal, whose four faces are declared and loaded, with synthesis off', async () => {
  const fonts = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    (async () => {
      await document.fonts.ready;
      const faces = [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === 'Tajawal');
      await Promise.all(faces.map((f) => f.load().catch(() => null)));
      const body = getComputedStyle(document.body);
      done({
        first: body.fontFamily.split(',')[0].trim().replace(/["']/g, ''),
        size: body.fontSize,
        weights: faces.map((f) => f.weight).sort(),
        loaded: faces.every((f) => f.status === 'loaded'),
        display: [...new Set(faces.map((f) => f.display))],
        drawn: document.fonts.check('15px Tajawal') && document.fonts.check('800 15px Tajawal'),
        synthesis: getComputedStyle(document.documentElement).fontSynthesis,
      });
    })();`);
  assert.deepEqual(fonts, {
    first: 'Tajawal',
    size: '15px',
    weights: ['400', '500 600', '700', '800 900'],
    loaded: true,
    display: ['swap'],
    drawn: true,
    synthesis: 'none',
  });
});

test('the mascot fills the brand marks at their sizes', async () => {
  assert.equal(await app.execute(`return ${width('.brand-panel .brand-mark')};`), 54);
  await signIn();
  await setWidth(1180);
  const sizes = await app.execute(`
    const box = (s) => { const r = document.querySelector(s).getBoundingClientRect(); return [r.width, r.height]; };
    const mark = document.querySelector('.sidebar .brand-mark');
    return { sidebar: box('.sidebar .brand-mark'), art: box('.welcome-art'), fit: getComputedStyle(mark).objectFit };`);
  assert.deepEqual(sizes, { sidebar: [44, 44], art: [136, 136], fit: 'contain' });
});

test('the tokens: --navy, and the dark theme changes --canvas', async () => {
  const read = () => app.execute(`
    const root = getComputedStyle(document.documentElement);
    return {
      theme: document.documentElement.getAttribute('data-theme'),
      navy: root.getPropertyValue('--navy').trim(),
      canvas: root.getPropertyValue('--canvas').trim(),
      page: getComputedStyle(document.body).backgroundColor,
      scheme: root.colorScheme,
    };`);
  if ((await read()).theme === 'dark') await app.execute('document.querySelector("[data-toggle-theme]").click();');
  assert.deepEqual(await read(), {
    theme: 'light', navy: '#101b32', canvas: '#f5f7fc', page: 'rgb(245, 247, 252)', scheme: 'light',
  });
  // The shell's own theme switch.
  await app.execute('document.querySelector("[data-toggle-theme]").click();');
  assert.deepEqual(await read(), {
    theme: 'dark', navy: '#101b32', canvas: '#0d1527', page: 'rgb(13, 21, 39)', scheme: 'dark',
  });
  await app.execute('document.querySelector("[data-toggle-theme]").click();');
});

test('the sidebar is 256px wide, and 78px once collapsed', async () => {
  await setWidth(1180);
  const shell = '.app-shell';
  if (await app.execute(`return document.querySelector('${shell}').classList.contains('is-collapsed');`)) {
    await app.execute('document.querySelector("[data-toggle-sidebar]").click();');
  }
  await app.waitFor(`${width('.sidebar')} === 256`, 20000);
  await app.execute('document.querySelector("[data-toggle-sidebar]").click();');
  // The width animates over 0.2 s; it must end at 78.
  await app.waitFor(`${width('.sidebar')} === 78`, 20000);
  const collapsed = await app.execute(`
    const shown = (s) => [...document.querySelectorAll(s)].some((e) => e.getClientRects().length > 0);
    return { labels: shown('.nav-item-label'), captions: shown('.nav-group-label'), name: shown('.sidebar .brand-name') };`);
  assert.deepEqual(collapsed, { labels: false, captions: false, name: false });
  await app.execute('document.querySelector("[data-toggle-sidebar]").click();');
  await app.waitFor(`${width('.sidebar')} === 256`, 20000);
});

test('narrower windows drop parts of the shell in steps', async () => {
  const cases = [
    { width: 1180, trigger: true, collapse: true, footer: true, quickColumns: 4 },
    { width: 1000, trigger: false, collapse: true, footer: true, quickColumns: 4 },
    { width: 900, trigger: false, collapse: true, footer: true, quickColumns: 2 },
    { width: 800, trigger: false, collapse: false, footer: false, quickColumns: 2 },
  ];
  for (const expected of cases) {
    await setWidth(expected.width);
    const seen = await app.execute(`
      const shown = (s) => { const e = document.querySelector(s); return !!e && e.getClientRects().length > 0; };
      return {
        width: window.innerWidth,
        trigger: shown('.palette-trigger kbd') && shown('.palette-trigger span'),
        collapse: shown('.sidebar-collapse'),
        footer: shown('.sidebar-footer'),
        quickColumns: getComputedStyle(document.querySelector('.quick-actions')).gridTemplateColumns.split(' ').length,
      };`);
    assert.deepEqual(seen, expected);
  }
  await setWidth(1180);
});

test('a hidden table row stays hidden in the card view, which shows captions beside values', async () => {
  const cards = await app.execute(`
    const section = document.createElement('section');
    section.innerHTML = '<div class="table-responsive datatable-cards"><table class="local-sales-table">' +
      '<thead><tr><th>الاسم</th><th>المبلغ</th></tr></thead><tbody>' +
      '<tr id="shown-row"><td data-label="الاسم">أ</td><td data-label="المبلغ">1</td></tr>' +
      '<tr id="hidden-row" hidden><td data-label="الاسم">ب</td><td data-label="المبلغ">2</td></tr>' +
      '<tr id="wide-row"><td colspan="2" data-label="الاسم">رسالة</td></tr></tbody></table></div>';
    document.querySelector('.workspace-content').prepend(section);
    const style = (s, pseudo) => getComputedStyle(section.querySelector(s), pseudo);
    const result = {
      hidden: style('#hidden-row').display,
      shown: style('#shown-row').display,
      heading: style('thead').display,
      caption: style('#shown-row td', '::before').content,
      wideCaption: style('#wide-row td', '::before').content,
    };
    section.querySelector('.table-responsive').classList.remove('datatable-cards');
    result.hiddenInTable = style('#hidden-row').display;
    section.remove();
    return result;`);
  assert.deepEqual(cards, {
    hidden: 'none',
    shown: 'grid',
    heading: 'none',
    caption: '"الاسم"',
    wideCaption: 'none',
    hiddenInTable: 'none',
  });
});

// The violet «شحن بطاقة جديدة» scrolled under the top bar's title, in both themes: the bar's
// strip below the title shows its own colour over the button, as it does over the bare page,
// whether or not the engine blurs what is beneath.
test('the top bar shows nothing of what scrolls under it, in both themes', async () => {
  await app.setWindowRect({ width: 1180, height: 640 });
  await app.waitFor('window.innerWidth === 1180');
  if (!(await app.execute('return !!document.querySelector(".app-shell");'))) await signIn();
  await app.execute(`document.querySelector('.nav-item[data-section="card-recharges"]').click();`);
  await app.waitFor(`!!document.querySelector('.workspace-content .create-modal-trigger')`, 30000);
  const seen = [];
  for (const theme of ['light', 'dark']) {
    if (await app.execute(`return document.documentElement.getAttribute('data-theme') !== ${JSON.stringify(theme)};`)) {
      await app.execute('document.querySelector("[data-toggle-theme]").click();');
    }
    // The button's middle on the strip between the title and the bar's rule.
    const spot = await app.execute(`window.scrollTo(0, 0);
      const button = document.querySelector('.workspace-content .create-modal-trigger').getBoundingClientRect();
      const bar = document.querySelector('.topbar').getBoundingClientRect();
      const title = document.querySelector('.topbar-title').getBoundingClientRect();
      const y = Math.round((title.bottom + bar.bottom) / 2);
      window.scrollTo(0, button.top + button.height / 2 - y);
      const now = document.querySelector('.workspace-content .create-modal-trigger').getBoundingClientRect();
      return { y, xs: [now.left + 6, now.left + now.width / 2, now.right - 6].map(Math.round), under: now.top < y && now.bottom > y,
        bar: getComputedStyle(document.querySelector('.topbar')).backgroundColor };`);
    assert.equal(spot.under, true, `${theme}: the button is not under the bar`);
    await app.executeAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
    const pixels = pngPixels(await app.screenshot());
    // rgb(r, g, b) or, for a mixed colour, color(srgb r g b) in fractions; no alpha: opaque.
    const numbers = spot.bar.match(/[\d.]+/g).map(Number);
    const [r, g, b] = numbers.slice(0, 3).map((value) => (spot.bar.startsWith('color(') ? Math.round(value * 255) : value));
    if (numbers.length !== 3) seen.push(`${theme}: the bar is ${spot.bar}`);
    const over = spot.xs.map((x) => pixels.at(x, spot.y));
    seen.push(...over.filter((pixel) => pixel.some((value, index) => Math.abs(value - [r, g, b][index]) > 2))
      .map((pixel) => `${theme}: rgb(${pixel.join(', ')}) under the bar, which is ${spot.bar}`));
  }
  await app.execute('document.querySelector("[data-toggle-theme]").click(); window.scrollTo(0, 0);');
  assert.deepEqual(seen, []);
});
