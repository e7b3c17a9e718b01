// Printing in the real window against the sample server: a long invoice prints its items
// heading at the top of every page it continues on, the invoice and the report keep the A4
// margins (16 mm above and below, 14 mm at the sides), and a second press while a print runs
// is ignored, the window staying alive.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { RelayedShop, sampleRequest } from './sample.mjs';

const shop = new RelayedShop();
let app;
let invoiceId;

const MM = 72 / 25.4;
const A4 = { width: 595.28, height: 841.89 };
const ITEMS_HEADING = ['#', 'المنتج', 'الكمية', 'سعر الوحدة', 'الإجمالي'];

const prints = () => app.printedPdfs();
const nextPrint = (before) => app.nextPrint(before);

// Each page's words with their boxes in points, top to bottom, as pdftotext -bbox gives them.
function pagesOf(pdf) {
  const xhtml = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8', maxBuffer: 1 << 26 });
  return xhtml.split('<page ').slice(1).map((page) => {
    const [width, height] = [/width="([\d.]+)"/.exec(page)[1], /height="([\d.]+)"/.exec(page)[1]].map(Number);
    const words = [...page.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
      .map((m) => ({ xMin: Number(m[1]), yMin: Number(m[2]), xMax: Number(m[3]), yMax: Number(m[4]), text: m[5] }));
    return { width, height, words };
  });
}

// pdftotext writes Arabic words in presentation forms and visual order.
const logical = (word) => (/[\u0600-\u06ff\ufb50-\ufeff]/.test(word) ? [...word].reverse().join('').normalize('NFKC') : word);

// The words of a page's first line (those within a few points of its top word).
function firstLine(page) {
  const top = Math.min(...page.words.map((word) => word.yMin));
  return page.words.filter((word) => word.yMin < top + 4).map((word) => logical(word.text));
}

// The widest dark horizontal rule of a page (the sheet's header rule, the report's heading
// cells), from its picture at 100 dpi: its left and right ends in mm from the paper's left.
function ruleEnds(pdf, pageNumber) {
  const ppm = execFileSync('pdftoppm', ['-f', String(pageNumber), '-l', String(pageNumber), '-r', '100', pdf], { maxBuffer: 1 << 27 });
  const [, width, height] = ppm.toString('latin1', 0, 40).split(/\s+/).map(Number);
  const start = ppm.length - width * height * 3;
  let best = { count: 0 };
  for (let y = 0; y < height; y += 1) {
    let count = 0;
    let first = -1;
    let last = -1;
    for (let x = 0; x < width; x += 1) {
      const at = start + (y * width + x) * 3;
      if (ppm[at] < 130 && ppm[at + 1] < 110 && ppm[at + 2] < 240 && ppm[at] + ppm[at + 1] < 200) {
        count += 1;
        if (first < 0) first = x;
        last = x;
      }
    }
    if (count > best.count) best = { count, first, last };
  }
  const mm = (px) => (px / 100) * 25.4;
  return { left: mm(best.first), right: mm(best.last + 1), paper: mm(width) };
}

// The top of a page's first drawn thing (text, rule or a heading's band), in mm from the
// paper's top, from its picture at 100 dpi.
function inkTop(pdf, pageNumber) {
  const ppm = execFileSync('pdftoppm', ['-f', String(pageNumber), '-l', String(pageNumber), '-r', '100', pdf], { maxBuffer: 1 << 27 });
  const [, width, height] = ppm.toString('latin1', 0, 40).split(/\s+/).map(Number);
  const start = ppm.length - width * height * 3;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width * 3; x += 1) {
      if (ppm[start + y * width * 3 + x] < 250) return (y / 100) * 25.4;
    }
  }
  return null;
}

// Every page keeps its text inside the content box (A4 less 16 mm above and below and 14 mm
// at the sides) and starts what it draws at the top margin (a heading's band, not the text
// inside it); the first page's full-width rule and its first line end at the side margins.
// All within 1 mm.
function assertMargins(pdf, pages, what) {
  const near = (value, mm) => Math.abs(value - mm * MM) <= MM;
  const mmOf = (points) => `${(points / MM).toFixed(1)} mm`;
  for (const [index, page] of pages.entries()) {
    const where = `${what}, page ${index + 1}`;
    assert.ok(Math.abs(page.width - A4.width) < 1 && Math.abs(page.height - A4.height) < 1, `${where}: A4`);
    const top = Math.min(...page.words.map((word) => word.yMin));
    const bottom = Math.max(...page.words.map((word) => word.yMax));
    const right = Math.max(...page.words.map((word) => word.xMax));
    const left = Math.min(...page.words.map((word) => word.xMin));
    const drawn = inkTop(pdf, index + 1);
    assert.ok(Math.abs(drawn - 16) <= 1, `${where}: the page starts ${drawn.toFixed(1)} mm from the top`);
    assert.ok(top >= drawn * MM - 0.5, `${where}: text starts ${mmOf(top)} from the top, above what is drawn`);
    assert.ok(page.height - bottom >= 15 * MM, `${where}: text ends ${mmOf(page.height - bottom)} from the bottom`);
    assert.ok(page.width - right >= 13 * MM && left >= 13 * MM, `${where}: text ${mmOf(left)} and ${mmOf(page.width - right)} from the sides`);
    if (index === 0) assert.ok(near(page.width - right, 14), `${where}: the first line ends ${mmOf(page.width - right)} from the right`);
  }
  const rule = ruleEnds(pdf, 1);
  assert.ok(Math.abs(rule.left - 14) <= 1 && Math.abs(rule.paper - rule.right - 14) <= 1,
    `${what}: the page-wide rule runs from ${rule.left.toFixed(1)} mm to ${(rule.paper - rule.right).toFixed(1)} mm from the right`);
}

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(ready, 20000);
}

