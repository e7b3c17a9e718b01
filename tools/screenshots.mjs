// Screenshots of the real window for looking at the design: the sign-in screen, the overview,
// the command palette, a data table and its card view, in both themes, at several widths.
//
//   QUORVEL_BIN=build/quorvel-desktop node tools/screenshots.mjs OUT_DIR
//
// The program must be built for a running sample server (tools/screenshots.sh starts one).
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from '../tests/e2e/harness.mjs';

const WIDTHS = [1180, 1000, 900, 800, 760];
const HEIGHT = 780;
const THEMES = ['light', 'dark'];
const SAMPLE_EMAIL = 'owner@sample.shop';
const SAMPLE_PASSWORD = 'Sample#2026';
// Sections whose screens show a list table, tried in this order.
const TABLE_SECTIONS = ['sync', 'inventory', 'invoices', 'products', 'expenses', 'suppliers', 'purchases', 'users'];

const out = resolve(process.argv[2] ?? 'screenshots');
mkdirSync(out, { recursive: true });
const saved = [];

async function settle(app, bottom = false) {
  await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    (async () => {
      window.scrollTo(0, arguments[0] ? document.documentElement.scrollHeight : 0);
      await document.fonts.ready;
      await Promise.all([...document.images].map((img) =>
        img.complete ? null : new Promise((r) => { img.onload = img.onerror = r; })));
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    })();`, [bottom]);
  // Colour and width transitions last at most 0.2 s.
  await sleep(350);
}

async function setTheme(app, theme) {
  const dark = theme === 'dark';
  const button = await app.execute('return !!document.querySelector("[data-toggle-theme]");');
  const current = await app.execute('return document.documentElement.getAttribute("data-theme");');
  if (current === theme) return;
  if (button) {
    // The shell's own switch, as a user would.
    await app.execute('document.querySelector("[data-toggle-theme]").click();');
  } else {
    await app.execute(
      `localStorage.setItem('quorvel.theme', arguments[0]);
       document.documentElement.setAttribute('data-theme', arguments[0]);`,
      [dark ? 'dark' : 'light'],
    );
  }
  await app.waitFor(`document.documentElement.getAttribute('data-theme') === ${JSON.stringify(theme)}`);
}

async function shoot(app, name, theme, width, bottom = false) {
  // The window stands clear of the X pointer (the middle of the 1920 x 1200 screen), so that
  // no hover state shows.
  await app.setWindowRect({ x: 970, y: 0, width, height: HEIGHT });
  await app.waitFor(`window.innerWidth === ${width}`);
  await settle(app, bottom);
  const file = join(out, `${name}-${theme}-${width}.png`);
  await app.screenshot(file);
  saved.push(file);
}

async function eachView(app, name, prepare, { bottom = false } = {}) {
  for (const theme of THEMES) {
    await setTheme(app, theme);
    for (const width of WIDTHS) {
      if (prepare) await prepare();
      await shoot(app, name, theme, width, bottom);
    }
  }
}

async function signIn(app) {
  await app.execute(
    `const form = document.getElementById('activation-form');
     form.querySelector('#email').value = arguments[0];
     form.querySelector('#password').value = arguments[1];
     form.requestSubmit();`,
    [SAMPLE_EMAIL, SAMPLE_PASSWORD],
  );
  await app.waitFor('!!document.querySelector(".app-shell .welcome-card")', 30000);
  // The dashboard cards come with the second drawing.
  await app.waitFor('!!document.querySelector(".status-grid") || !!document.querySelector(".workspace-content > .notice")', 30000);
}

async function openTableScreen(app) {
  for (const id of TABLE_SECTIONS) {
    const has = await app.execute(`return !!document.querySelector('.nav-item[data-section="${id}"]');`);
    if (!has) continue;
    await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
    try {
      await app.waitFor('!!document.querySelector(".datatable-toolbar") && !document.querySelector(".loading-inline")', 6000);
      return id;
    } catch {
      // that screen is not built yet, or shows no table
    }
  }
  return null;
}

// Until a list screen exists: the markup the data-table enhancer leaves behind, in the real shell.
async function injectSampleTable(app) {
  await app.execute(`
    const rows = [
      ['INV-1042', 'سارة أحمد', '12 ديسمبر 2025', '1٬250٫00', '<span class="sale-badge synced">تمت المزامنة</span>'],
      ['INV-1043', 'محمد علي', '13 ديسمبر 2025', '480٫00', '<span class="sale-badge">بانتظار الاتصال</span>'],
      ['INV-1044', 'ليلى حسن', '13 ديسمبر 2025', '2٬100٫50', '<span class="sale-badge conflict">يحتاج مراجعة</span> <button type="button" class="text-button">حذف محلياً</button>'],
      ['INV-1045', 'خالد يوسف', '14 ديسمبر 2025', '95٫00', '<span class="sale-badge synced">تمت المزامنة</span>'],
      ['INV-1046', 'مخفي', '—', '0', 'hidden row'],
    ];
    const heads = ['الرقم', 'العميل', 'التاريخ', 'الإجمالي', 'الحالة'];
    const body = rows.map((r, i) => '<tr' + (i === 4 ? ' hidden' : '') + '>' +
      r.map((c, j) => '<td data-label="' + heads[j] + '">' + c + '</td>').join('') + '</tr>').join('');
    const section = document.createElement('section');
    section.className = 'local-sales';
    section.innerHTML = '<div class="section-heading"><div><h2>فواتير محلية</h2><p>جدول تجريبي لعرض التصميم.</p></div></div>' +
      '<div class="datatable-toolbar"><label class="datatable-search"><span>بحث</span><input type="search" placeholder="ابحث في الجدول..."></label>' +
      '<label class="datatable-column-filter"><span>في العمود</span><select><option>كل الأعمدة</option></select></label>' +
      '<label class="datatable-page-size"><span>عدد الصفوف</span><select><option>10</option></select></label>' +
      '<button type="button" class="quiet-button datatable-view-toggle" aria-pressed="false">عرض بطاقات</button>' +
      '<div class="datatable-pagination"><button type="button" class="quiet-button" disabled>السابق</button><span data-page-status>1–4 من 4</span><button type="button" class="quiet-button" disabled>التالي</button></div></div>' +
      '<div class="table-responsive"><table class="local-sales-table"><thead><tr>' +
      heads.map((h, j) => '<th tabindex="0" aria-sort="' + (j === 3 ? 'descending' : 'none') + '">' + h + '</th>').join('') +
      '</tr></thead><tbody>' + body + '<tr><td colspan="5">صف من خلية واحدة يظهر كاملاً بلا عنوان.</td></tr></tbody></table></div>';
    document.querySelector('.workspace-content').replaceChildren(section);
    const toggle = section.querySelector('.datatable-view-toggle');
    toggle.addEventListener('click', () => {
      const on = section.querySelector('.table-responsive').classList.toggle('datatable-cards');
      toggle.setAttribute('aria-pressed', String(on));
      toggle.textContent = on ? 'عرض جدول' : 'عرض بطاقات';
    });`);
}

const app = await startApp();
try {
  await app.waitFor('!!document.querySelector(".activation-layout")', 30000);
  await eachView(app, 'signin');

  await signIn(app);
  await eachView(app, 'overview');
  await eachView(app, 'overview-end', null, { bottom: true });
  await eachView(app, 'palette', async () => {
    await app.execute('document.querySelector(".command-palette")?.close();');
    await app.execute('document.querySelector("[data-open-palette]").click();');
    await app.waitFor('!!document.querySelector("dialog.command-palette[open]")');
  });
  await app.execute('document.querySelector(".command-palette")?.close();');

  // The collapsed sidebar, through its own button.
  await app.execute('document.querySelector("[data-toggle-sidebar]").click();');
  await app.waitFor('document.querySelector(".app-shell").classList.contains("is-collapsed")');
  await eachView(app, 'collapsed');
  await app.execute('document.querySelector("[data-toggle-sidebar]").click();');

  let section = await openTableScreen(app);
  if (section === null) {
    console.error('no screen with a data table is built yet: using a sample table in the shell instead');
    await injectSampleTable(app);
    section = 'sample';
  }
  const cards = (on) => async () => {
    const now = await app.execute('return document.querySelector(".table-responsive").classList.contains("datatable-cards");');
    if (now !== on) await app.execute('document.querySelector(".datatable-view-toggle").click();');
  };
  await eachView(app, `table-${section}`, cards(false));
  await eachView(app, `cards-${section}`, cards(true));
} finally {
  await app.close();
}
console.log(`${saved.length} screenshots in ${out}`);
