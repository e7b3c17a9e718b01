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
