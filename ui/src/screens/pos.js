// The point of sale (local catalog, cart, sales queued on this device) and the inventory
// (the server's stock, the local catalog as fallback, +1 per scanned code).
import { appRoot, callApi, invokeCommand } from '../core/bridge.js';
import { keptLocally } from '../core/kept.js';
import { catalogVersion, syncPos } from '../core/pos-sync.js';
import { bidiTextHtml, codeRunsHtml, errorText, escapeHtml, formatDateTime, formatMoney, isolateText, listOf, noticeHtml, statusClass, statusLabel } from '../core/format.js';
import { uiIcon } from '../core/icons.js';
import { screenRenderers } from '../core/screens.js';
import { drawScreen, loadScreen, renderShell } from '../frame/frame.js';
import { recordsOf } from '../widgets/answers.js';
import { drawnContent, focusInView, LATER_PART_DRAWN, laterHtml, stillShown } from '../widgets/drawn.js';
import { earlierRowsHtml, otherAccountNote, otherAccountNoteHtml, readLocalSales, waitsForItsAccount, wireSaleDiscardButtons } from '../widgets/local-sales.js';
import { attachBarcodeScanner } from '../widgets/scanner.js';
import { dataTableHtml, renderListTable } from '../widgets/table.js';

const NO_MORE_STOCK = 'لا توجد كمية متاحة إضافية لهذا المنتج في آخر مزامنة.';
const UNKNOWN_CODE = 'لم نعثر على منتج بهذا الرمز. تحقق من الرمز أو أضف المنتج أولاً.';
const SAVE_LABEL = 'حفظ الفاتورة';
// The cards drawn at once, and again each time the end of the grid comes into sight: a catalog
// of thousands of products would otherwise cost its whole layout on every redraw.
const GRID_CHUNK = 60;
// The longest stretch a catalog read again after a sync may hold the page: the cashier scans
// meanwhile.
const SLICE_MS = 8;

function localLower(text) {
  return String(text ?? '').trim().toLocaleLowerCase();
}

function priceOf(product) {
  return typeof product?.sale_price === 'number' ? product.sale_price : 0;
}

// ---- product grid ----

// Each catalog's look-ups, made once per catalog read: products by id and by code (the first
// product of a code wins), and the lower-case text the search runs over.
const catalogIndexes = new WeakMap();

function indexProduct(index, product) {
  const id = String(product.id);
  if (!index.byId.has(id)) index.byId.set(id, product);
  const code = localLower(product.sku);
  if (code !== '' && !index.byCode.has(code)) index.byCode.set(code, product);
  index.texts.push(`${product.name ?? ''} ${product.sku ?? ''}`.toLocaleLowerCase());
}

function catalogIndex(catalog) {
  let index = catalogIndexes.get(catalog);
  if (index) return index;
  index = { byId: new Map(), byCode: new Map(), texts: [] };
  for (const product of catalog) indexProduct(index, product);
  catalogIndexes.set(catalog, index);
  return index;
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// The same look-ups, made a slice at a time with the page free between slices.
async function indexInSlices(catalog) {
  if (catalogIndexes.has(catalog)) return;
  const index = { byId: new Map(), byCode: new Map(), texts: [] };
  let next = 0;
  while (next < catalog.length) {
    const until = performance.now() + SLICE_MS;
    do {
      const end = Math.min(next + 200, catalog.length);
      for (; next < end; next += 1) indexProduct(index, catalog[next]);
    } while (next < catalog.length && performance.now() < until);
    if (next < catalog.length) await nextTask();
  }
  catalogIndexes.set(catalog, index);
}

// `stop`: the card is the grid's Tab stop.
function productCardHtml(product, stop = false) {
  const sku = product.sku ? String(product.sku) : 'بدون رمز';
  const soldOut = !(product.quantity > 0);
  return `<article class="product-card" tabindex="${stop ? 0 : -1}">
      <span class="product-category">${escapeHtml(product.category || 'منتج')}</span>
      <h3 class="product-name" title="${escapeHtml(product.name ?? '')}">${codeRunsHtml(product.name ?? '')}</h3>
      <small class="product-meta">${product.sku ? `<span class="code-text">${escapeHtml(isolateText(sku))}</span>` : escapeHtml(isolateText(sku))}${escapeHtml(` · المتاح ${isolateText(String(product.quantity))}`)}</small>
      <div class="product-card-footer">
        <strong class="product-price">${escapeHtml(formatMoney(priceOf(product)))}</strong>
        <button type="button" class="add-button" tabindex="-1" data-add-product="${escapeHtml(String(product.id))}"${soldOut ? ' disabled' : ''}>إضافة</button>
      </div>
    </article>`;
}

// What each grid shows: the matching products, how many have cards, and the watcher of its end.
const gridStates = new WeakMap();

function drawMoreCards(list) {
  const grid = gridStates.get(list);
  if (!grid) return;
  grid.observer?.disconnect();
  list.querySelector('[data-grid-more]')?.remove();
  const next = grid.matches.slice(grid.drawn, grid.drawn + GRID_CHUNK);
  grid.drawn += next.length;
  list.insertAdjacentHTML('beforeend', next.map(productCardHtml).join('') + moreCardsHtml(grid));
  watchMoreCards(list, grid);
  keepGridStop(list);
}

// The button that draws the next cards, while some are left.
function moreCardsHtml(grid) {
  const left = grid.matches.length - grid.drawn;
  if (left <= 0) return '';
  return `<button type="button" class="quiet-button product-grid-more" tabindex="-1" data-grid-more>${escapeHtml(`عرض المزيد (${left} منتج آخر)`)}</button>`;
}

// The button's click and the watcher of the grid's end.
function watchMoreCards(list, grid) {
  const more = list.querySelector('[data-grid-more]');
  if (!more) return;
  more.addEventListener('click', () => drawMoreCards(list));
  if (typeof IntersectionObserver === 'function') {
    grid.observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) drawMoreCards(list);
    }, { rootMargin: '400px' });
    grid.observer.observe(more);
  }
}

