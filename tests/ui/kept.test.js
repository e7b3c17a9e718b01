// The page's reading of the host's kept-for-the-sync answer, on the host's own texts: the C++
// tests check that tests/fixtures/kept-locally.json is what the host answers.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';
import { keptLocally, keptOffline, keptOperationId } from '../../ui/src/core/kept.js';

const FIXTURE = resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/kept-locally.json');
const fixture = JSON.parse(readFileSync(FIXTURE, 'utf8'));

describe('the host kept the change', () => {
  test.each([
    ['as the rejected text', fixture.kept, true],
    ['as an Error', new Error(fixture.kept), true],
    ['behind an earlier change of its record that the server held back', fixture.kept_behind, false],
  ])('%s: kept, with its operation id (offline: %s)', (_, error, offline) => {
    expect(keptLocally(error)).toBe(true);
    expect(keptOperationId(error)).toBe(fixture.operation_id);
    expect(keptOffline(error)).toBe(offline);
  });
});

test.each(fixture.not_kept)('any other answer of the host is a failure: %s', (text) => {
  expect(keptLocally(text)).toBe(false);
  expect(keptOffline(text)).toBe(false);
  expect(keptOperationId(text)).toBeNull();
});

test('the kept words inside another text are no kept answer', () => {
  expect(keptLocally(`تعذّر الحفظ: ${fixture.kept}`)).toBe(false);
  expect(keptLocally(fixture.kept.replace(fixture.operation_id, 'not-an-operation-id'))).toBe(false);
});