async function openLongInvoice() {
  await openSection('invoices', `!!document.querySelector('[data-invoice-details="${invoiceId}"]')`);
  await app.execute(`document.querySelector('[data-invoice-details="${invoiceId}"]').click();`);
  await app.waitFor(`document.querySelectorAll('.invoice-paper-table tbody tr').length === 60`, 20000);
}

before(async () => {
  await shop.open();
  app = shop.app;
  // A sale of 60 lines, made by another device of the shop.
  const items = Array.from({ length: 60 }, (_, index) => ({ product_id: index % 2 ? 401 : 303, quantity: 1, unit_price: 10 + index }));
  const sale = await sampleRequest('POST', '/api/v1/pos/invoices', {
    port: shop.server.port,
    token: shop.otherDevice,
    body: { client_request_id: 'long-invoice', customer_name: 'عميل الطباعة', customer_phone: '0999 000 111', sale_type: 'full_payment', items },
  });
  assert.equal(sale.status, 201);
  invoiceId = sale.json.data.id + 5000;
});

after(() => shop.close());

test('a 60-line invoice prints its items heading at the top of every page it continues on, within the margins', async () => {
  await openLongInvoice();
  const before = prints();
  await app.execute(`document.querySelector('[data-invoice-pdf]').click();`);
  const pdf = await nextPrint(before);
  const pages = pagesOf(pdf);
  assert.ok(pages.length >= 2, `${pages.length} pages`);
  const rowNumbers = [];
  for (const [index, page] of pages.entries()) {
    const numbers = page.words.filter((word) => /^\d+$/.test(word.text) && word.xMax > page.width - 24 * MM).map((word) => Number(word.text));
    rowNumbers.push(...numbers);
    if (index > 0 && numbers.length > 0) {
      const line = firstLine(page);
      for (const word of ITEMS_HEADING.join(' ').split(' ')) assert.ok(line.includes(word), `page ${index + 1} starts with the heading, got "${line.join(' ')}"`);
    }
  }
  // Every row printed once, in order: none split, none lost.
  assert.deepEqual(rowNumbers, Array.from({ length: 60 }, (_, index) => index + 1));
  assertMargins(pdf, pages, 'invoice');

  for (const [index, page] of pages.entries()) {
    const where = `page ${index + 1}`;
    const numbers = page.words.filter((word) => /^\d+$/.test(word.text) && word.xMax > page.width - 24 * MM);
    // A continued page: its heading's text sits inside the band, padded from the band's top.
    if (index > 0 && numbers.length > 0) {
      const padding = Math.min(...page.words.map((word) => word.yMin)) / MM - inkTop(pdf, index + 1);
      assert.ok(padding >= 1.5, `${where}: the heading's text ${padding.toFixed(1)} mm below its band's top`);
    }
    // A page the rows go on from is filled to within one row of the bottom margin.
    if (index < pages.length - 1 && numbers.length > 1) {
      const tops = numbers.map((word) => word.yMin);
      const pitch = Math.min(...tops.slice(1).map((top, at) => top - tops[at]));
      // The last row's bottom edge: its number's box and half the row's room around it.
      const last = numbers.at(-1);
      const rowBottom = last.yMax + (pitch - (last.yMax - last.yMin)) / 2;
      const room = page.height - 16 * MM - rowBottom;
      assert.ok(room < pitch, `${where}: ${(room / MM).toFixed(1)} mm left below the last row, a row is ${(pitch / MM).toFixed(1)} mm`);
    }
  }
});

test('after printing the report the focus is back on its button, and Tab goes on from there', async () => {
  await openSection('reports', `document.querySelectorAll('.report-cards .status-card').length === 6`);
  await app.execute(`document.querySelector('[data-report-print]').focus();`);
  const before = prints();
  await app.press('Enter');
  await nextPrint(before);
  await app.waitFor(`!document.querySelector('[data-report-print]').disabled && document.activeElement === document.querySelector('[data-report-print]')`, 30000);
  await app.press('Tab');
  const after = await app.execute(`const button = document.querySelector('[data-report-print]');
    return !!(button.compareDocumentPosition(document.activeElement) & Node.DOCUMENT_POSITION_FOLLOWING);`);
  assert.equal(after, true, 'the next Tab goes to a control after the print button');
});

