import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';

// The page's folders are layers: a module imports from its own layer or the ones below.
const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '../../ui/src');
const RANK = { core: 0, widgets: 1, frame: 2, screens: 3, 'main.js': 4 };

function modules(dir = SRC) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return modules(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

function imports(path) {
  const text = readFileSync(path, 'utf8');
  return [...text.matchAll(/^import\s+(?:[^'"]*?\sfrom\s+)?'([^']+)'/gm)]
    .map((match) => match[1])
    .filter((target) => target.startsWith('.') && target.endsWith('.js'))
    .map((target) => resolve(dirname(path), target));
}

const layer = (path) => RANK[relative(SRC, path).split('/')[0]];

test('every module sits in a layer and imports none above its own', () => {
  const upward = [];
  for (const path of modules()) {
    expect(layer(path), relative(SRC, path)).toBeTypeOf('number');
    for (const target of imports(path)) {
      if (layer(target) > layer(path)) upward.push(`${relative(SRC, path)} -> ${relative(SRC, target)}`);
    }
  }
  expect(upward).toEqual([]);
});

// A screen is a module of screens/, or a folder of it: the modules of one folder (screens/store/)
// are one screen family and share their own helpers; a screen imports no other screen.
function screenOf(path) {
  const [top, name, ...rest] = relative(SRC, path).split('/');
  if (top !== 'screens') return null;
  return rest.length ? `${name}/` : name;
}

function screenToScreen(graph) {
  const found = [];
  for (const [path, targets] of graph) {
    const own = screenOf(path);
    for (const target of targets) {
      const other = screenOf(target);
      if (own && other && other !== own) found.push(`${relative(SRC, path)} -> ${relative(SRC, target)}`);
    }
  }
  return found;
}

test('no screen imports another screen', () => {
  expect(screenToScreen(new Map(modules().map((path) => [path, imports(path)])))).toEqual([]);
});

test.each([
  ['screens/finance/invoices.js', 'screens/reports.js', true],
  ['screens/store/catalog.js', 'screens/pos.js', true],
  ['screens/pos.js', 'screens/store/common.js', true],
  ['screens/store/catalog.js', 'screens/store/common.js', false],
  ['screens/finance/invoices.js', 'widgets/print.js', false],
  ['main.js', 'screens/pos.js', false],
])('%s importing %s is screen to screen: %s', (from, to, flagged) => {
  const graph = new Map([[join(SRC, from), [join(SRC, to)]]]);
  expect(screenToScreen(graph).length > 0).toBe(flagged);
});

// The renderer table opens screens by name, past the layers: the screens fill it and the frame
// reads it; a widget or the core that wants a screen drawn takes a callback from it.
test('only the frame and the screens take the renderer table', () => {
  const table = join(SRC, 'core/screens.js');
  const takers = modules().filter((path) => imports(path).includes(table)).map((path) => relative(SRC, path));
  expect(takers.filter((path) => !/^(frame|screens)\//.test(path))).toEqual([]);
});

test('the module graph has no circle', () => {
  const graph = new Map(modules().map((path) => [path, imports(path)]));
  const done = new Set();
  const circles = [];
  const visit = (path, trail) => {
    if (trail.includes(path)) {
      circles.push([...trail.slice(trail.indexOf(path)), path].map((p) => relative(SRC, p)).join(' -> '));
      return;
    }
    if (done.has(path)) return;
    for (const target of graph.get(path) ?? []) visit(target, [...trail, path]);
    done.add(path);
  };
  for (const path of graph.keys()) visit(path, []);
  expect(circles).toEqual([]);
});