function matchingProducts(catalog, search) {
  const query = localLower(search);
  if (query === '') return catalog;
  const { texts } = catalogIndex(catalog);
  return catalog.filter((product, index) => texts[index].includes(query));
}

const NO_MATCH = '<p class="empty-state">لا توجد نتائج مطابقة.</p>';

// A grid's first screenful of the products matching the search text: its state and its markup.
function firstCards(catalog, search) {
  const grid = { matches: matchingProducts(catalog, search), drawn: 0, observer: null, stop: 0 };
  if (grid.matches.length === 0) return { grid, html: NO_MATCH };
  const cards = grid.matches.slice(0, GRID_CHUNK).map((product, index) => productCardHtml(product, index === 0));
  grid.drawn = cards.length;
  return { grid, html: cards.join('') + moreCardsHtml(grid) };
}

// The grid element takes the state of the first cards drawn into it.
function adoptCards(list, grid) {
  gridStates.get(list)?.observer?.disconnect();
  gridStates.set(list, grid);
  watchMoreCards(list, grid);
  keepGridStop(list);
}

// Draws the cards of the products matching the search text into the grid element: a first
// screenful, then more as the end of the grid comes into sight.
export function renderProductGrid(list, catalog, search = '') {
  const { grid, html } = firstCards(catalog, search);
  list.innerHTML = html;
  adoptCards(list, grid);
}

// The grid follows a catalog read again, in place: as many cards as it showed (so the reader
// keeps their place), a card kept where its product reads the same, drawn again where not.
function followCatalog(list, catalog, search = '') {
  const grid = gridStates.get(list);
  const matches = matchingProducts(catalog, search);
  if (!grid || matches.length === 0) {
    renderProductGrid(list, catalog, search);
    return;
  }
  grid.observer?.disconnect();
  list.querySelector('[data-grid-more]')?.remove();
  list.querySelector(':scope > .empty-state')?.remove();
  const cards = list.querySelectorAll(':scope > .product-card');
  const shown = Math.min(matches.length, Math.max(grid.drawn, GRID_CHUNK));
  for (let index = 0; index < shown; index += 1) {
    const html = productCardHtml(matches[index]);
    const card = cards[index];
    if (!card) list.insertAdjacentHTML('beforeend', html);
    else if (index >= grid.drawn || productCardHtml(grid.matches[index]) !== html) card.outerHTML = html;
  }
  for (let index = shown; index < cards.length; index += 1) cards[index].remove();
  const followed = { matches, drawn: shown, observer: null, stop: grid.stop, stopCard: grid.stopCard };
  gridStates.set(list, followed);
  list.insertAdjacentHTML('beforeend', moreCardsHtml(followed));
  watchMoreCards(list, followed);
  keepGridStop(list);
}

// ---- the grid by keys ----

// The grid is one Tab stop, so that Tab goes from the code field to the checkout in a few
// presses whatever the catalog: the card moved to last (at first the first) takes the focus;
// the arrow keys move between the cards, drawing more past the last, Home and End go to the
// first and last drawn; Enter or the space bar adds one of its product.
const isCard = (element) => element?.classList?.contains('product-card') === true;

function keepGridStop(list) {
  const grid = gridStates.get(list);
  if (!grid) return;
  if (grid.stopCard?.parentElement === list) return;
  // The cards come first among the grid's children: the card at the same place (the last one
  // when fewer are drawn), else the first.
  let card = list.children[Math.min(grid.stop, grid.drawn - 1)];
  if (!isCard(card)) card = list.querySelector(':scope > .product-card');
  if (!card) return;
  if (card.tabIndex !== 0) card.tabIndex = 0;
  grid.stopCard = card;
}

function setGridStop(list, card) {
  const grid = gridStates.get(list);
  if (!grid || grid.stopCard === card) return;
  if (grid.stopCard) grid.stopCard.tabIndex = -1;
  card.tabIndex = 0;
  grid.stopCard = card;
  grid.stop = Array.prototype.indexOf.call(list.children, card);
}

