// One program per profile: a second start on the profile of a running window (a second click on
// the program's icon) hands over to that window and ends, so that two windows never send the
// same held work; a program on another profile, on the same desktop, opens its own window.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';

import { BIN, startApp } from './harness.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(() => app?.close());

test('a second start on the same profile ends at once and leaves the one window working', async () => {
  for (const args of [[], ['--automation']]) {
    const second = spawnSync(BIN, args, { env: app.env, encoding: 'utf8', timeout: 30000 });
    assert.equal(second.status, 0, `${args}: ${second.error ?? ''} ${second.stderr}`);
  }
  const answer = await app.invoke('get_local_api_operations', {});
  assert.deepEqual(answer, { ok: true, value: [] });
});

test('a program on another profile of the same desktop opens its own window', async () => {
  const other = spawn(BIN, [], { env: { ...app.env, XDG_DATA_HOME: join(app.home, 'other-profile') }, stdio: 'ignore' });
  const exited = new Promise((ok) => other.once('exit', (code) => ok(code)));
  try {
    const early = await Promise.race([exited, sleep(5000).then(() => 'running')]);
    assert.equal(early, 'running');
  } finally {
    other.kill();
  }
});
