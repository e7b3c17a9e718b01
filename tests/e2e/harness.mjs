// Drives the real program through WebKitWebDriver: a private X server, session bus and
// unlocked keyring, a fresh home (database, downloads, prints), and WebDriver over fetch.
//
//   const app = await startApp();
//   await app.invoke('get_pos_products', {})  -> { ok: true, value } | { ok: false, error }
//   await app.close();
//
// The program is $QUORVEL_BIN, else build/quorvel-desktop.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const debug = process.env.QUORVEL_E2E_DEBUG ? (...a) => console.error('[e2e]', ...a) : () => {};
const repo = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const BIN = resolve(process.env.QUORVEL_BIN ?? join(repo, 'build', 'quorvel-desktop'));
const SAMPLE_PORT = Number(process.env.QUORVEL_SAMPLE_PORT ?? 18443);

// The tests run the sample server on the program's built-in port: when something else holds
// it, every test would fail on its own, so the file stops at once with one line. The screenshot
// scripts run against the sample server their shell script started there, and say so.
const taken = process.env.QUORVEL_SAMPLE_STARTED !== '1' && await new Promise((ok) => {
  const socket = connect(SAMPLE_PORT, '127.0.0.1');
  socket.once('connect', () => {
    socket.destroy();
    ok(true);
  });
  socket.once('error', () => ok(false));
});
if (taken) {
  console.error(`port ${SAMPLE_PORT} is taken: the end-to-end tests run the sample server there; ` +
    'stop what listens on it or pick another with SAMPLE_PORT=<port> (make test SAMPLE_PORT=18500)');
  process.exit(1);
}

export async function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

async function waitUntil(what, check, timeoutMs = 20000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

// Xvfb picks a free display itself and reports it on fd 3.
export async function startXvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  proc.stderr.on('data', (d) => (errors += d));
  const display = await new Promise((ok, fail) => {
    let out = '';
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) ok(`:${out.trim()}`);
    });
    proc.on('exit', (code) => fail(new Error(`Xvfb exited (${code}): ${errors}`)));
  });
  return { proc, display };
}

// Runs a program that forks a daemon: its answer is what it printed by the time the
// parent exits (the daemon keeps the pipe open, so waiting for its end would hang).
function runForking(command, args, env, input) {
  return new Promise((ok, fail) => {
    const proc = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    proc.stdout.on('data', (d) => (out += d));
    proc.stderr.on('data', (d) => (err += d));
    proc.on('error', fail);
    proc.on('exit', (code) => {
      // Let the last printed lines arrive before the pipes are dropped.
      setTimeout(() => {
        proc.stdout.destroy();
        proc.stderr.destroy();
        if (code === 0) ok(out);
        else fail(new Error(`${command} exited with ${code}: ${err}`));
      }, 50);
    });
    // A daemon that forks at once may never read its input: the write then fails with EPIPE.
    proc.stdin.on('error', () => {});
    proc.stdin.end(input ?? '');
  });
}

// A session bus and an unlocked Secret Service keyring of the run's own.
async function startBusAndKeyring(env) {
  const bus = await runForking('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], env);
  const [address, pid] = bus.trim().split('\n');
  const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  debug("bus", address);
  const keyring = await runForking('gnome-keyring-daemon', ['--unlock', '--components=secrets'], busEnv, 'pw');
  for (const line of keyring.split('\n')) {
    const at = line.indexOf('=');
    if (at > 0) busEnv[line.slice(0, at)] = line.slice(at + 1);
  }
  debug('keyring unlocked');
  return { env: busEnv, busPid: Number(pid) };
}

function kill(pid, signal = 'SIGTERM') {
  try {
    process.kill(pid, signal);
  } catch {
    // already gone
  }
}

// Whatever ends the test process, leave no X server, bus or driver behind.
const live = new Set();
process.once('exit', () => [...live].forEach((c) => c()));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    [...live].forEach((c) => c());
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  });
}

class WebDriver {
  constructor(base) {
    this.base = base;
  }