// The card a moving key goes to from `card`, null where there is none that way, undefined for
// a key that does not move.
function cardFor(list, card, key) {
  let count = gridStates.get(list)?.drawn ?? 0;
  const index = Array.prototype.indexOf.call(list.children, card);
  let columns = 1;
  while (columns < count && list.children[columns].offsetTop === list.children[0].offsetTop) columns += 1;
  // Right to left, the next card is the one on the left.
  const rtl = (getComputedStyle(list).direction || document.dir) === 'rtl';
  const steps = { ArrowLeft: rtl ? 1 : -1, ArrowRight: rtl ? -1 : 1, ArrowDown: columns, ArrowUp: -columns };
  let target;
  if (key === 'Home') target = 0;
  else if (key === 'End') target = count - 1;
  else if (key in steps) target = index + steps[key];
  else return undefined;
  if (target >= count && gridStates.get(list).matches.length > count) {
    drawMoreCards(list);
    count = gridStates.get(list).drawn;
  }
  // Down from a row above the last, short one: its last card.
  if (target >= count && key === 'ArrowDown' && index < count - (count % columns || columns)) target = count - 1;
  return target >= 0 && target < count ? list.children[target] : null;
}

function wireGridKeys(screen) {
  const list = screen.grid;
  list.addEventListener('focusin', (event) => {
    const card = event.target.closest('.product-card');
    if (card) setGridStop(list, card);
  });
  list.addEventListener('keydown', (event) => {
    const card = event.target;
    if (!isCard(card) || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      addOne(screen, findProduct(screen.catalog, card.querySelector('[data-add-product]').getAttribute('data-add-product')));
      return;
    }
    const next = cardFor(list, card, event.key);
    if (next === undefined) return;
    event.preventDefault();
    if (!next) return;
    setGridStop(list, next);
    focusInView(next);
  });
}

// ---- cart ----

function findProduct(catalog, id) {
  return catalogIndex(catalog).byId.get(String(id));
}

function atCap(screen, product) {
  return !product || (screen.cart.get(product.id) ?? 0) >= product.quantity;
}

function showFeedback(screen, text, kind) {
  screen.feedback.innerHTML = noticeHtml(text, kind);
}

// The cart's rows and its total.
function cartHtml(cart, catalog) {
  let total = 0;
  const rows = [];
  for (const [id, quantity] of cart) {
    const product = findProduct(catalog, id);
    const price = priceOf(product);
    total += price * quantity;
    rows.push(`<div class="cart-row">
        <div class="cart-item"><strong>${codeRunsHtml(product?.name ?? '')}</strong><small>${escapeHtml(`${formatMoney(price)} للقطعة`)}</small></div>
        <div class="quantity-control">
          <button type="button" tabindex="-1" data-cart-decrease="${escapeHtml(String(id))}" aria-label="تقليل الكمية">−</button>
          <span>${quantity}</span>
          <button type="button" tabindex="-1" data-cart-increase="${escapeHtml(String(id))}" aria-label="زيادة الكمية">+</button>
        </div>
      </div>`);
  }
  return { html: rows.length === 0 ? '<p class="empty-state">أضف منتجات للبدء.</p>' : rows.join(''), total: formatMoney(total) };
}

// The save button and each card's add button as the cart leaves them. A button already so is
// not written: the first drawing would otherwise be laid out again.
function cartButtons(screen) {
  const toggle = (button, disabled) => {
    if (button.disabled !== disabled) button.disabled = disabled;
  };
  toggle(screen.saveButton, screen.cart.size === 0 || screen.saving);
  for (const button of screen.grid.querySelectorAll('[data-add-product]')) {
    toggle(button, atCap(screen, findProduct(screen.catalog, button.getAttribute('data-add-product'))));
  }
}

// ---- the cart by keys ----

// The cart is one Tab stop, as the grid is: its button pressed or reached last (at first the
// first row's "−") takes the focus; the arrows go from button to button, right to left, up and
// down to the same button of the row above or below, Home and End to the first and last.
const CART_BUTTONS = '[data-cart-decrease], [data-cart-increase]';

function cartStopOf(button) {
  const kind = button.hasAttribute('data-cart-decrease') ? 'data-cart-decrease' : 'data-cart-increase';
  return { kind, id: button.getAttribute(kind) };
}

function keepCartStop(screen) {
  const buttons = [...screen.cartList.querySelectorAll(CART_BUTTONS)];
  const { kind, id } = screen.cartStop ?? {};
  const stop = buttons.find((button) => button.getAttribute(kind) === id) ?? buttons[0];
  if (stop) stop.tabIndex = 0;
}

function setCartStop(screen, button) {
  for (const other of screen.cartList.querySelectorAll(CART_BUTTONS)) other.tabIndex = other === button ? 0 : -1;
  screen.cartStop = cartStopOf(button);
}

