// The keyboard stays with the work in the real window against the sample server: the repairs
// status list by arrows, the support thread as a scroll region, Escape giving the focus back to
// what opened a dialog, the first field of every create dialog, and where the focus lands after
// a save, a sale, a refresh and a ticket opening.
//
// Every step is a real key press through WebDriver; a script only puts the focus on the control
// a step starts from and reads where the focus is.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { SampleServer, signInOnPage } from './sample.mjs';

const server = new SampleServer();
let app;

before(async () => {
  await server.start();
  app = await startApp();
  await signInOnPage(app);
});

after(async () => {
  await app?.close();
  await server.stop();
});

const press = (...names) => app.press(...names);
const pressShiftTab = () => app.chord('Shift', 'Tab');
const type = (text) => app.typeIntoFocused(text);

const settled = `!!document.querySelector('.app-shell') && !document.querySelector('.loading-inline')`;
const openDialog = `document.querySelector('dialog[open]')`;

async function openSection(id, ready = 'true') {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(`document.querySelector('.nav-item.active')?.dataset.section === '${id}' && ${settled} && (${ready})`, 20000);
}

// Marks the drawing, so that a wait can tell the next one from it.
const markDrawing = () => app.execute(`document.querySelector('.workspace-content').setAttribute('data-previous-drawing', '');`);
const newDrawing = (ready = 'true') => app.waitFor(`!document.querySelector('.workspace-content[data-previous-drawing]') && ${settled} && (${ready})`, 20000);

// Whether the focused element matches the selector; its markup otherwise, to show in the failure.
const focusIs = (selector) => app.execute(`
  const e = document.activeElement;
  return e?.matches(arguments[0]) ? true : (e?.outerHTML.slice(0, 160) ?? null);`, [selector]);

const focusStart = (selector) => app.execute(`document.querySelector(arguments[0]).focus();`, [selector]);

const orderId = (index = 0) => app.execute(`return document.querySelectorAll('[data-repair-status]')[${index}].getAttribute('data-repair-status');`);
const orderStatus = (id) => app.execute(`return document.querySelector('[data-repair-status="${id}"]').closest('tr').cells[3].textContent;`);
const topNotice = `document.querySelector('.workspace-content > .notice')`;

test('repairs: the status list by arrows opens its note only for the status settled on, and every status is reachable', async () => {
  await openSection('repairs', `!!document.querySelector('[data-repair-status]')`);
  const id = await orderId();
  const select = `[data-repair-status="${id}"]`;
  await focusStart(select);

  // Down to «مكتمل», the fourth status: nothing opens on the way.
  for (let step = 1; step <= 4; step += 1) {
    await press('ArrowDown');
    assert.equal(await app.execute(`return !!${openDialog};`), false, `after ${step} arrow presses`);
  }
  assert.equal(await app.execute(`return document.querySelector('${select}').value;`), 'completed');
  await press('Enter');
  await app.waitFor(`${openDialog}?.querySelector('h2')?.textContent === 'تحديث طلب الصيانة'`);
  assert.equal(await focusIs('dialog[open] textarea[name="details"]'), true);
  assert.equal(await app.execute(`return document.querySelector('${select}').value;`), '');
  await type('جاهز');
  await press('Tab', 'Enter');
  await app.waitFor(`${topNotice} && ${settled}`, 20000);
  assert.equal(await orderStatus(id), 'مكتمل');
  assert.equal(await focusIs(select), true, 'the same list of the same order after the save');

  // To the last status and away with Tab: it opens; Escape sends nothing and comes back.
  for (let step = 1; step <= 6; step += 1) await press('ArrowDown');
  assert.equal(await app.execute(`return document.querySelector('${select}').value;`), 'cancelled');
  await press('Tab');
  await app.waitFor(`!!${openDialog}`);
  assert.equal(await focusIs('dialog[open] textarea[name="details"]'), true);
  await press('Escape');
  await app.waitFor(`!${openDialog}`);
  assert.equal(await focusIs(select), true);
  assert.equal(await app.execute(`return document.querySelector('${select}').value;`), '');
  assert.equal(await orderStatus(id), 'مكتمل');

  // Space settles too.
  await press('ArrowDown', ' ');
  await app.waitFor(`!!${openDialog}`);
  await press('Escape');
  await app.waitFor(`!${openDialog}`);
  assert.equal(await focusIs(select), true);
});

