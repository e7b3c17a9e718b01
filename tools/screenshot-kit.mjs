// What the screenshot scripts share: waiting for a settled paint, the theme, the window's
// width, opening a section, signing in with the sample account and taking every screen in
// both themes at the wide and the narrow width.
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

// The default window and the narrowest one the layout is made for.
export const WIDTHS = [1180, 760];
export const THEMES = ['light', 'dark'];
const HEIGHT = 900;

export async function settle(app) {
  await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    (async () => {
      window.scrollTo(0, 0);
      await document.fonts.ready;
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    })();`);
  await sleep(350);
}

export async function setTheme(app, theme) {
  const current = await app.execute('return document.documentElement.getAttribute("data-theme");');
  if (current !== theme) await app.execute('document.querySelector("[data-toggle-theme]").click();');
  await app.waitFor(`document.documentElement.getAttribute('data-theme') === ${JSON.stringify(theme)}`);
}

export async function setWidth(app, width, height = HEIGHT) {
  await app.setWindowRect({ x: 970, y: 0, width, height });
  await app.waitFor(`window.innerWidth === ${width}`);
}

export async function open(app, section, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${section}"]').click();`);
  await app.waitFor(ready, 30000);
}

export async function signIn(app) {
  await app.waitFor('!!document.querySelector("#activation-form")', 30000);
  await app.execute(
    `const form = document.getElementById('activation-form');
     form.elements.email.value = 'owner@sample.shop';
     form.elements.password.value = 'Sample#2026';
     form.requestSubmit();`,
  );
  await app.waitFor('!!document.querySelector(".app-shell .welcome-card")', 30000);
}

// The point of sale once its background sync has run; the first opening may still show the
// catalog from before that sync, so it opens again when it has no products.
export async function openPos(app) {
  const ready = `!!document.querySelector('[data-sale-form]') && !document.querySelector('[data-sync]').disabled`;
  await open(app, 'pos', ready);
  if (!(await app.execute(`return !!document.querySelector('.product-card');`))) await open(app, 'pos', ready);
}

// Each screen ({name, show(app), scroll?(app)}) in each theme at each width, saved as
// OUT/PREFIX-NAME-THEME-WIDTH.png; answers how many were taken.
export async function shootScreens(app, out, screens, { prefix = 'screen', widths = WIDTHS, settled = settle } = {}) {
  let count = 0;
  for (const screen of screens) {
    for (const theme of THEMES) {
      await setTheme(app, theme);
      for (const width of widths) {
        await setWidth(app, width);
        await screen.show(app);
        await settled(app);
        await screen.scroll?.(app);
        await app.screenshot(join(out, `${prefix}-${screen.name}-${theme}-${width}.png`));
        count += 1;
      }
    }
  }
  return count;
}
