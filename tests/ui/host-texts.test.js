// The page tells a sync run that found no server by the host's words: tests/fixtures/sync-failures.json
// holds the texts the host answers, which the C++ tests check.
import './page.js';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';
import { foundNoServer } from '../../ui/src/core/pos-sync.js';

const HOST = JSON.parse(readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/sync-failures.json'), 'utf8'));

test('a run that found no server is told from the other failures of a run by the host\'s own texts', () => {
  expect(HOST.no_server.map(foundNoServer)).toEqual(HOST.no_server.map(() => true));
  expect(HOST.not_no_server.map(foundNoServer)).toEqual(HOST.not_no_server.map(() => false));
});