test('Escape from the repair detail, the repair editor and the purchase details gives the focus back to the button that opened them', async () => {
  await openSection('repairs', `!!document.querySelector('[data-repair-view]')`);
  const id = await orderId();
  for (const [opener, firstField] of [[`[data-repair-view="${id}"]`, null], [`[data-repair-edit="${id}"]`, '[name="customer_name"]']]) {
    await focusStart(opener);
    await press('Enter');
    await app.waitFor(`!!${openDialog}`, 20000);
    if (firstField) assert.equal(await focusIs(`dialog[open] ${firstField}`), true, opener);
    await press('Escape');
    await app.waitFor(`!${openDialog}`);
    assert.equal(await focusIs(opener), true, opener);
  }

  await openSection('purchases', `!!document.querySelector('.workspace-content table button')`);
  await app.execute(`[...document.querySelectorAll('.workspace-content table button')].find((b) => b.textContent.trim() === 'التفاصيل').setAttribute('data-test-opener', '');`);
  await focusStart('[data-test-opener]');
  await press('Enter');
  await app.waitFor(`${openDialog}?.classList.contains('purchase-details')`, 20000);
  await press('Escape');
  await app.waitFor(`!${openDialog}`);
  assert.equal(await focusIs('[data-test-opener]'), true);
});

test('every create dialog opens on its first field and Escape goes back to its button', async () => {
  const sections = await app.execute(`return [...document.querySelectorAll('.nav-item')].map((item) => item.dataset.section);`);
  let dialogs = 0;
  for (const id of sections) {
    await openSection(id);
    const triggers = await app.execute(`return document.querySelectorAll('.create-modal-trigger').length;`);
    for (let index = 0; index < triggers; index += 1) {
      await app.execute(`document.querySelectorAll('.create-modal-trigger')[${index}].focus();`);
      await press('Enter');
      await app.waitFor(`!!${openDialog}`);
      const where = await app.execute(`
        const dialog = document.querySelector('dialog[open]');
        const first = [...dialog.querySelectorAll('input:not([type="hidden"]), select, textarea')].find((field) => field.checkVisibility() && !field.disabled);
        return { first: document.activeElement === first, focused: document.activeElement.outerHTML.slice(0, 120) };`);
      assert.equal(where.first, true, `${id} ${index}: ${where.focused}`);
      await press('Escape');
      await app.waitFor(`!${openDialog}`);
      assert.equal(await app.execute(`return document.activeElement === document.querySelectorAll('.create-modal-trigger')[${index}];`), true, `${id} ${index}`);
      dialogs += 1;
    }
  }
  assert.ok(dialogs >= 13, String(dialogs));
});

test('after a create the focus is on the new notice, after a refresh on the same button, and a focused heading shows it', async () => {
  await openSection('repairs');
  await app.execute(`[...document.querySelectorAll('.create-modal-trigger')].find((b) => b.textContent === 'إضافة صنف صيانة').focus();`);
  await press('Enter');
  await app.waitFor(`!!${openDialog}`);
  await type('بطاريات');
  await markDrawing();
  await press('Enter');
  await newDrawing(topNotice);
  assert.equal(await focusIs('.workspace-content > .notice'), true);
  assert.equal(await app.execute(`return getComputedStyle(document.activeElement).outlineStyle;`), 'solid');

  await focusStart('[data-repairs-refresh]');
  await markDrawing();
  await press('Enter');
  await newDrawing();
  assert.equal(await focusIs('[data-repairs-refresh]'), true);

  // The invoice sheet and back: the back button, then the same invoice's details.
  await openSection('invoices', `!!document.querySelector('[data-invoice-details]')`);
  const invoice = await app.execute(`return document.querySelector('[data-invoice-details]').getAttribute('data-invoice-details');`);
  await focusStart(`[data-invoice-details="${invoice}"]`);
  await markDrawing();
  await press('Enter');
  await newDrawing(`!!document.querySelector('.invoice-print-sheet')`);
  assert.equal(await focusIs('[data-invoice-back]'), true);
  await markDrawing();
  await press('Enter');
  await newDrawing(`!!document.querySelector('[data-invoice-details]')`);
  assert.equal(await focusIs(`[data-invoice-details="${invoice}"]`), true);

  // Check-in (or check-out) disables its own button: the focus goes to the notice it drew.
  await openSection('attendance', `!!document.querySelector('[data-attendance-action]:not(:disabled)')`);
  await focusStart('[data-attendance-action]:not(:disabled)');
  await markDrawing();
  await press('Enter');
  await newDrawing(topNotice);
  assert.equal(await focusIs('.workspace-content > .notice'), true);

  // A new screen starts from its heading, with the focus ring.
  await focusStart('.nav-item[data-section="sync"]');
  await markDrawing();
  await press('Enter');
  await newDrawing();
  assert.equal(await focusIs('.topbar h1'), true);
  assert.equal(await app.execute(`return getComputedStyle(document.activeElement).outlineStyle;`), 'solid');
  // Its ring stays clear of the lines above and below it.
  const ring = await app.execute(`const title = document.activeElement;
    const style = getComputedStyle(title);
    const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
    const box = title.getBoundingClientRect();
    return { top: box.top - reach - title.previousElementSibling.getBoundingClientRect().bottom,
      bottom: title.nextElementSibling.getBoundingClientRect().top - (box.bottom + reach) };`);
  assert.ok(ring.top >= 0 && ring.bottom >= 0, `the ring reaches ${-ring.top} px into the line above, ${-ring.bottom} px into the date`);
});