  async request(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const answer = await res.json().catch(() => ({}));
    if (!res.ok) {
      const v = answer.value ?? {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error ?? res.status} ${v.message ?? ''}`);
    }
    return answer.value;
  }
}

export async function startApp({ env: extraEnv = {}, binary = BIN } = {}) {
  if (!existsSync(binary)) throw new Error(`no program at ${binary}: build it first`);
  const root = mkdtempSync(join(tmpdir(), 'quorvel-e2e-'));
  const home = join(root, 'home');
  const runtime = join(root, 'runtime');
  const printDir = join(root, 'prints');
  for (const dir of [home, runtime, printDir, join(home, '.local', 'share'), join(home, '.config')])
    mkdirSync(dir, { recursive: true });
  chmodSync(runtime, 0o700);

  const cleanups = [() => rmSync(root, { recursive: true, force: true })];
  const cleanup = () => {
    live.delete(cleanup);
    for (const step of cleanups.splice(0).reverse()) {
      try {
        step();
      } catch {
        // keep tearing down
      }
    }
  };

  live.add(cleanup);
  try {
    const baseEnv = {
      PATH: process.env.PATH,
      LANG: process.env.LANG ?? 'C.UTF-8',
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      QUORVEL_PRINT_DIR: printDir,
      // The page works with no network at all: no proxy either.
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
      ...extraEnv,
    };
    let display = process.env.QUORVEL_E2E_DISPLAY;
    if (!display) {
      const x = await startXvfb();
      cleanups.push(() => kill(x.proc.pid));
      display = x.display;
    }
    const { env, busPid } = await startBusAndKeyring({ ...baseEnv, DISPLAY: display });
    cleanups.push(() => kill(busPid));

    const port = await freePort();
    debug('driver port', port);
    const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    driverProc.stdout.on('data', (d) => (driverLog += d));
    let driverLog = '';
    driverProc.stderr.on('data', (d) => (driverLog += d));
    cleanups.push(() => kill(driverProc.pid));
    const driver = new WebDriver(`http://127.0.0.1:${port}`);
    await waitUntil('WebKitWebDriver', async () => (await driver.request('GET', '/status')).ready !== false);

    const created = await driver.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    });
    debug('session', created.sessionId);
    const app = new App(driver, created.sessionId, { root, home, printDir, env, cleanup, driverLog: () => driverLog, driverPid: driverProc.pid });
    await app.waitForPage();
    return app;
  } catch (error) {
    cleanup();
    throw error;
  }
}

// The pixels of a screenshot (an 8-bit RGB or RGBA PNG, not interlaced): at(x, y) gives
// [red, green, blue].
export function pngPixels(png) {
  const chunks = [];
  let width = 0;
  let height = 0;
  let channels = 0;
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || ![2, 6].includes(data[9]) || data[12] !== 0) throw new Error('not an 8-bit RGB(A) PNG');
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      chunks.push(data);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const guess = left + up - corner;
        const [a, b, c] = [Math.abs(guess - left), Math.abs(guess - up), Math.abs(guess - corner)];
        value += a <= b && a <= c ? left : b <= c ? up : corner;
      }
      pixels[y * stride + x] = value & 255;
    }
  }
  return { width, height, at: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)] };
}

// WebDriver's key values.
export const KEYS = {
  Enter: '\uE007', Tab: '\uE004', Escape: '\uE00C', ArrowUp: '\uE013', ArrowDown: '\uE015',
  PageUp: '\uE00E', Shift: '\uE008', Control: '\uE009',
};

export class App {
  constructor(driver, sessionId, paths) {
    this.driver = driver;
    this.sessionId = sessionId;
    this.home = paths.home;
    this.printDir = paths.printDir;
    this.dataDir = join(paths.home, '.local', 'share', 'com.quorvel.desktop');
    this.downloadsDir = join(paths.home, 'Downloads');
    this.env = paths.env;
    this._cleanup = paths.cleanup;
    this.driverLog = paths.driverLog;
    this.driverPid = paths.driverPid;
  }

