// The run script of `make run`, started as a newcomer starts it from a desktop without a
// session bus: a display that outlives the run (services started for it could stay with it).
// Its window is closed as a user closes it; then nothing it started may be left: neither a
// process of its tree (as each one's parent shows it) nor one that left the tree (daemons
// re-parent themselves) but still carries the run's mark in its environment.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { BIN, freePort, startXvfb } from './harness.mjs';
import { PORT } from './sample.mjs';

const repo = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const build = dirname(BIN);
const closer = join(build, 'close_window');

// pid -> { parent, name } of every process now.
function processes() {
  const all = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const [state, parent] = stat.slice(close + 2).split(' ');
      if (state !== 'Z') all.set(Number(entry), { parent: Number(parent), name: stat.slice(stat.indexOf('(') + 1, close) });
    } catch {
      // ended meanwhile
    }
  }
  return all;
}

function descendants(root, all = processes()) {
  const tree = [root];
  for (let i = 0; i < tree.length; i += 1)
    for (const [pid, { parent }] of all) if (parent === tree[i]) tree.push(pid);
  return tree.slice(1);
}

function marked(mark) {
  const found = [];
  for (const [pid] of processes()) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(mark)) found.push(pid);
    } catch {
      // another user's, or ended
    }
  }
  return found;
}

const root = mkdtempSync(join(tmpdir(), 'quorvel-run-'));
after(() => rmSync(root, { recursive: true, force: true }));

// Ends what is left of a run: its tree and whatever carries its mark.
function endRun(run, mark) {
  run.kill('SIGTERM');
  for (const pid of [...descendants(run.pid), ...marked(mark)]) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone
    }
  }
}

// Waits until nothing carries the run's mark any more; answers what still does.
async function leftOver(mark, started = []) {
  let left = [];
  for (let tries = 0; tries < 300; tries += 1) {
    const now = processes();
    left = [...new Set([...started.filter((pid) => now.has(pid)), ...marked(mark)])];
    if (left.length === 0) break;
    await sleep(100);
  }
  const now = processes();
  return left.map((pid) => `${now.get(pid)?.name} (${pid}, parent ${now.get(pid)?.parent})`);
}

// WebDriver over fetch, for a program that is already running.
async function webdriver(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60000),
  });
  const answer = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error ?? res.status} ${answer.value?.message ?? ''}`);
  return answer.value;
}

// A newcomer's fresh machine: no display, no session bus. The script starts its own of both
// and a keyring for the run, so the account it prints signs in and the overview comes up. The
// window runs in automation mode with a remote inspector on a free port, through which
// WebKitWebDriver drives the sign-in form as a person fills it.
test('make run on a machine without a display or a session bus: the printed account signs in', { timeout: 180000, skip: !existsSync(closer) && 'close_window is not built' }, async () => {
  const mark = `QUORVEL_RUN_MARK=${randomUUID()}`;
  const inspector = await freePort();
  const env = {
    PATH: process.env.PATH, LANG: process.env.LANG ?? 'C.UTF-8', HOME: join(root, 'fresh-home'),
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, [mark.split('=')[0]]: mark.split('=')[1],
  };
  const run = spawn('bash', [join(repo, 'tools', 'run-sample.sh'), build, String(PORT), '--automation'],
    { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  run.stdout.on('data', (d) => (output += d));
  run.stderr.on('data', (d) => (output += d));
  const ended = new Promise((ok) => run.once('exit', (code, signal) => ok({ code, signal })));
  let driver;
  try {
    let account;
    for (let tries = 0; tries < 600 && !account; tries += 1) {
      account = /sign in with: (\S+) \/ (\S+)/.exec(output);
      if (!account) await sleep(100);
    }
    assert.ok(account, `no account printed:\n${output}`);
    const [, email, password] = account;

    const driverPort = await freePort();
    driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspector}`], { env: { PATH: process.env.PATH }, stdio: 'ignore' });
    const base = `http://127.0.0.1:${driverPort}`;
    let session;
    for (let tries = 0; tries < 300 && !session; tries += 1) {
      try {
        session = await webdriver(base, 'POST', '/session', { capabilities: { alwaysMatch: {} } });
      } catch {
        await sleep(200);
      }
    }
    assert.ok(session, `no WebDriver session with the window:\n${output}`);
    const at = `/session/${session.sessionId}`;
    const page = (script, args = []) => webdriver(base, 'POST', `${at}/execute/sync`, { script, args });
    const until = async (expression, what) => {
      for (let tries = 0; tries < 300; tries += 1) {
        if (await page(`return (${expression});`).catch(() => false)) return;
        await sleep(100);
      }
      assert.fail(`${what}:\n${output}\n${await page('return document.body.innerText;').catch((e) => e.message)}`);
    };
    await until(`!!document.querySelector('#activation-form')`, 'no sign-in form');
    await page(`const form = document.querySelector('#activation-form');
      form.elements.email.value = arguments[0];
      form.elements.password.value = arguments[1];
      form.requestSubmit();`, [email, password]);
    await until(`document.querySelectorAll('.status-grid .status-card').length === 5`, 'no overview after signing in');

    // Closing the window, as a person does on the run's own display, ends the run and all it started.
    await webdriver(base, 'DELETE', at).catch(() => {});
    const all = processes();
    const program = descendants(run.pid, all).find((pid) => all.get(pid).name === 'quorvel-desktop');
    const its = Object.fromEntries(readFileSync(`/proc/${program}/environ`, 'latin1').split('\0')
      .filter((e) => /^(DISPLAY|XAUTHORITY)=/.test(e)).map((e) => e.split(/=(.*)/s).slice(0, 2)));
    assert.ok(its.DISPLAY, 'the program runs on a display of the run');
    const closed = spawnSync(closer, ['60'], { env: { ...process.env, ...its }, encoding: 'utf8' });
    assert.equal(closed.status, 0, closed.stderr);
    const { code } = await Promise.race([ended, sleep(60000, undefined, { ref: false }).then(() => ({ code: 'still running' }))]);
    assert.equal(code, 0, output);
    assert.deepEqual(await leftOver(mark), []);
  } finally {
    driver?.kill();
    endRun(run, mark);
  }
});