test('users: «تعديل» takes the focus to the user form, «إلغاء التعديل» back to that «تعديل»', async () => {
  await openSection('users', `!!document.querySelector('[data-edit-user]')`);
  const user = await app.execute(`return [...document.querySelectorAll('[data-edit-user]')].at(-1).getAttribute('data-edit-user');`);
  await focusStart(`[data-edit-user="${user}"]`);
  await markDrawing();
  await press('Enter');
  await newDrawing(`!!document.querySelector('[data-cancel-user-edit]')`);
  assert.equal(await focusIs('form[data-user-form] [name="name"]'), true);
  await focusStart('[data-cancel-user-edit]');
  await markDrawing();
  await press('Enter');
  await newDrawing(`!document.querySelector('[data-cancel-user-edit]')`);
  assert.equal(await focusIs(`[data-edit-user="${user}"]`), true);
});

test('a sale gives the focus back to the code field', async () => {
  assert.equal((await app.invoke('sync_pos', {})).ok, true);
  await openSection('pos', `!!document.querySelector('[data-pos-barcode]')`);
  await focusStart('[data-pos-barcode]');
  await type('CH-25W-C');
  await press('Enter');
  await app.waitFor(`document.querySelectorAll('.cart-row').length === 1`);
  await focusStart('[data-sale-form] [name="customer_name"]');
  await type('سلمى');
  await press('Tab');
  await type('0933000000');
  await markDrawing();
  await press('Enter');
  await newDrawing(`${topNotice}?.textContent.startsWith('حُفظت الفاتورة')`);
  assert.equal(await focusIs('[data-pos-barcode]'), true);
});

test('support: a ticket opens on its reply box, the thread scrolls by keys, a reply keeps the box, «إلغاء» goes back to «طلب جديد»', async () => {
  const tickets = await app.invoke('api_request', { method: 'GET', path: '/api/v1/support/tickets', body: null });
  const ticket = tickets.value.tickets.at(-1).id;
  for (let reply = 1; reply <= 14; reply += 1) {
    const sent = await app.invoke('api_request', { method: 'POST', path: `/api/v1/support/tickets/${ticket}/messages`, body: { body: `رسالة ${reply}\nسطر ثان\nسطر ثالث` } });
    assert.equal(sent.ok, true, JSON.stringify(sent));
  }
  await openSection('support', `!!document.querySelector('[data-support-ticket="${ticket}"]')`);
  await focusStart(`[data-support-ticket="${ticket}"]`);
  await markDrawing();
  await press('Enter');
  await newDrawing(`document.querySelector('[data-support-ticket="${ticket}"]')?.classList.contains('active')`);
  assert.equal(await focusIs('[data-support-reply] textarea'), true);

  // Back from the reply box to the thread, which scrolls up by keys from its end.
  await pressShiftTab();
  assert.equal(await focusIs('.support-messages[role="region"][aria-label="رسائل المحادثة"]'), true);
  const top = () => app.execute(`return document.querySelector('.support-messages').scrollTop;`);
  const atEnd = await top();
  assert.ok(atEnd > 0, String(atEnd));
  await press('PageUp');
  await app.waitFor(`document.querySelector('.support-messages').scrollTop < ${atEnd}`);
  const afterPage = await top();
  await press('ArrowUp');
  await app.waitFor(`document.querySelector('.support-messages').scrollTop < ${afterPage}`);

  // A reply: the box again, empty for the next one.
  await focusStart('[data-support-reply] textarea');
  await type('شكراً');
  await press('Tab');
  await markDrawing();
  await press('Enter');
  await newDrawing(topNotice);
  assert.equal(await focusIs('[data-support-reply] textarea'), true);

  await focusStart('[data-support-new]');
  await press('Enter');
  assert.equal(await focusIs('[data-support-new-form] [name="subject"]'), true);
  await press('Tab', 'Tab', 'Tab', 'Tab');
  assert.equal(await focusIs('[data-support-cancel]'), true);
  await press('Enter');
  assert.equal(await app.execute(`return document.querySelector('[data-support-new-form]').hidden;`), true);
  assert.equal(await focusIs('[data-support-new]'), true);
});
