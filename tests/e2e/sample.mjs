// The sample server for the end-to-end tests that talk to a shop: its process, a second
// client of the shop over https with the test CA, and the sign-in form filled in the page.
//   QUORVEL_SAMPLE_SERVER (default build/sample_server), QUORVEL_SAMPLE_PORT (default 18443,
//   the program's built-in port), QUORVEL_TEST_CERTS (default build/certs, the chain the
//   program was built with).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { connect, createServer } from 'node:net';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { freePort, startApp } from './harness.mjs';

const repo = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const SERVER_BIN = resolve(process.env.QUORVEL_SAMPLE_SERVER ?? join(repo, 'build', 'sample_server'));
export const PORT = Number(process.env.QUORVEL_SAMPLE_PORT ?? 18443);
export const CERTS = resolve(process.env.QUORVEL_TEST_CERTS ?? join(repo, 'build', 'certs'));
export const SAMPLE_EMAIL = 'owner@sample.shop';
export const SAMPLE_PASSWORD = 'Sample#2026';
export const EXPIRED = 'انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.';

export function listening(port = PORT) {
  return new Promise((ok) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      ok(true);
    });
    socket.once('error', () => ok(false));
  });
}

export async function portIsFree(port, why = 'this test runs its own sample server there') {
  if (await listening(port)) throw new Error(`port ${port} is taken: ${why}`);
}

// One sample server process with its shop data, on `port`; `certs` names another chain's
// folder, `args` more flags (--texts hostile).
export class SampleServer {
  constructor(port = PORT, { certs = CERTS, args = [] } = {}) {
    this.port = port;
    this.certs = certs;
    this.args = args;
    this.proc = null;
  }

  async start() {
    await portIsFree(this.port);
    this.proc = spawn(SERVER_BIN, ['--port', String(this.port), '--certs', this.certs, ...this.args], { stdio: ['ignore', 'ignore', 'inherit'] });
    for (let tries = 0; tries < 100 && !(await listening(this.port)); tries += 1) await sleep(100);
    if (!(await listening(this.port))) throw new Error('the sample server did not start');
  }

  async stop() {
    if (!this.proc) return;
    const exited = new Promise((ok) => this.proc.once('exit', ok));
    // A stopped process acts on SIGTERM only once it goes on.
    this.proc.kill('SIGCONT');
    this.proc.kill('SIGTERM');
    await exited;
    this.proc = null;
  }

  // A stopped process is a server that no longer answers (the program's calls run into its
  // connect time-out), and it keeps its shop (the invoices, the sessions) for when it goes on.
  pause() {
    this.proc.kill('SIGSTOP');
  }

  resume() {
    this.proc.kill('SIGCONT');
  }
}

// Straight to the sample server, as another device of the shop: { status, bytes, json }.
let ca;
// A TCP relay on the program's built-in port in front of a sample server on another port
// (`target` gives that port), so that a test can cut the connection while the server keeps
// its shop (sessions, stock, invoices).
export class Relay {
  constructor(target, port = PORT) {
    this.target = target;
    this.port = port;
    this.server = null;
    this.sockets = new Set();
  }

  async open() {
    await portIsFree(this.port, 'this test relays the sample server there');
    this.server = createServer((client) => {
      const upstream = connect(this.target(), '127.0.0.1');
      this.sockets.add(client).add(upstream);
      const drop = () => {
        client.destroy();
        upstream.destroy();
        this.sockets.delete(client);
        this.sockets.delete(upstream);
      };
      client.on('error', drop).on('close', drop);
      upstream.on('error', drop).on('close', drop);
      client.pipe(upstream);
      upstream.pipe(client);
    });
    await new Promise((ok, fail) => this.server.once('error', fail).listen(this.port, '127.0.0.1', ok));
  }

  async close() {
    if (!this.server) return;
    const closed = new Promise((ok) => this.server.close(ok));
    for (const socket of this.sockets) socket.destroy();
    this.sockets.clear();
    await closed;
    this.server = null;
  }
}

// What the screen tests share: the sample server on a free port behind the relay on the
// program's port, a second device of the same shop, and the program signed in.
export class RelayedShop {
  // serverArgs: more flags of the sample server (--received-log FILE).
  constructor({ serverArgs = [] } = {}) {
    this.serverArgs = serverArgs;
    this.server = null;
    this.app = null;
    this.otherDevice = null;
    this.relay = new Relay(() => this.server.port);
  }

  async open() {
    this.server = new SampleServer(await freePort(), { args: this.serverArgs });
    await this.server.start();
    await this.relay.open();
    this.otherDevice = await sampleToken({ port: this.server.port });
    this.app = await startApp();
    await signInOnPage(this.app);
    return this;
  }

  async close() {
    await this.app?.close();
    await this.relay.close();
    await this.server?.stop();
  }
}

export function sampleRequest(method, path, { port = PORT, token, body } = {}) {
  ca ??= readFileSync(join(CERTS, 'ca.pem'));
  return new Promise((ok, fail) => {
    const headers = { accept: 'application/json' };
    if (token) headers.authorization = `Bearer ${token}`;
    if (body !== undefined) headers['content-type'] = 'application/json';
    const req = request({ host: '127.0.0.1', port, servername: 'localhost', method, path, ca, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        let json;
        try {
          json = JSON.parse(bytes.toString('utf8'));
        } catch {
          json = undefined;
        }
        ok({ status: res.statusCode, bytes, json });
      });
    });
    req.on('error', fail);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

// A token of the sample account of the device's own.
export async function sampleToken({ port = PORT, deviceName } = {}) {
  const body = { email: SAMPLE_EMAIL, password: SAMPLE_PASSWORD };
  if (deviceName) body.device_name = deviceName;
  const login = await sampleRequest('POST', '/api/v1/login', { port, body });
  assert.equal(login.status, 200, 'login on the sample server');
  return login.json.token;
}

// Fills the page's sign-in form with the sample account and waits until `ready` holds.
export async function signInOnPage(
  app,
  { ready = `document.querySelectorAll('.status-grid .status-card').length === 5`, timeoutMs = 20000 } = {},
) {
  await app.waitFor(`!!document.querySelector('#activation-form')`, 20000);
  await app.execute(`
    const form = document.querySelector('#activation-form');
    form.elements.email.value = arguments[0];
    form.elements.password.value = arguments[1];
    form.requestSubmit();`, [SAMPLE_EMAIL, SAMPLE_PASSWORD]);
  await app.waitFor(ready, timeoutMs);
}