test('make run without a session bus: closing the window ends everything the run started', { skip: !existsSync(closer) && 'close_window is not built' }, async () => {
  const mark = `QUORVEL_RUN_MARK=${randomUUID()}`;
  const xvfb = await startXvfb();
  after(() => xvfb.proc.kill());
  const x = { DISPLAY: xvfb.display };
  const env = { PATH: process.env.PATH, LANG: process.env.LANG ?? 'C.UTF-8', HOME: join(root, 'home'), ...x, [mark.split('=')[0]]: mark.split('=')[1] };
  const run = spawn('bash', [join(repo, 'tools', 'run-sample.sh'), build, String(PORT)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  run.stdout.on('data', (d) => (output += d));
  run.stderr.on('data', (d) => (output += d));
  const ended = new Promise((ok) => run.once('exit', (code, signal) => ok({ code, signal })));

  try {
    // The window is up once the web process runs under the program.
    let tree = [];
    for (let tries = 0; tries < 600; tries += 1) {
      const all = processes();
      tree = descendants(run.pid, all);
      if (tree.some((pid) => all.get(pid).name.startsWith('WebKitWebProces'))) break;
      await sleep(100);
    }
    const all = processes();
    assert.ok(tree.some((pid) => all.get(pid).name.startsWith('WebKitWebProces')), `no web process came up:\n${output}`);
    assert.ok(tree.some((pid) => all.get(pid).name === 'dbus-daemon'), 'the run has a session bus of its own');
    await sleep(2000);  // the page and the services it starts on the bus
    const started = new Map(descendants(run.pid).map((pid) => [pid, processes().get(pid)]));

    const closed = spawnSync(closer, ['60'], { env: { ...process.env, ...x }, encoding: 'utf8' });
    assert.equal(closed.status, 0, closed.stderr);
    const { code } = await Promise.race([ended, sleep(60000, undefined, { ref: false }).then(() => ({ code: 'still running' }))]);
    assert.equal(code, 0, output);

    // Daemons may take a moment to notice their bus went.
    let left = [];
    for (let tries = 0; tries < 300; tries += 1) {
      const now = processes();
      left = [...new Set([...[...started.keys()].filter((pid) => now.has(pid)), ...marked(mark)])];
      if (left.length === 0) break;
      await sleep(100);
    }
    const now = processes();
    assert.deepEqual(left.map((pid) => `${now.get(pid)?.name} (${pid}, parent ${now.get(pid)?.parent})`), [],
      `started: ${[...started].map(([pid, p]) => `${p.name} ${pid}<-${p.parent}`).join(', ')}`);
  } finally {
    run.kill('SIGTERM');
    for (const pid of [...descendants(run.pid), ...marked(mark)]) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // gone
      }
    }
  }
});
