// Server texts that carry bidi controls, in the real window: a U+202E (right-to-left override)
// left open in a name must not reorder the figure, phone or code shown after it on the same
// line. Each case reads the characters in their on-screen order, left to right, from the
// boxes the engine laid them out in.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { RelayedShop, sampleRequest } from './sample.mjs';

const RLO = '\u202e';

const shop = new RelayedShop();
let app;
let server;
let otherDevice;

const serverCall = async (method, path, body) => {
  const answer = await sampleRequest(method, path, { port: server.port, token: otherDevice, body });
  assert.ok(answer.status >= 200 && answer.status < 300, `${method} ${path}: ${answer.status} ${answer.bytes}`);
  return answer.json;
};

before(async () => {
  ({ server, app, otherDevice } = await shop.open());
});

after(async () => {
  await shop.close();
});

async function openSection(id, ready) {
  await app.execute(`document.querySelector('.nav-item[data-section="${id}"]').click();`);
  await app.waitFor(ready, 20000);
}

// The characters of the element that `expression` finds (or, given `text`, of that text laid
// out as a right-to-left line of the page, as an option's label is drawn), ordered as they
// stand on screen: line by line, left to right. Only those that `keep` matches.
function onScreen(expression, keep, text = null) {
  return app.execute(`
    let root = ${expression};
    let probe = null;
    if (arguments[1] !== null) {
      probe = document.createElement('p');
      probe.dir = 'rtl';
      probe.style.whiteSpace = 'nowrap';
      probe.textContent = arguments[1];
      document.body.append(probe);
      root = probe;
    }
    const keep = new RegExp(arguments[0]);
    const boxes = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let index = 0; index < node.data.length; index += 1) {
        if (!keep.test(node.data[index])) continue;
        const range = document.createRange();
        range.setStart(node, index);
        range.setEnd(node, index + 1);
        const box = range.getBoundingClientRect();
        if (box.width > 0) boxes.push({ character: node.data[index], top: Math.round(box.top), left: box.left });
      }
    }
    probe?.remove();
    boxes.sort((a, b) => a.top - b.top || a.left - b.left);
    return boxes.map((box) => box.character).join('');`, [keep, text]);
}

const DIGITS = '[0-9]';

test('a phone after a customer name keeps its order in the repair detail', async () => {
  const created = await serverCall('POST', '/api/v1/repairs', {
    customer_name: `سامر${RLO}`, customer_phone: '0947112233', device_type: 'هاتف', issue_description: 'الشاشة',
  });
  assert.ok(created.data.id, 'the repair was created');
  await openSection('repairs', `!!document.querySelector('.repair-orders tbody tr')`);
  await app.execute(`
    const row = [...document.querySelectorAll('.repair-orders tbody tr')].find((r) => r.cells[2].textContent === '0947112233');
    row.querySelector('[data-repair-view]').click();`);
  const line = `[...document.querySelectorAll('dialog.repair-detail-dialog[open] .repair-detail-lines p')].find((p) => p.textContent.includes('0947112233'))`;
  await app.waitFor(`!!(${line})`, 20000);
  assert.equal(await onScreen(line, DIGITS), '0947112233');
  await app.execute(`document.querySelector('dialog.repair-detail-dialog[open]').close();`);
});

test('the commission, the rate and the currency code keep their order in the recharge form', async () => {
  await serverCall('POST', '/api/v1/card-types', { name: `بطاقة${RLO}`, commission_percent: 12.5, is_active: true, notes: '' });
  const currencies = await serverCall('GET', '/api/v1/currencies');
  const list = Array.isArray(currencies) ? currencies : currencies.data;
  const other = list.find((currency) => currency.is_base !== true && currency.is_active === true);
  assert.ok(other, 'a currency that can be edited');
  await serverCall('PUT', `/api/v1/currencies/${other.id}`, {
    name: `عملة${RLO}`, symbol: other.symbol ?? 'x', rate_mode: 'manual', units_per_usd: 13500, is_active: true,
  });

  await openSection('card-recharges', `!!document.querySelector('[data-recharge-form]')`);
  const form = `document.querySelector('[data-recharge-form]')`;
  const typeLabel = await app.execute(`return [...${form}.elements.card_type_id.options].find((o) => o.textContent.includes(arguments[0])).textContent;`, [RLO]);
  const currencyLabel = await app.execute(`return [...${form}.elements.input_currency.options].find((o) => o.value === arguments[0]).textContent;`, [other.code]);
  assert.equal(await onScreen(form, '[0-9.%]', typeLabel), '12.5%');
  assert.equal(await onScreen(form, DIGITS, currencyLabel), '13500');
  assert.equal(await onScreen(form, '[A-Z]', currencyLabel), other.code);
});

test('the quantity after a product name keeps its order in the scan notice', async () => {
  const products = await serverCall('GET', '/api/v1/products?per_page=100');
  const product = products.data.find((row) => row.id === 301);
  await serverCall('PUT', '/api/v1/products/301', { ...product, name: `غطاء${RLO}`, quantity: 9 });
  await openSection('inventory', `!!document.querySelector('.local-sales tbody tr')`);
  await app.execute(`
    document.querySelector('[data-inventory-barcode]').value = arguments[0];
    document.querySelector('[data-inventory-scan-form]').requestSubmit();`, [product.sku]);
  const notice = `document.querySelector('.workspace-content > .notice')`;
  await app.waitFor(`(${notice})?.textContent.includes('الكمية')`, 20000);
  assert.equal(await onScreen(notice, DIGITS), '10');
});
