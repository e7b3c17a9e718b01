// What the screenshot scripts share: waiting for a settled paint, the theme, opening a
// section and signing in with the sample account.
import { setTimeout as sleep } from 'node:timers/promises';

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
