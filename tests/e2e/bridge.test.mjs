// Thousands of bridge calls at once, inline and task commands, values and errors, while
// the page makes garbage and the engine collects often: the window stays up and every
// call gets the same answer as when it is made alone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { SAMPLE_EMAIL, SAMPLE_PASSWORD, SampleServer } from './sample.mjs';

const CALLS = [
  ['resume', {}],
  ['get_pos_products', {}],
  ['get_local_sales', {}],
  ['api_request', { method: 'GET', path: '/api/v1/dashboard', body: null }],
  ['api_request', { method: 'GET', path: '/api/v1/products', body: null }],
  ['discard_conflicted_sale', { saleId: 'no-such-sale' }],
  ['discard_conflicted_sale', {}],
  ['no_such_command', {}],
];
const ROUNDS = 20;
const PER_ROUND = 400;

const server = new SampleServer();
let app;
before(async () => {
  await server.start();
  // A collection every few hundred slow-path allocations, in the window's process too.
  app = await startApp({ env: { JSC_slowPathAllocsBetweenGCs: '200' } });
  assert.deepEqual(await app.invoke('activate', { email: SAMPLE_EMAIL, password: SAMPLE_PASSWORD }), { ok: true, value: null });
});
after(async () => {
  await app?.close();
  await server.stop();
});

test('many concurrent bridge calls under collection pressure all get their own answer', async () => {
  const expected = [];
  for (const [name, args] of CALLS) expected.push(await app.invoke(name, args));
  assert.equal(expected[0].value.mode, 'online');
  assert.ok(expected[4].value.data.length > 0);
  for (const refused of expected.slice(5)) assert.equal(refused.type, 'string');
  assert.deepEqual(expected[7], { ok: false, error: 'command no_such_command not found', type: 'string' });

  for (let round = 0; round < ROUNDS; round += 1) {
    const answers = await app.executeAsync(
      `const [calls, per, done] = arguments;
       const pending = [];
       for (let i = 0; i < per; i += 1) {
         const [name, args] = calls[i % calls.length];
         pending.push(window.quorvelBridge.invoke(name, args).then(
           (value) => ({ ok: true, value }),
           (error) => ({ ok: false, error, type: typeof error })));
         if (i % 8 === 0) {
           const garbage = [];
           for (let j = 0; j < 500; j += 1) garbage.push({ j, text: 'x'.repeat(j % 40), list: [j, { j }] });
         }
       }
       Promise.all(pending).then(done);`,
      [CALLS, PER_ROUND],
    );
    assert.equal(answers.length, PER_ROUND);
    answers.forEach((answer, i) => assert.deepEqual(answer, expected[i % CALLS.length], `round ${round}, call ${i}`));
  }

  assert.ok(await app.execute('return document.getElementById("app").childElementCount > 0;'));
  assert.deepEqual(await app.invoke('get_local_sales', {}), { ok: true, value: [] });
});
