// The reports, invoices, expenses and card-recharge screens in the real window against the
// sample server: the sample rows, an expense added online, one kept while the server is out of
// reach and sent from the sync screen, a debt collection, and the printed invoice and report.
//
// As in screens.test.mjs, the sample server runs on a free port behind a TCP relay on the
// program's built-in port, so the test can cut the connection while the server keeps its shop.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { RelayedShop, sampleRequest } from './sample.mjs';

let server = null;

// The server stays up while the relay is closed; the program then finds nothing at its address.
const shop = new RelayedShop();
const openRelay = () => shop.relay.open();
const closeRelay = () => shop.relay.close();

let otherDevice;
const serverGet = async (path) => (await sampleRequest('GET', path, { port: server.port, token: otherDevice })).json;

let app;

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(ready, 20000);
}

const cellsOf = (tableIndex) => `[...document.querySelectorAll('.workspace-content .local-sales-table')[${tableIndex}].tBodies[0].rows].map((row) => [...row.cells].map((cell) => cell.textContent.trim()))`;
const topNotice = `document.querySelector('.workspace-content > .notice')?.textContent ?? ''`;
const badgeOffline = `document.querySelector('.connection-badge').classList.contains('offline')`;

async function addExpense(title, amount) {
  await app.execute(`
    const form = document.querySelector('form[data-expense-form]');
    form.elements.title.value = arguments[0];
    form.elements.amount.value = arguments[1];
    form.elements.category.value = 'نقل';
    form.requestSubmit();`, [title, amount]);
}

const prints = () => app.printedPdfs();
const nextPrint = (before) => app.nextPrint(before);

// The first page's size and, from its picture, the share of sidebar-navy pixels in a strip
// along the inline start (the right-hand side), where the sidebar would print.
function firstPage(pdf) {
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  const ppm = execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '30', pdf], { maxBuffer: 1 << 26 });
  const header = ppm.toString('latin1', 0, 40).split(/\s+/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const start = ppm.length - width * height * 3;
  let navy = 0;
  let counted = 0;
  for (let y = Math.floor(height * 0.15); y < height * 0.85; y += 1) {
    for (let x = Math.floor(width * 0.8); x < width * 0.9; x += 1) {
      const at = start + (y * width + x) * 3;
      if (ppm[at] < 60 && ppm[at + 1] < 70 && ppm[at + 2] < 110) navy += 1;
      counted += 1;
    }
  }
  const text = execFileSync('pdftotext', ['-f', '1', '-l', '1', pdf, '-'], { encoding: 'utf8' });
  return { width: Number(size[1]), height: Number(size[2]), navyShare: navy / counted, text };
}

function assertSheetOnA4(page) {
  assert.ok(Math.abs(page.width - 595.28) < 1 && Math.abs(page.height - 841.89) < 1, `A4, got ${page.width} x ${page.height}`);
  assert.ok(page.navyShare < 0.2, `no sidebar strip (navy share ${page.navyShare.toFixed(2)})`);
  assert.doesNotMatch(page.text, /Ctrl K/, 'no top bar');
}

before(async () => {
  ({ server, app, otherDevice } = await shop.open());
});

after(() => shop.close());

test('each screen lists the sample rows', async () => {
  await openSection('invoices', `!!document.querySelector('[data-invoice-details]')`);
  const invoices = await app.execute(`return ${cellsOf(0)};`);
  assert.deepEqual(invoices.map((row) => row[0]).slice(0, 3), ['INV-0147', 'INV-0146', 'INV-0145']);
  assert.equal(invoices.length, 8);

  await openSection('expenses', `!!document.querySelector('[data-edit-expense]')`);
  const expenses = await app.execute(`return ${cellsOf(0)};`);
  assert.equal(expenses.length, 7);
  assert.equal(expenses.at(-1)[0], 'إيجار المحل');

  await openSection('card-recharges', `!!document.querySelector('[data-edit-card-type]')`);
  const recharges = await app.execute(`return ${cellsOf(0)};`);
  // Newest first: cash, cancelled, cash, an open debt, a settled debt, cash.
  assert.deepEqual(recharges.map((row) => [row[6], row[7]]), [
    ['كاش', 'مكتملة'], ['كاش', 'ملغاة'], ['كاش', 'مكتملة'], ['دين غير مسدد', 'مكتملة'], ['دين مسدد', 'مكتملة'], ['كاش', 'مكتملة'],
  ]);
  const types = await app.execute(`return ${cellsOf(1)};`);
  assert.deepEqual(types.map((row) => row[2]), ['مفعّل', 'مفعّل', 'مفعّل', 'معطّل', 'معطّل']);

  await openSection('reports', `document.querySelectorAll('.report-cards .status-card').length === 6`);
  const currencies = await app.execute(`return ${cellsOf(0)};`);
  assert.deepEqual(currencies.map((row) => row[0]), [
    'الدولار الأمريكي (USD) · أساس', 'الليرة السورية الجديدة (SYP)', 'الليرة التركية (TRY)', 'اليورو (EUR)', 'الدرهم الإماراتي (AED)',
  ]);
  assert.deepEqual(currencies.map((row) => row[3]), ['مفعّلة', 'مفعّلة', 'مفعّلة', 'مفعّلة', 'معطّلة']);
  const dues = await app.execute(`return ${cellsOf(2)};`);
  assert.deepEqual(dues.map((row) => row[0]).sort(), ['INV-0142', 'INV-0143', 'INV-0146']);
});