// The button a moving key goes to from `button`, null where there is none that way, undefined
// for a key that does not move.
function cartButtonFor(list, button, key) {
  const buttons = [...list.querySelectorAll(CART_BUTTONS)];
  const index = buttons.indexOf(button);
  const rtl = (getComputedStyle(list).direction || document.dir) === 'rtl';
  const { kind } = cartStopOf(button);
  const sameKind = buttons.filter((other) => other.hasAttribute(kind));
  const row = sameKind.indexOf(button);
  let target;
  if (key === 'Home') target = buttons[0];
  else if (key === 'End') target = buttons.at(-1);
  else if (key === 'ArrowLeft') target = buttons[index + (rtl ? 1 : -1)];
  else if (key === 'ArrowRight') target = buttons[index + (rtl ? -1 : 1)];
  else if (key === 'ArrowDown') target = sameKind[row + 1];
  else if (key === 'ArrowUp') target = sameKind[row - 1];
  else return undefined;
  return target ?? null;
}

function wireCartKeys(screen) {
  const list = screen.cartList;
  list.addEventListener('focusin', (event) => {
    const button = event.target.closest(CART_BUTTONS);
    if (button) setCartStop(screen, button);
  });
  list.addEventListener('keydown', (event) => {
    const button = event.target.closest?.(CART_BUTTONS);
    if (!button || event.altKey || event.ctrlKey || event.metaKey) return;
    const next = cartButtonFor(list, button, event.key);
    if (next === undefined) return;
    event.preventDefault();
    if (next) focusInView(next);
  });
}

// Draws the cart rows, the total and the state of the save and add buttons.
export function renderCart(screen) {
  const { html, total } = cartHtml(screen.cart, screen.catalog);
  screen.cartList.innerHTML = html;
  keepCartStop(screen);
  screen.total.textContent = total;
  cartButtons(screen);
}

function addOne(screen, product) {
  if (atCap(screen, product)) {
    showFeedback(screen, NO_MORE_STOCK, 'warning');
    return false;
  }
  screen.cart.set(product.id, (screen.cart.get(product.id) ?? 0) + 1);
  renderCart(screen);
  return true;
}

// A scanned or typed code: the first catalog product whose code matches, one more in the cart.
export function addProductByCode(screen, code) {
  const wanted = localLower(code);
  if (wanted === '') return;
  const product = catalogIndex(screen.catalog).byCode.get(wanted);
  if (!product) {
    showFeedback(screen, UNKNOWN_CODE, 'warning');
    return;
  }
  if (!addOne(screen, product)) return;
  showFeedback(screen, `أُضيف ${product.name} إلى الفاتورة.`, 'info');
  screen.codeInput.value = '';
  focusInView(screen.codeInput);
}

// The sale as queue_pos_sale takes it, from the form and the cart.
export function buildSale(form, catalog, cart, now = new Date()) {
  const fields = form.elements;
  const saleType = fields.sale_type.value;
  const debt = saleType === 'debt';
  const paid = fields.paid_amount.value.trim() === '' ? 0 : Number(fields.paid_amount.value);
  return {
    customer_name: fields.customer_name.value.trim(),
    customer_phone: fields.customer_phone.value.trim(),
    sale_type: saleType,
    debt_due_date: debt ? fields.debt_due_date.value : null,
    paid_amount: debt && Number.isFinite(paid) ? paid : 0,
    invoiced_at: now.toISOString(),
    notes: fields.notes.value,
    items: [...cart].map(([id, quantity]) => ({
      product_id: id,
      quantity,
      unit_price: priceOf(findProduct(catalog, id)),
    })),
  };
}

function showSaleError(form, text) {
  const existing = form.querySelector('[data-sale-error]');
  if (existing) {
    existing.innerHTML = bidiTextHtml(text);
    return;
  }
  form.insertAdjacentHTML('afterbegin', `<div class="notice notice-error" role="alert" data-sale-error>${bidiTextHtml(text)}</div>`);
}

function syncCounts(summary) {
  return `${summary.products_updated} منتج، ${summary.sales_synced} فاتورة مرسلة، ${summary.pending_sales} معلّقة، ${summary.conflicted_sales} تحتاج مراجعة.`;
}

// ---- point of sale ----

// Every held sale and the newest sent ones, then the line on the earlier sent sales.
function localSalesHtml({ rows: sales, earlier }) {
  if (sales.length === 0 && earlier === 0) return '<p class="empty-state">لم تُسجّل فواتير من هذا الجهاز بعد.</p>';
  const rowHtml = (sale) => {
      const id = String(sale.id ?? '');
      const status = String(sale.status ?? '');
      const details = sale.error ? String(sale.error) : id.slice(0, 8);
      let discard = '';
      if (waitsForItsAccount(sale)) discard = ` ${otherAccountNoteHtml}`;
      else if (status === 'conflict') discard = ` <button type="button" class="text-button" data-discard-sale="${escapeHtml(id)}">حذف محلياً</button>`;
      return `<tr>
          <td>${escapeHtml(String(sale.payload?.customer_name ?? ''))}</td>
          <td>${escapeHtml(formatDateTime(sale.created_at))}</td>
          <td><span class="${escapeHtml(`sale-badge ${statusClass(status)}`.trim())}">${escapeHtml(statusLabel(status))}</span></td>
          <td>${escapeHtml(details)}${discard}</td>
        </tr>`;
    };
  const rowTexts = (sale) => {
    const details = sale.error ? String(sale.error) : String(sale.id ?? '').slice(0, 8);
    const status = String(sale.status ?? '');
    return [String(sale.payload?.customer_name ?? ''), formatDateTime(sale.created_at), statusLabel(status), waitsForItsAccount(sale) ? `${details} ${otherAccountNote}` : details];
  };
  return `${dataTableHtml(['العميل', 'التاريخ', 'الحالة', 'التفاصيل'], sales, rowHtml, rowTexts)}${earlierRowsHtml('sales', earlier)}`;
}