  cmd(method, path, body) {
    return this.driver.request(method, `/session/${this.sessionId}${path}`, body);
  }

  // Runs a function body in the page; `arguments` holds args.
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // As execute; the last argument is the callback that ends the script.
  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  // One bridge call, as the page makes it.
  invoke(name, args = {}) {
    return this.executeAsync(
      `const [name, args, done] = arguments;
       window.quorvelBridge.invoke(name, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      [name, args],
    );
  }

  url() {
    return this.cmd('GET', '/url');
  }

  async waitForPage(timeoutMs = 20000) {
    await waitUntil('the page', async () => {
      const state = await this.execute(
        'return [location.href, document.readyState, !!window.quorvelBridge, document.getElementById("app")?.childElementCount ?? 0];',
      );
      return state[0].startsWith('quorvel://') && state[1] === 'complete' && state[2] && state[3] > 0;
    }, timeoutMs);
  }

  // The PDFs the host has printed so far (automation mode), oldest first.
  printedPdfs() {
    return readdirSync(this.printDir).filter((name) => name.endsWith('.pdf')).sort();
  }

  // The path of the next PDF after those in `before`, once the host has written it.
  async nextPrint(before) {
    for (const end = Date.now() + 30000; Date.now() < end; await sleep(100)) {
      const now = this.printedPdfs();
      if (now.length > before.length) return join(this.printDir, now.at(-1));
    }
    throw new Error('no printed PDF');
  }

  // Real key presses through WebDriver, one after the other: names from KEYS or plain characters.
  press(...names) {
    const actions = names.flatMap((name) => {
      const value = KEYS[name] ?? name;
      return [{ type: 'keyDown', value }, { type: 'keyUp', value }];
    });
    return this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // A key pressed while a modifier is held (Control+K, Shift+Tab).
  chord(modifier, name) {
    const held = KEYS[modifier];
    const value = KEYS[name] ?? name;
    const actions = [{ type: 'keyDown', value: held }, { type: 'keyDown', value }, { type: 'keyUp', value }, { type: 'keyUp', value: held }];
    return this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // Types into the focused element.
  async typeIntoFocused(text) {
    const active = await this.cmd('GET', '/element/active');
    await this.cmd('POST', `/element/${Object.values(active)[0]}/value`, { text });
  }

  // Polls a page expression until it is truthy with the screen drawn whole (a screen draws some
  // of its parts in the frames after its first); answers its value.
  waitFor(expression, timeoutMs = 30000) {
    return waitUntil(expression, () => this.execute(`const value = (${expression});
      return value && !document.querySelector('template[data-drawn-later]') ? value : null;`), timeoutMs);
  }

  windowRect() {
    return this.cmd('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.cmd('POST', '/window/rect', rect);
  }

  innerSize() {
    return this.execute('return { width: window.innerWidth, height: window.innerHeight };');
  }

  // The driver's screenshot waits for the page's next paint, which a still page painted on the
  // processor never makes after a resize: an unseen pixel (alpha below one step of a colour)
  // changes every frame until the screenshot is taken.
  async screenshot(file) {
    await this.execute(`const tick = document.createElement('div');
      tick.setAttribute('data-screenshot-tick', '');
      tick.style.cssText = 'position:fixed;top:0;left:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
      document.documentElement.append(tick);
      let odd = false;
      const step = () => {
        if (!tick.isConnected) return;
        odd = !odd;
        tick.style.backgroundColor = odd ? 'rgba(0, 0, 0, 0.001)' : 'rgba(0, 0, 0, 0.002)';
        requestAnimationFrame(step);
      };
      step();`);
    let png;
    try {
      png = Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute(`document.querySelectorAll('[data-screenshot-tick]').forEach((tick) => tick.remove());`);
    }
    if (file) writeFileSync(file, png);
    return png;
  }

  async close() {
    try {
      await this.driver.request('DELETE', `/session/${this.sessionId}`);
    } catch {
      // the window may be gone already
    }
    this._cleanup();
  }
}
