import { cleanPage, commandCalls, localOperations, localSales, resetPage, root, serveCommands, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { renderPos } from '../../ui/src/screens/pos.js';
import { renderBackups, renderSync, syncSummaryText } from '../../ui/src/screens/sync.js';

const ONLINE = { mode: 'online', message: '' };
const OFFLINE = { mode: 'offline', message: '' };

const host = serveCommands;
const calls = commandCalls;
const $ = (selector) => root().querySelector(selector);
const $$ = (selector) => [...root().querySelectorAll(selector)];
const rows = (section) => [...$$('.local-sales')[section].querySelectorAll('tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent.trim()));

beforeEach(() => resetPage(state));
afterEach(cleanPage);

const operation = (fields) => ({ method: 'POST', path: '/api/v1/attendance/check-out', error: null, error_status: null, other_account: false, created_at: '2026-01-03T10:00:00Z', ...fields });
const sale = (fields) => ({ error: null, other_account: false, created_at: '2026-01-02T10:00:00Z', payload: { customer_name: 'منى' }, ...fields });

describe('sync screen: rows held back by the server and rows of other accounts', () => {
  const operations = [
    operation({ id: 'held', status: 'pending', error: 'لا تملك الصلاحية', error_status: 403 }),
    operation({ id: 'waiting', status: 'pending' }),
    operation({ id: 'owner', status: 'pending', other_account: true }),
    operation({ id: 'owner-refused', status: 'conflict', error: 'مرفوض', error_status: 422, other_account: true }),
  ];
  const sales = [sale({ id: 'owner-sale', status: 'pending', other_account: true }), sale({ id: 'mine', status: 'synced', other_account: false })];

  test('shows the reason and status of a held row, and counts other accounts apart', async () => {
    host({ get_local_sales: localSales(sales), get_local_api_operations: localOperations(operations) });
    renderSync(ONLINE);
    await settle();
    expect($$('.sync-summary span').map((caption) => caption.textContent)).toEqual(['بانتظار الإرسال', 'تحتاج مراجعة', 'تمت مزامنتها', 'تنتظر حساباتها']);
    expect($$('.sync-summary strong').map((value) => value.textContent)).toEqual(['2', '0', '1', '3']);
    const [held, waiting, owner, refused] = rows(0);
    expect([held[3], held[4]]).toEqual(['أوقفه الخادم', 'HTTP 403 لا تملك الصلاحية حذف محلياً']);
    expect([waiting[3], waiting[4]]).toEqual(['بانتظار الاتصال', 'waiting']);
    for (const row of [owner, refused, rows(1)[0]]) expect(row.at(-1)).toMatch(/^ينتظر تسجيل دخول الحساب الذي أنشأه/);
    expect(refused[4]).toContain('HTTP 422 مرفوض');
    // Only the signed-in account's held row can be let go.
    expect($$('[data-discard-operation]').map((button) => button.getAttribute('data-discard-operation'))).toEqual(['held']);
    expect($$('[data-discard-sale]')).toEqual([]);
  });

  test('a held row is discarded after its own confirmation, then the screen is read again', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValue(true);
    host({ get_local_sales: [], get_local_api_operations: localOperations(operations), discard_conflicted_api_operation: null });
    renderSync(ONLINE);
    await settle();
    $('[data-discard-operation]').click();
    await settle();
    expect(calls('discard_conflicted_api_operation')).toEqual([]);
    $('[data-discard-operation]').click();
    await settle();
    expect(confirm.mock.calls.map(([question]) => question)).toEqual([
      'لن يُرسل هذا التغيير إلى الخادم بعد الآن وسيُحذف من هذا الجهاز فقط. هل تريد المتابعة؟',
      'لن يُرسل هذا التغيير إلى الخادم بعد الآن وسيُحذف من هذا الجهاز فقط. هل تريد المتابعة؟',
    ]);
    expect(calls('discard_conflicted_api_operation')).toEqual([{ operationId: 'held' }]);
    expect(calls('get_local_api_operations')).toHaveLength(2);
  });

  test.each([
    [{ held_operations: 0, other_account_operations: 0, other_account_sales: 0 }, ''],
    [{ held_operations: 2, other_account_operations: 0, other_account_sales: 0 }, ' 2 من المعلّقة أوقفها رد الخادم لا انقطاع الاتصال؛ سببها في جدول العمليات.'],
    [{ held_operations: 0, other_account_operations: 1, other_account_sales: 2 }, ' 3 محفوظة لحسابات أخرى تنتظر تسجيل دخول أصحابها.'],
    [
      { unrecorded_operations: 1, unrecorded_sales: 1, unrecorded_text: 'قُبلت الفاتورة لكن تعذّر تحديث سجل المزامنة المحلي: database or disk is full' },
      ' 2 قبلها الخادم ولم تُسجَّل على هذا الجهاز بعد؛ ستُرسل مرة أخرى ليُسجَّل قبولها: قُبلت الفاتورة لكن تعذّر تحديث سجل المزامنة المحلي: database or disk is full',
    ],
  ])('the summary of %o says what holds the rows back', (extra, tail) => {
    const summary = {
      products_updated: 1, pos_sync_available: true, pos_sales_sync_available: true, sales_synced: 0, pending_sales: 0,
      conflicted_sales: 0, operations_synced: 1, pending_operations: 2, conflicted_operations: 0, ...extra,
    };
    expect(syncSummaryText(summary)).toBe(`اكتملت المزامنة: 1 عملية نظام و0 فاتورة مرسلة؛ 2 معلّقة و0 تحتاج مراجعة.${tail}`);
  });
});

describe('a year of sent rows on the device: the screens read every held row and the newest sent ones', () => {
  // Newest first, as the host answers: an hour apart, the held rows older than every sent one.
  const hour = (n) => new Date(Date.UTC(2026, 0, 1) - n * 3_600_000).toISOString();
  const sales = [
    ...Array.from({ length: 250 }, (_, n) => sale({ id: `sent-${n}`, status: 'synced', created_at: hour(n), payload: { customer_name: `زبون ${n}` } })),
    sale({ id: 'old-pending', status: 'pending', created_at: hour(400) }),
    sale({ id: 'old-conflict', status: 'conflict', error: 'مرفوضة', created_at: hour(401) }),
    sale({ id: 'other-pending', status: 'pending', other_account: true, created_at: hour(402) }),
  ];
  const operations = [
    ...Array.from({ length: 130 }, (_, n) => operation({ id: `op-${n}`, status: 'synced', created_at: hour(n) })),
    operation({ id: 'op-pending', status: 'pending', created_at: hour(500) }),
    operation({ id: 'op-other', status: 'conflict', error: 'مرفوض', other_account: true, created_at: hour(501) }),
  ];
  const earlier = () => $$('[data-earlier-rows]').map((line) => [line.closest('.local-sales').querySelector('h2').textContent, line.textContent]);
  const pageStatus = () => $$('[data-page-status]').map((status) => status.textContent);
  const firstCells = (section) => rows(section).map((row) => row[0]);

  beforeEach(() => host({
    get_pos_products: [],
    get_local_sales: localSales(sales),
    get_local_api_operations: localOperations(operations),
    backup_action: { data: [], auto_backup: false },
  }));

  test('the sync screen draws the window, one line per list on the earlier sent rows, and counts every sent row', async () => {
    renderSync(ONLINE);
    await settle();
    expect([calls('get_local_sales'), calls('get_local_api_operations')]).toEqual([[{ syncedLimit: 100 }], [{ syncedLimit: 100 }]]);
    // Pending and conflicting rows of this account, every sent row of the device, the rows of the other account.
    expect($$('.sync-summary strong').map((value) => value.textContent)).toEqual(['2', '1', '380', '2']);
    expect(pageStatus()).toEqual(['1–10 من 102', '1–10 من 103']);
    expect(firstCells(1).slice(0, 2)).toEqual(['زبون 0', 'زبون 1']);
    expect(earlier()).toEqual([
      ['عمليات النظام', 'يحفظ هذا الجهاز 30 عملية مرسلة أقدم لا تظهر هنا؛ وصلت إلى الخادم وتجدها في أقسامها.'],
      ['فواتير نقطة البيع', 'يحفظ هذا الجهاز 150 فاتورة مرسلة أقدم لا تظهر هنا؛ تجدها على الخادم في قائمة الفواتير.'],
    ]);
  });

  test('the point of sale draws the held sales and the newest sent ones, with the line on the earlier ones', async () => {
    renderPos(OFFLINE);
    await settle();
    expect(calls('get_local_sales')).toEqual([{ syncedLimit: 100 }]);
    expect(pageStatus()).toEqual(['1–10 من 103']);
    expect(firstCells(0).slice(0, 2)).toEqual(['زبون 0', 'زبون 1']);
    expect(earlier()).toEqual([['آخر فواتير الجهاز', 'يحفظ هذا الجهاز 150 فاتورة مرسلة أقدم لا تظهر هنا؛ تجدها على الخادم في قائمة الفواتير.']]);
  });

  test('the backups screen reads the held rows alone to count the unsent work', async () => {
    renderBackups(ONLINE);
    await settle();
    expect([calls('get_local_sales'), calls('get_local_api_operations')]).toEqual([[{ syncedLimit: 0 }], [{ syncedLimit: 0 }]]);
    expect($('.notice-warning').textContent).toMatch(/^على هذا الجهاز 3 عملية لم تُزامن بعد\./);
  });

  test('with no more sent rows than the window there is no earlier line', async () => {
    host({ get_local_sales: localSales(sales.slice(240)), get_local_api_operations: localOperations(operations.slice(100)) });
    renderSync(ONLINE);
    await settle();
    expect($$('.sync-summary strong').map((value) => value.textContent)).toEqual(['2', '1', '40', '2']);
    expect(earlier()).toEqual([]);
  });
});