function cameraPanelHtml(prefix) {
  return `<div class="barcode-camera-panel" data-${prefix}-camera-panel hidden>
      <video class="barcode-camera-video" muted playsinline></video>
      <div class="barcode-camera-controls">
        <span data-${prefix}-camera-message>وجّه الكاميرا إلى رمز المنتج.</span>
        <button type="button" class="quiet-button" data-${prefix}-camera-stop>إيقاف</button>
      </div>
    </div>`;
}

const SYNCING_TEXT = 'يتم تحديث المنتجات ومزامنة الفواتير في الخلفية؛ يمكنك متابعة العمل الآن.';

// The checkout column: the cart as first drawn, its total and the sale's form.
function checkoutHtml(cart) {
  return `<aside class="pos-checkout">
        <div class="section-heading">
          <div><span class="eyebrow">ملخص الطلب</span><h2>الفاتورة الحالية</h2><p>تُحفظ محلياً قبل إرسالها للخادم.</p></div>
        </div>
        <div class="cart-list" data-cart-list>${cart.html}</div>
        <div class="cart-total"><span>الإجمالي</span><strong data-cart-total>${escapeHtml(cart.total)}</strong></div>
        <form class="sale-form" data-sale-form>
          <div class="sale-form-fields">
            <label>اسم العميل<input type="text" name="customer_name" maxlength="255" required></label>
            <label>رقم الهاتف<input type="tel" name="customer_phone" maxlength="25" inputmode="tel" required></label>
            <label>نوع البيع<select name="sale_type">
              <option value="full_payment">مدفوع بالكامل</option>
              <option value="debt">دين</option>
              <option value="gift">هدية</option>
            </select></label>
            <label data-due-date hidden>تاريخ استحقاق الدين<input type="date" name="debt_due_date"></label>
            <label data-paid-amount hidden>المبلغ المدفوع<input type="number" name="paid_amount" min="0" step="0.01" value="0"></label>
            <label>ملاحظات<textarea name="notes" rows="2" maxlength="5000"></textarea></label>
          </div>
          <button type="submit" class="primary-button" data-save-sale disabled>${SAVE_LABEL}</button>
          <p class="form-caption">الفواتير غير المتزامنة تبقى محفوظة على هذا الجهاز ولا تُحذف تلقائياً.</p>
        </form>
      </aside>`;
}

// The whole screen in one markup, its empty cart and the notice of a background sync included;
// its first cards, then the device's sales, follow in the next frames.
function posHtml(catalog, sales, notice, { cards, cart, syncing }) {
  const top = notice ? noticeHtml(notice, catalog.length > 0 ? 'info' : 'warning') : '';
  const syncNotice = syncing
    ? `<div class="notice notice-info" data-pos-sync-notice role="status">${escapeHtml(SYNCING_TEXT)}</div>`
    : '<div class="notice notice-info" data-pos-sync-notice role="status" hidden></div>';
  const emptyCatalog = `<p class="empty-state" data-pos-empty-catalog${catalog.length === 0 ? '' : ' hidden'}>لا توجد منتجات محفوظة. اتصل بالخادم واضغط «مزامنة الآن» لتحميل المنتجات.</p>`;
  return `${top}
    ${syncNotice}
    <section class="pos-welcome">
      <div class="pos-welcome-copy">
        <span class="eyebrow">مبيعات متجرك</span>
        <h2>نقطة البيع</h2>
        <p>ابحث عن المنتجات أو امسح الرمز لإضافتها بسرعة إلى الفاتورة.</p>
      </div>
      <div class="pos-welcome-stat"><strong data-pos-count>${catalog.length}</strong><span>منتج متاح للاختيار</span></div>
    </section>
    <div class="pos-layout">
      <section class="pos-catalog">
        <div class="section-heading">
          <div><span class="eyebrow">كتالوج المتجر</span><h2>اختر المنتجات</h2><p>الكمية مأخوذة من آخر مزامنة للمخزون.</p></div>
          <button type="button" class="quiet-button" data-sync${syncing ? ' disabled' : ''}>مزامنة الآن</button>
        </div>
        <form class="pos-barcode-form" data-pos-barcode-form>
          <label class="visually-hidden" for="pos-barcode">مسح رمز المنتج</label>
          <input type="search" id="pos-barcode" data-pos-barcode data-focus-from="[data-sale-form] *" placeholder="امسح الباركود أو QR أو اكتب الرمز..." autocomplete="off" dir="ltr">
          <button type="submit" class="primary-button" tabindex="-1" title="إضافة الرمز">${uiIcon('plus')}<span class="code-row-label">إضافة الرمز</span></button>
          <button type="button" class="quiet-button" data-pos-camera-toggle aria-expanded="false" title="فتح الكاميرا">${uiIcon('camera')}<span class="code-row-label">فتح الكاميرا</span></button>
        </form>
        ${cameraPanelHtml('pos')}
        <div class="barcode-feedback" data-pos-barcode-feedback aria-live="polite"></div>
        <label class="search-field"><span class="visually-hidden">بحث عن منتج</span><input type="search" data-product-search placeholder="ابحث باسم المنتج أو الرمز..."></label>
        <div class="product-grid" data-product-list>${laterHtml(cards)}</div>
        ${emptyCatalog}
      </section>
      ${checkoutHtml(cart)}
    </div>
    <section class="local-sales">
      <div class="section-heading"><div><h2>آخر فواتير الجهاز</h2><p>تابع حالة كل فاتورة ومشاكل المزامنة.</p></div></div>
      ${laterHtml(localSalesHtml(sales))}
    </section>`;
}

