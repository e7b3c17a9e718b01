// The page tells the host's online welcome from any other line by its text, and shows its
// offline one in its place: both must be the host's own. The C++ tests check that
// tests/fixtures/welcome.json holds the texts the host answers.
import './page.js';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';
import { OFFLINE_WELCOME, ONLINE_WELCOME, welcomeTexts } from '../../ui/src/screens/overview.js';

const HOST = JSON.parse(readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/welcome.json'), 'utf8'));

test('the welcome lines are the host\'s, and its online line becomes its offline one when the page goes offline', () => {
  expect([ONLINE_WELCOME, OFFLINE_WELCOME]).toEqual([HOST.online, HOST.offline]);
  expect(welcomeTexts({ mode: 'online', message: HOST.online }, true).line).toBe(HOST.offline);
});