test('an expense added online appears in the list and on the server', async () => {
  await openSection('expenses', `!!document.querySelector('[data-edit-expense]')`);
  await addExpense('شحن طرد أغطية', '12.5');
  await app.waitFor(`(${topNotice}) === 'تم تسجيل المصروف بنجاح.'`, 20000);
  const titles = await app.execute(`return ${cellsOf(0)}.map((row) => row[0]);`);
  assert.equal(titles[0], 'شحن طرد أغطية');
  const onServer = await serverGet('/api/v1/expenses?per_page=50');
  assert.equal(onServer.data.filter((row) => row.title === 'شحن طرد أغطية').length, 1);
});

test('with the server cut off the list comes from the cache; an expense waits in the queue and the sync sends it', async () => {
  await openSection('expenses', `!!document.querySelector('[data-edit-expense]')`);
  await closeRelay();
  try {
    await openSection('overview', `!!document.querySelector('.welcome-card')`);
    await openSection('expenses', `!!document.querySelector('[data-edit-expense]')`);
    assert.equal(await app.execute(`return ${badgeOffline};`), true);
    assert.equal((await app.execute(`return ${cellsOf(0)};`)).length, 8);

    await addExpense('صيانة الباب', '30');
    const shown = await app.waitFor(`document.querySelector('.workspace-content > .notice-info[role="status"]')?.textContent`, 30000);
    assert.match(shown, /^انقطع الاتصال؛ حُفظ التغيير محلياً بانتظار المزامنة\. المرجع: [0-9a-f-]{36}\. \(/);
    const queued = (await app.invoke('get_local_api_operations', {})).value;
    assert.deepEqual(queued.map((row) => [row.method, row.path, row.status]), [['POST', '/api/v1/expenses', 'pending']]);
  } finally {
    await openRelay();
  }

  await openSection('sync', `!!document.querySelector('.sync-summary')`);
  await app.execute(`document.querySelector('[data-sync]').click();`);
  const line = await app.waitFor(`document.querySelector('[data-sync-message]')?.textContent`, 30000);
  assert.match(line, /^اكتملت المزامنة: 1 عملية نظام/);
  await openSection('expenses', `!!document.querySelector('[data-edit-expense]')`);
  const titles = await app.execute(`return ${cellsOf(0)}.map((row) => row[0]);`);
  assert.equal(titles.filter((title) => title === 'صيانة الباب').length, 1);
  assert.equal(await app.execute(`return ${badgeOffline};`), false);
});

test('a debt invoice records a collection as the new total paid', async () => {
  await openSection('invoices', `!!document.querySelector('[data-invoice-details="1042"]')`);
  await app.execute(`document.querySelector('[data-invoice-details="1042"]').click();`);
  await app.waitFor(`!!document.querySelector('[data-invoice-collect]')`, 20000);
  await app.execute(`
    document.querySelector('[data-invoice-collect]').click();
    const form = document.querySelector('dialog.record-editor[open] form');
    form.elements.paid_amount.value = '120';
    form.requestSubmit();`);
  await app.waitFor(`(${topNotice}) === 'تم تسجيل التحصيل.'`, 20000);
  const invoice = await serverGet('/api/v1/invoices/1042');
  assert.deepEqual([invoice.paid_amount, invoice.due_amount], [120, 75]);
  assert.equal(await app.execute(`return !!document.querySelector('[data-invoice-collect]');`), true);
});

test('printing an invoice and then the report writes PDFs holding only their sheet, on A4', async () => {
  await openSection('invoices', `!!document.querySelector('[data-invoice-details="1043"]')`);
  await app.execute(`document.querySelector('[data-invoice-details="1043"]').click();`);
  await app.waitFor(`!!document.querySelector('.invoice-paper-installments')`, 20000);
  let before = prints();
  await app.execute(`document.querySelector('[data-invoice-pdf]').click();`);
  const invoicePdf = await nextPrint(before);
  const invoicePage = firstPage(invoicePdf);
  assertSheetOnA4(invoicePage);
  assert.match(invoicePage.text, /INV-0143/);
  assert.match(invoicePage.text, /0955 771 046/);
  assert.equal(await app.execute(`return document.querySelector('.invoice-print-guidance').hidden;`), false);

  await openSection('reports', `document.querySelectorAll('.report-cards .status-card').length === 6`);
  const period = await app.execute(`const form = document.querySelector('[data-report-period]'); return [form.elements.from.value, form.elements.to.value];`);
  before = prints();
  await app.execute(`document.querySelector('[data-report-print]').click();`);
  const reportPdf = await nextPrint(before);
  const reportPage = firstPage(reportPdf);
  assertSheetOnA4(reportPage);
  assert.match(reportPage.text, new RegExp(`${period[0]}[\\s\\S]*${period[1]}|${period[1]}[\\s\\S]*${period[0]}`));
  // Not the invoice printed before it.
  assert.doesNotMatch(reportPage.text, /0955 771 046/);
});
