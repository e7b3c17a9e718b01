// A day's section changes in the real window (WebKitWebDriver) against the sample server with
// 10,000 more products and expenses: the resident memory of the program's whole process tree
// (the window, its web and network processes) after one round of every section, and again
// after CHANGES more section changes, one section after the other. The figures are the growth
// over them all (shown: it holds the engine's warm-up) and over the second half, after the
// warm-up: what the day's work keeps.
//   node bench/bench_memory.mjs [CHANGES]   (1,000; QUORVEL_BIN, QUORVEL_SAMPLE_SERVER,
//   QUORVEL_SAMPLE_PORT, QUORVEL_TEST_CERTS). The tree's memory after each round goes to stderr.
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from '../tests/e2e/harness.mjs';
import { SampleServer, signInOnPage } from '../tests/e2e/sample.mjs';

const ROWS = 10000;
const changes = Number(process.argv[2] ?? 1000);

// Every process below `root`, with its parent and name.
function processes() {
  const all = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const parent = Number(stat.slice(close + 2).split(' ')[1]);
      all.push({ pid: Number(entry), parent, name: stat.slice(stat.indexOf('(') + 1, close) });
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

function residentKiB(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((text) => text.startsWith('VmRSS:'));
    return line ? Number(line.slice(6).trim().split(/\s+/)[0]) : 0;
  } catch {
    return 0;
  }
}

// The program's tree: the driver's children (the program) and all their descendants.
function treeMiB(driverPid) {
  const all = processes();
  const tree = all.filter((p) => p.parent === driverPid);
  for (let i = 0; i < tree.length; i += 1) tree.push(...all.filter((p) => p.parent === tree[i].pid));
  const parts = tree.map((p) => ({ name: p.name, mib: residentKiB(p.pid) / 1024 }));
  return { total: parts.reduce((sum, p) => sum + p.mib, 0), parts };
}

// The tree's memory moves with each collection of the page's heap and goes on falling for
// seconds after the page went idle: the window gives its free pages back a second after its last
// answer and goes on giving back for some ten seconds more, and the web process looks at its
// memory every two seconds. A reading is taken once the tree has stopped falling: a reading a
// second from 3 s after the page went idle, until six in a row set no new low (at most 40); the
// figure is the median of the last five.
const IDLE_MS = 3000;
const STEADY_READINGS = 6;
const MAX_READINGS = 40;

async function settledMiB(driverPid) {
  await sleep(IDLE_MS);
  const readings = [];
  let low = Infinity;
  let sinceLow = 0;
  while (readings.length < MAX_READINGS && sinceLow < STEADY_READINGS) {
    await sleep(1000);
    const reading = treeMiB(driverPid);
    readings.push(reading);
    if (reading.total < low - 0.5) {
      low = reading.total;
      sinceLow = 0;
    } else {
      sinceLow += 1;
    }
  }
  const last = readings.slice(-5).sort((a, b) => a.total - b.total);
  return last[Math.floor(last.length / 2)];
}

const shown = ({ total, parts }) =>
  `${total.toFixed(1)} MiB (${parts.filter((p) => p.mib > 1).map((p) => `${p.name} ${p.mib.toFixed(1)}`).join(', ')})`;

async function main() {
  // A sample server already started on the port (QUORVEL_SAMPLE_STARTED=1) is used as it is.
  const server = process.env.QUORVEL_SAMPLE_STARTED === '1' ? null : new SampleServer(undefined, { args: ['--rows', String(ROWS)] });
  await server?.start();
  const app = await startApp();
  try {
    await signInOnPage(app);
    const sections = await app.execute(`return [...document.querySelectorAll('.nav-item[data-section]')]
      .map((item) => item.getAttribute('data-section')).filter((id) => id !== 'overview');`);
    // A section is drawn when its entry is the current one and its loading line has gone; the
    // point of sale also ends the background sync of its opening.
    const drawn = `(id) => document.querySelector('.nav-item.active')?.getAttribute('data-section') === id
      && !document.querySelector('.workspace-content > .loading-inline')
      && (id !== 'pos' || (!!document.querySelector('[data-sync]') && !document.querySelector('[data-sync]').disabled))`;
    // The sections open in the page, a run of them per driver call, each once the one before is
    // drawn: every call of the driver leaves something of its own in the web process, which a
    // person's clicks do not.
    await app.cmd('POST', '/timeouts', { script: sections.length * 190000 });
    const openInPage = async (ids) => {
      const failed = await app.executeAsync(`const [ids, done] = arguments;
        const drawn = ${drawn};
        let next = 0;
        const step = () => {
          if (next === ids.length) return done(null);
          const id = ids[next];
          next += 1;
          document.querySelector('.nav-item[data-section="' + id + '"]').click();
          const end = Date.now() + 180000;
          const wait = () => setTimeout(() => (drawn(id) ? step() : Date.now() > end ? done(id) : wait()), 10);
          wait();
        };
        step();`, [ids]);
      if (failed) throw new Error(`the section ${failed} was not drawn within 180 s`);
    };
    // The first opening of the point of sale fills the local catalog from the server.
    await openInPage(['pos']);
    await app.waitFor(`document.querySelector('[data-pos-count]')?.textContent === '${ROWS + 12}'`, 180000);
    await openInPage(sections);
    const before = await settledMiB(app.driverPid);
    console.error(`bench_memory: after one round of ${sections.length} sections: ${shown(before)}`);
    // The second half against the first: whether the memory has levelled off.
    const half = Math.floor(changes / 2);
    let halfway = null;
    for (let done = 0; done < changes;) {
      // Up to the end of the round, the halfway reading or the last change.
      const stop = Math.min(done + sections.length - (done % sections.length), done < half ? half : changes);
      await openInPage(Array.from({ length: stop - done }, (_, i) => sections[(done + i) % sections.length]));
      done = stop;
      if (done === half) {
        halfway = await settledMiB(app.driverPid);
        console.error(`bench_memory: settled after ${done} changes: ${shown(halfway)}`);
      }
      if (done % sections.length === 0 || done === changes) console.error(`bench_memory: after ${done} changes: ${shown(treeMiB(app.driverPid))}`);
    }
    const after = await settledMiB(app.driverPid);
    console.error(`bench_memory: settled after ${changes} changes: ${shown(after)}`);
    const measure = `memory growth, ${changes} section changes`;
    const line = (name, end, start, n) =>
      console.log(`${name.padEnd(44)} program ${end.total.toFixed(3).padStart(10)} MiB baseline ${start.total.toFixed(3).padStart(10)} MiB ratio ${(end.total / start.total).toFixed(2).padStart(5)}  n ${n}`);
    line(measure, after, before, changes);
    if (halfway) line(`memory growth, last ${changes - half} of ${changes} changes`, after, halfway, changes - half);
  } finally {
    await app.close();
    await server?.stop();
  }
}

main().catch((error) => {
  console.error(`bench_memory: ${error?.stack ?? error}`);
  process.exit(1);
});