// The grid, the code look-up and the count follow a catalog a sync has changed; the cart, the
// form and the list of sales stay as they are. The look-ups are made in slices, and codes
// scanned meanwhile are found in the catalog shown until then.
async function reloadCatalog(screen) {
  const version = catalogVersion();
  let catalog;
  try {
    catalog = await invokeCommand('get_pos_products');
  } catch {
    return;
  }
  if (!appRoot.contains(screen.grid) || !Array.isArray(catalog)) return;
  await indexInSlices(catalog);
  if (!appRoot.contains(screen.grid)) return;
  screen.catalog = catalog;
  screen.catalogVersion = version;
  screen.content.querySelector('[data-pos-count]').textContent = String(catalog.length);
  screen.content.querySelector('[data-pos-empty-catalog]').hidden = catalog.length > 0;
  followCatalog(screen.grid, catalog, screen.search.value);
  renderCart(screen);
}

// The screen was drawn with its sync button disabled and the notice of the sync shown.
function startBackgroundSync(screen) {
  const { syncButton, syncNotice } = screen;
  const show = (kind, text) => {
    if (!appRoot.contains(syncNotice)) return;
    syncNotice.className = `notice notice-${kind}`;
    syncNotice.innerHTML = bidiTextHtml(text);
  };
  syncPos()
    .then(
      (summary) => {
        show('info', `اكتملت المزامنة بالخلفية: ${syncCounts(summary)}`);
        // Read again only when a sync changed the catalog since this screen read it.
        if (catalogVersion() !== screen.catalogVersion) return reloadCatalog(screen);
        return undefined;
      },
      (error) => {
        show('warning', `تعذّرت المزامنة بالخلفية، ويمكنك متابعة العمل بالبيانات المحفوظة محلياً: ${errorText(error)}`);
      },
    )
    .finally(() => {
      syncButton.disabled = false;
    });
}

function wireProducts(screen) {
  screen.grid.addEventListener('click', (event) => {
    const button = event.target.closest('[data-add-product]');
    if (!button) return;
    addOne(screen, findProduct(screen.catalog, button.getAttribute('data-add-product')));
  });
  screen.search.addEventListener('input', () => renderProductGrid(screen.grid, screen.catalog, screen.search.value));
  wireGridKeys(screen);
  wireCartKeys(screen);
  screen.cartList.addEventListener('click', (event) => {
    const less = event.target.closest('[data-cart-decrease]');
    const more = event.target.closest('[data-cart-increase]');
    const button = less ?? more;
    if (!button) return;
    const product = findProduct(screen.catalog, button.getAttribute(less ? 'data-cart-decrease' : 'data-cart-increase'));
    if (!product || !screen.cart.has(product.id)) return;
    const quantity = screen.cart.get(product.id) + (less ? -1 : 1);
    if (quantity <= 0) screen.cart.delete(product.id);
    else screen.cart.set(product.id, quantity);
    renderCart(screen);
    // The redraw took the pressed button: the next press goes to the same one, or to the code
    // field once the row is gone.
    const kind = less ? 'data-cart-decrease' : 'data-cart-increase';
    const again = [...screen.cartList.querySelectorAll(`[${kind}]`)]
      .find((other) => other.getAttribute(kind) === String(product.id));
    focusInView(again ?? screen.codeInput);
  });
}

