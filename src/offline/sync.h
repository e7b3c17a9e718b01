#pragma once
// Synchronisation: replays the change queue, refreshes the point-of-sale catalog and sends
// the pending local sales, in one run of `sync_pos`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dispatch.h"
#include "offline/replay.h"

namespace quorvel {

// A run that found no server, at the catalog request or at the first sale, fails with one of
// these and the client's description: the page takes either for offline (ui/src/core/pos-sync.js
// looks for the words they share), and tests/fixtures/sync-failures.json holds the texts that
// both sides' tests check.
inline constexpr const char* kNoServerForCatalogPrefix = "تعذّر الاتصال بالخادم لمزامنة المنتجات: ";
inline constexpr const char* kNoServerForSalePrefix = "تعذّر الاتصال بالخادم لمزامنة الفاتورة: ";
inline constexpr const char* kSyncNeedsSignInMessage = "يلزم الاتصال وتسجيل الدخول مجدداً قبل مزامنة المبيعات.";
// A refused sale without the server's message: this, the status and ").".
inline constexpr const char* kSaleRefusalLead = "رفض الخادم الفاتورة (HTTP ";

// One product of the point-of-sale catalog.
struct PosProduct {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> sku;
    std::int64_t quantity = 0;
    double sale_price = 0;
    std::optional<std::string> category;
};

// The answer of `sync_pos`; written with its members in this order.
struct PosSyncSummary {
    std::uint64_t products_updated = 0;
    bool pos_sync_available = true;
    bool pos_sales_sync_available = true;
    std::uint64_t sales_synced = 0;
    std::uint64_t pending_sales = 0;
    std::uint64_t conflicted_sales = 0;
    std::uint64_t operations_synced = 0;
    std::uint64_t pending_operations = 0;
    std::uint64_t conflicted_operations = 0;
    // Pending changes whose last answer was a refusal worth retrying (not a lost connection).
    std::uint64_t held_operations = 0;
    // Pending and conflicting rows of other accounts than the session's, kept for their sign-in.
    std::uint64_t other_account_operations = 0;
    std::uint64_t other_account_sales = 0;
    // Whether the local catalog differs after the run from before it (replaced by other rows,
    // or its stock lowered), so that a screen showing it needs to read it again.
    bool catalog_changed = false;
    // Changes and sales the server took in this run whose new status could not be written: they
    // stay pending and go again (the server knows the repeat), and are not counted as synced.
    std::uint64_t unrecorded_operations = 0;
    std::uint64_t unrecorded_sales = 0;
    // Why the first of them could not be written.
    std::optional<std::string> unrecorded_text;
};

ordered_json to_json(const PosSyncSummary& summary);

// Reads the catalog answer {"data": [PosProduct...]} strictly: a required member missing,
// a member named twice or a value of the wrong JSON type makes the whole answer unreadable
// (the English reason). Members the records do not name are ignored.
Result<std::vector<PosProduct>> read_pos_catalog(std::string_view body);

// Replaces the whole local catalog in one transaction; on failure the old one stays. Answers
// whether the new rows differ from the old ones (in any member, or in which products there are).
Result<bool> replace_pos_products(App& app, const std::vector<PosProduct>& products);

// Moves one queued change to "synced" (no error) or "conflict" (with the refusal text), or keeps
// it "pending" with the refusal that held it back; http_status is the refusal's status. A write
// that a damaged page of the file keeps out answers its message (the row stays as it was).
Result<std::optional<std::string>> set_operation_status(App& app, const std::string& id, std::string_view status,
                                                        const std::optional<std::string>& error,
                                                        std::optional<int> http_status);

// The pending changes of the account of the session (its hash), oldest first. Rows on a page of
// the file that cannot be read stay in it, unread.
Result<std::vector<PendingOperation>> read_pending_operations(App& app, const std::string& session);

// The command's body, a SerialTask: runs never overlap (in the program, and across programs on
// one profile through the lock of a run), so a pending sale is sent and its stock lowered once.
Result<PosSyncSummary> sync_pos(App& app);

}  // namespace quorvel
