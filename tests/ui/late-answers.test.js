// Every screen follows one rule: an answer (or a failure) that arrives after the user opened
// another screen draws nothing.
import { invoke, resetPage, root, settle } from './page.js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { state } from '../../ui/src/core/bridge.js';
import { screenRenderers } from '../../ui/src/core/screens.js';
import { navModel, renderShell } from '../../ui/src/frame/frame.js';
import '../../ui/src/screens/overview.js';
import '../../ui/src/screens/pos.js';
import '../../ui/src/screens/sync.js';
import '../../ui/src/screens/reports.js';
import '../../ui/src/screens/finance/invoices.js';
import '../../ui/src/screens/finance/expenses.js';
import '../../ui/src/screens/finance/card-recharges.js';
import '../../ui/src/screens/repairs.js';
import '../../ui/src/screens/support.js';
import '../../ui/src/screens/staff.js';
import '../../ui/src/screens/store/purchases.js';
import '../../ui/src/screens/store/catalog.js';

const status = { mode: 'online', message: 'مرحباً' };
const sections = navModel.flatMap((group) => group.sections.map((section) => section.id));

// Holds every call until released; then answers each as the screens read it (an empty list),
// or fails it.
function holdAnswers() {
  const held = [];
  invoke.mockImplementation((name) => new Promise((resolve, reject) => held.push({ name, resolve, reject })));
  return {
    get count() {
      return held.length;
    },
    async release(fail) {
      // A screen may ask again after an answer: release until nothing is held.
      for (let round = 0; round < 10 && held.length > 0; round += 1) {
        for (const call of held.splice(0)) {
          if (fail) call.reject(new Error('تعذّر الاتصال بالخادم: انتهت المهلة'));
          else call.resolve(call.name === 'api_request' ? { data: [], meta: { total: 0 } } : []);
        }
        await settle();
      }
    },
  };
}

beforeEach(async () => {
  await resetPage(state);
  root().innerHTML = '';
  vi.spyOn(window, 'alert').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('a late answer after a section change', () => {
  test('every section of the menu has a screen', () => {
    expect(sections.filter((id) => !Object.hasOwn(screenRenderers, id))).toEqual([]);
  });

  test.each(sections.flatMap((id) => [[id, 'an answer', false], [id, 'a failure', true]]))('%s: %s draws nothing', async (id, _, fail) => {
    const answers = holdAnswers();
    const opened = screenRenderers[id](status);
    await settle();
    expect(answers.count).toBeGreaterThan(0);
    // The user opens another section meanwhile.
    renderShell(status, 'overview', 'شاشة أخرى', '<p data-other-screen>شاشة أخرى</p>');
    const other = root().querySelector('.workspace-content');
    await answers.release(fail);
    await opened;
    expect(root().querySelector('.workspace-content')).toBe(other);
    expect(root().querySelector('[data-other-screen]')).not.toBeNull();
    expect(root().querySelector('.topbar h1').textContent).toBe('شاشة أخرى');
  });
});