// Enter in the code field adds its code: «إضافة الرمز» is for the pointer and is left out of
// the Tab order, which goes from the field to the camera.
function wireCodeEntry(screen, content) {
  const codeForm = content.querySelector('[data-pos-barcode-form]');
  codeForm.addEventListener('submit', (event) => {
    event.preventDefault();
    if (screen.codeInput.value.trim() !== '') addProductByCode(screen, screen.codeInput.value);
  });
  attachBarcodeScanner({
    input: screen.codeInput,
    panel: content.querySelector('[data-pos-camera-panel]'),
    video: content.querySelector('[data-pos-camera-panel] video'),
    message: content.querySelector('[data-pos-camera-message]'),
    toggle: content.querySelector('[data-pos-camera-toggle]'),
    stopButton: content.querySelector('[data-pos-camera-stop]'),
    onCode: (code) => addProductByCode(screen, code),
  });
}

function wireSaleForm(screen, redraw) {
  const { form, saveButton } = screen;
  const saleType = form.elements.sale_type;
  saleType.addEventListener('change', () => {
    const debt = saleType.value === 'debt';
    form.querySelector('[data-due-date]').hidden = !debt;
    form.querySelector('[data-paid-amount]').hidden = !debt;
  });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    // A second submit while one is saving would queue the same sale twice.
    if (screen.cart.size === 0 || screen.saving) return;
    const sale = buildSale(form, screen.catalog, screen.cart);
    screen.saving = true;
    saveButton.disabled = true;
    saveButton.textContent = 'جارٍ الحفظ...';
    try {
      await invokeCommand('queue_pos_sale', { sale });
    } catch (error) {
      screen.saving = false;
      saveButton.disabled = false;
      saveButton.textContent = SAVE_LABEL;
      showSaleError(form, errorText(error));
      return;
    }
    let notice;
    try {
      const summary = await syncPos();
      notice = `حُفظت الفاتورة. تمت مزامنة ${summary.sales_synced} فاتورة؛ المعلّق ${summary.pending_sales}، والتعارضات ${summary.conflicted_sales}.`;
    } catch (error) {
      notice = `حُفظت الفاتورة محلياً وستُرسل عند عودة الاتصال. ${errorText(error)}`;
    }
    redraw(notice);
  });
}

function wireSyncButton(screen, redraw) {
  screen.syncButton.addEventListener('click', async () => {
    screen.syncButton.disabled = true;
    let notice;
    try {
      notice = `اكتملت المزامنة: ${syncCounts(await syncPos())}`;
    } catch (error) {
      notice = `تعذّرت المزامنة: ${errorText(error)}`;
    }
    redraw(notice);
  });
}

function wirePos(status, screen, content) {
  const redraw = (notice) => {
    if (stillShown(content)) renderPos(status, notice, false);
  };
  wireProducts(screen);
  wireCodeEntry(screen, content);
  wireSaleForm(screen, redraw);
  wireSyncButton(screen, redraw);
}

export async function renderPos(status, notice = '', backgroundSync = true) {
  const version = catalogVersion();
  const lists = await loadScreen(status, 'pos', 'نقطة البيع', 'جارٍ تحميل المنتجات المحفوظة...', async () => [
    listOf(await invokeCommand('get_pos_products')),
    await readLocalSales(),
  ]);
  if (!lists) return;
  const [catalog, sales] = lists;

  const syncing = backgroundSync && status?.mode !== 'offline';
  const cards = firstCards(catalog, '');
  const cart = cartHtml(new Map(), catalog);
  const drawn = renderShell(status, 'pos', 'نقطة البيع', posHtml(catalog, sales, notice, { cards: cards.html, cart, syncing }));
  const content = drawnContent();

  const form = content.querySelector('[data-sale-form]');
  const screen = {
    catalog,
    catalogVersion: version,
    content,
    cart: new Map(),
    saving: false,
    grid: content.querySelector('[data-product-list]'),
    search: content.querySelector('[data-product-search]'),
    cartList: content.querySelector('[data-cart-list]'),
    total: content.querySelector('[data-cart-total]'),
    form,
    saveButton: form.querySelector('[data-save-sale]'),
    codeInput: content.querySelector('[data-pos-barcode]'),
    feedback: content.querySelector('[data-pos-barcode-feedback]'),
    syncButton: content.querySelector('[data-sync]'),
    syncNotice: content.querySelector('[data-pos-sync-notice]'),
  };
  wirePos(status, screen, content);
  // The cards come in a later frame: the grid takes them as they are drawn (a search typed
  // before draws cards of its own instead).
  screen.grid.addEventListener(LATER_PART_DRAWN, () => adoptCards(screen.grid, cards.grid), { once: true });
  wireSaleDiscardButtons(() => renderPos(status, 'تم حذف الفاتورة المتعارضة بعد تأكيدك.'));
  if (!(await drawn)) return;
  // The markup already has the empty cart's buttons; the look-ups are made once the page is free.
  void indexInSlices(catalog);

  if (syncing) startBackgroundSync(screen);
}

// ---- inventory ----

const INVENTORY_COLUMNS = [
  { key: 'name', label: 'المنتج' },
  { key: 'subcategory', label: 'التصنيف' },
  { key: 'sku', label: 'رمز المنتج', code: true },
  { key: 'quantity', label: 'الكمية' },
  { key: 'is_low', label: 'مخزون منخفض' },
];