test('the printed report keeps the margins', async () => {
  await openSection('reports', `document.querySelectorAll('.report-cards .status-card').length === 6`);
  const before = prints();
  await app.execute(`document.querySelector('[data-report-print]').click();`);
  const pdf = await nextPrint(before);
  assertMargins(pdf, pagesOf(pdf), 'report');
});

test('a second press while a print runs prints nothing more and the window stays alive', async () => {
  for (const [open, button] of [
    [openLongInvoice, '[data-invoice-print]'],
    [openLongInvoice, '[data-invoice-pdf]'],
    [() => openSection('reports', `document.querySelectorAll('.report-cards .status-card').length === 6`), '[data-report-print]'],
  ]) {
    await open();
    const before = prints();
    // A second press at once, and a third 150 ms later: on a fast machine the first print may
    // have ended by then, and that press is a new print of its own.
    await app.execute(`const button = document.querySelector(arguments[0]);
      window.__busyAt150 = null;
      button.click();
      button.click();
      setTimeout(() => { window.__busyAt150 = button.disabled; button.click(); }, 150);`, [button]);
    await nextPrint(before);
    await app.waitFor(`window.__busyAt150 !== null`, 30000);
    // Long enough for another PDF to be written, were one asked for.
    await app.waitFor(`!document.querySelector(${JSON.stringify(button)}).disabled`, 30000);
    await sleep(1500);
    const busy = await app.execute('return window.__busyAt150;');
    assert.equal(prints().length, before.length + (busy ? 1 : 2), `${button}: one PDF per print, the later press ${busy ? 'during' : 'after'} it`);
    assert.equal(await app.execute('return document.readyState;'), 'complete');
  }
});

test('the host refuses a print asked for while one runs: one PDF, the first print whole', async () => {
  await openLongInvoice();
  const before = prints();
  const answers = await app.executeAsync(`const done = arguments[arguments.length - 1];
    Promise.all([window.print(), window.print()]).then(done, (error) => done(String(error)));`);
  assert.deepEqual(answers, [true, false]);
  const pages = pagesOf(await nextPrint(before));
  assert.ok(pages.length >= 2);
  await sleep(1500);
  assert.equal(prints().length, before.length + 1);
  assert.equal(await app.execute('return document.readyState;'), 'complete');
});

// Last: its sales push the long invoice off the first page of the invoice list.
test('a report of 73 owed amounts prints its column headings on every page, each row once, the footer last', async () => {
  // The owed amounts do not depend on the period.
  const dues = async () => (await sampleRequest('GET', '/api/v1/reports/insights?from=2000-01-01&to=2100-01-01', { port: shop.server.port, token: shop.otherDevice })).json.due_collections;
  // Debt sales of another device of the shop, up to 73 owed amounts.
  for (let index = (await dues()).length; index < 73; index += 1) {
    const sale = await sampleRequest('POST', '/api/v1/pos/invoices', {
      port: shop.server.port,
      token: shop.otherDevice,
      body: { client_request_id: `report-debt-${index}`, customer_name: `عميل ${index}`, customer_phone: '0999 000 222', sale_type: 'debt',
        items: [{ product_id: index % 2 ? 203 : 402, quantity: 1 }] },
    });
    assert.equal(sale.status, 201);
  }
  const numbers = (await dues()).map((due) => due.invoice_number);
  assert.equal(numbers.length, 73);
  await openSection('reports', `document.querySelectorAll('.report-cards .status-card').length === 6`);
  const before = prints();
  await app.execute(`document.querySelector('[data-report-print]').click();`);
  const pdf = await nextPrint(before);
  const pages = pagesOf(pdf);
  assert.ok(pages.length >= 4, `${pages.length} pages`);
  const heading = ['الفاتورة', 'العميل', 'الاستحقاق', 'المتبقي'];
  const printed = [];
  const footer = [];
  for (const [index, page] of pages.entries()) {
    const rows = page.words.filter((word) => numbers.includes(word.text));
    printed.push(...rows.map((word) => word.text));
    const footerWords = page.words.filter((word) => word.text === 'Desktop');
    footer.push(...footerWords.map(() => index + 1));
    if (rows.length === 0) continue;
    // The heading line of the owed amounts stands above the page's first row.
    const firstRow = Math.min(...rows.map((word) => word.yMin));
    const headingWords = page.words.filter((word) => word.yMax <= firstRow + 1 && heading.includes(logical(word.text)));
    assert.deepEqual([...new Set(headingWords.map((word) => logical(word.text)))].sort(), [...heading].sort(), `page ${index + 1} has the headings above its rows`);
    if (index > 0) {
      const line = firstLine(page);
      for (const word of heading) assert.ok(line.includes(word), `page ${index + 1} starts with the headings, got "${line.join(' ')}"`);
    }
    if (footerWords.length > 0) assert.ok(footerWords[0].yMin > Math.max(...rows.map((word) => word.yMax)), 'the footer below the last row');
  }
  // Every row once, in the server's order: none split, none lost.
  assert.deepEqual(printed, numbers);
  assert.deepEqual(footer, [pages.length], 'the footer once, on the last page');
  assertMargins(pdf, pages, 'long report');
});
