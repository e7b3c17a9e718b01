// Every screen given an answer it cannot draw: one notice with the failure, no loading line
// left behind, no promise rejected unhandled.
import { cleanPage, invoke, resetPage, root, settle } from './page.js';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { screenRenderers } from '../../ui/src/core/screens.js';
import '../../ui/src/screens/overview.js';
import '../../ui/src/screens/pos.js';
import '../../ui/src/screens/reports.js';
import '../../ui/src/screens/finance/invoices.js';
import '../../ui/src/screens/finance/expenses.js';
import '../../ui/src/screens/finance/card-recharges.js';
import '../../ui/src/screens/store/purchases.js';
import '../../ui/src/screens/store/catalog.js';
import '../../ui/src/screens/staff.js';
import '../../ui/src/screens/repairs.js';
import '../../ui/src/screens/support.js';
import { renderInvoices } from '../../ui/src/screens/finance/invoices.js';

const ONLINE = { mode: 'online', message: '' };

const MALFORMED = [
  ['null', null],
  ['a list holding null', { data: [null], tickets: [null], card_types: [null], currencies: [null] }],
  ['a text for the list', { data: 'x', tickets: 'x', card_types: 'x', currencies: 'x' }],
  ['a number', 5],
];

// Screens whose server answers are lists get every malformed answer; a screen of one record
// (the invoice sheet) draws any object, and gets the others.
const notRecords = MALFORMED.filter(([, value]) => value === null || typeof value !== 'object');
const SCREENS = [
  'reports', 'invoices', 'expenses', 'card-recharges', 'suppliers', 'purchases', 'catalog', 'products',
  'payrolls', 'users', 'attendance', 'repairs', 'support', 'inventory',
].flatMap((section) => MALFORMED.map(([kind, value]) => [section, kind, value, (status) => screenRenderers[section](status)]));
SCREENS.push(...notRecords.map(([kind, value]) => ['invoice sheet', kind, value, (status) => renderInvoices(status, 7)]));

const rejections = [];
const keep = (reason) => rejections.push(reason);
beforeAll(() => process.on('unhandledRejection', keep));
afterAll(() => process.off('unhandledRejection', keep));

beforeEach(async () => {
  await resetPage(state);
  rejections.length = 0;
});
afterEach(cleanPage);

// Every server read answers `value`; the host's own lists are empty.
function serveEverything(value) {
  invoke.mockImplementation(async (name, args) => {
    if (name === 'api_request' && args.method === 'GET') return structuredClone(value);
    if (name === 'get_pos_products' || name === 'get_local_sales' || name === 'get_local_api_operations') return [];
    throw new Error(`unexpected ${name} ${args?.method ?? ''} ${args?.path ?? ''}`);
  });
}

async function drawn(render) {
  await render(ONLINE);
  await settle(10);
  const content = root().querySelector('.workspace-content');
  return {
    loading: content.querySelectorAll('.loading-inline').length,
    notices: [...content.querySelectorAll('.notice')].map((notice) => notice.getAttribute('role')),
  };
}

test.each(SCREENS)('%s: an answer of %s gives one error notice', async (_, __, value, render) => {
  serveEverything(value);
  expect(await drawn(render)).toEqual({ loading: 0, notices: ['alert'] });
  expect(rejections).toEqual([]);
});

describe('overview', () => {
  test.each(notRecords)(
    'a dashboard answer of %s gives its one notice and the welcome card',
    async (__, value) => {
      serveEverything(value);
      const shown = await drawn(screenRenderers.overview);
      expect(shown).toEqual({ loading: 0, notices: ['status'] });
      expect(root().querySelector('.welcome-card')).not.toBeNull();
      expect(rejections).toEqual([]);
    },
  );
});