function inventoryHtml(rows, notices) {
  const top = notices.filter(Boolean).map((text) => noticeHtml(text, 'info')).join('');
  return `${top}
    <section class="pos-checkout inventory-scan-card">
      <div class="section-heading">
        <div><span class="eyebrow">إدخال سريع للمخزون</span><h2>امسح رمز المنتج لإضافة قطعة</h2><p>كل عملية مسح تزيد كمية المنتج المطابق بوحدة واحدة. الرمز غير المعروف لن ينشئ منتجاً تلقائياً.</p></div>
      </div>
      <form class="pos-barcode-form" data-inventory-scan-form>
        <label class="visually-hidden" for="inventory-barcode">رمز المنتج للمخزون</label>
        <input type="search" id="inventory-barcode" data-inventory-barcode placeholder="امسح QR / باركود أو اكتب SKU..." autocomplete="off" dir="ltr" required>
        <button type="submit" class="primary-button">إضافة +1 للمخزون</button>
        <button type="button" class="quiet-button" data-inventory-camera-toggle aria-expanded="false">مسح بالكاميرا</button>
      </form>
      ${cameraPanelHtml('inventory')}
      <div class="barcode-feedback" data-inventory-scan-feedback aria-live="polite"></div>
    </section>
    <section class="local-sales">
      <div class="section-heading">
        <div><span class="eyebrow">حالة المنتجات</span><h2>المخزون</h2><p>يعرض كميات الخادم مباشرة، أو آخر نسخة محلية إذا انقطع الاتصال.</p></div>
        <button type="button" class="quiet-button" data-sync>تحديث</button>
      </div>
      ${renderListTable(rows, INVENTORY_COLUMNS)}
    </section>`;
}

// One more piece of the product with this code, on the server (or queued while offline).
export async function scanIncrementStock(status, code, submitButton, feedback) {
  const barcode = String(code ?? '').trim();
  if (barcode === '') return;
  const content = drawnContent();
  submitButton.disabled = true;
  let answer;
  try {
    answer = await callApi('POST', '/api/v1/inventory/scan-increment', { barcode });
  } catch (error) {
    const text = errorText(error);
    if (keptLocally(error)) {
      if (stillShown(content)) {
        renderInventory(status, `تم حفظ زيادة وحدة للمنتج ${barcode} محلياً، وستُرسل عند المزامنة. راجع صفحة المزامنة للتأكد من قبولها.`);
      }
      return;
    }
    feedback.innerHTML = noticeHtml(text, 'error');
    submitButton.disabled = false;
    return;
  }
  const message = answer?.message === undefined || answer?.message === null || answer?.message === ''
    ? 'تم تحديث المخزون.'
    : String(answer.message);
  const product = answer?.product ?? {};
  const name = product.name ?? '';
  const quantity = product.quantity ?? '';
  if (stillShown(content)) renderInventory(status, `${isolateText(message)} ${isolateText(name)} · الكمية: ${isolateText(String(quantity))}.`);
}

export async function renderInventory(status, notice = '') {
  // Out of the server's reach, the local catalog's last copy, told as such.
  const read = () => callApi('GET', '/api/v1/inventory?per_page=100', null).then(
    (answer) => ({ answer, fallback: '' }),
    async (error) => {
      const catalog = listOf(await invokeCommand('get_pos_products'));
      const rows = catalog.map((product) => ({ name: product.name, subcategory: product.category, sku: product.sku, quantity: product.quantity, is_low: false }));
      return { rows, fallback: `تعذر تحديث المخزون من الخادم؛ هذه آخر نسخة محلية. ${errorText(error)}` };
    },
  );
  const loaded = await loadScreen(status, 'inventory', 'المخزون', 'جارٍ تحميل المخزون المحلي...', read);
  if (!loaded) return;
  const content = drawScreen(status, 'inventory', 'المخزون', () => inventoryHtml(loaded.rows ?? recordsOf(loaded.answer), [loaded.fallback, notice]));
  if (!content) return;
  const form = content.querySelector('[data-inventory-scan-form]');
  const input = form.querySelector('[data-inventory-barcode]');
  const submitButton = form.querySelector('button[type="submit"]');
  const feedback = content.querySelector('[data-inventory-scan-feedback]');
  const scan = (code) => scanIncrementStock(status, code, submitButton, feedback);

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (input.value.trim() !== '') scan(input.value);
  });
  attachBarcodeScanner({
    input,
    panel: content.querySelector('[data-inventory-camera-panel]'),
    video: content.querySelector('[data-inventory-camera-panel] video'),
    message: content.querySelector('[data-inventory-camera-message]'),
    toggle: content.querySelector('[data-inventory-camera-toggle]'),
    stopButton: content.querySelector('[data-inventory-camera-stop]'),
    onCode: scan,
  });
  content.querySelector('[data-sync]').addEventListener('click', () => renderInventory(status));
}

screenRenderers.pos = renderPos;
screenRenderers.inventory = renderInventory;
