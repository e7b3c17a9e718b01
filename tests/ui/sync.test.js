import { cleanPage, commandCalls, resetPage, root, serveCommands, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { renderSync, syncSummaryText } from '../../ui/src/screens/sync.js';

const ONLINE = { mode: 'online', message: '' };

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
    host({ get_local_sales: sales, get_local_api_operations: operations });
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
    host({ get_local_sales: [], get_local_api_operations: operations, discard_conflicted_api_operation: null });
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
