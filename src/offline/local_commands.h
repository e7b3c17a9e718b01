#pragma once
// The point-of-sale commands that touch nothing but the local database.
#include <cstdint>
#include <optional>
#include <string>

#include "host/database.h"
#include "host/dispatch.h"

namespace quorvel {

// The product list written as JSON text row by row, without building the list's value.
Result<std::string> get_pos_products_text(App& app);
// With `synced_limit`: {"sales": every held row and the newest sent ones, "synced_count"}.
CommandResult get_local_sales(App& app, std::optional<std::int64_t> synced_limit);
// Answers the new sale's id.
CommandResult queue_pos_sale(App& app, json sale);
CommandResult discard_conflicted_sale(App& app, const std::string& sale_id);
// With `synced_limit`: {"operations": …, "synced_count"} as for the sales; with `operation_id`:
// the list of at most that one row.
CommandResult get_local_api_operations(App& app, std::optional<std::int64_t> synced_limit,
                                       const std::optional<std::string>& operation_id);
CommandResult discard_conflicted_api_operation(App& app, const std::string& operation_id);

// Row readers of the other two lists; failure: an English description of the bad row.
Result<ordered_json> read_local_sale_row(const Statement& row);
Result<ordered_json> read_local_operation_row(const Statement& row);

// The catalog quantity of one product; nullopt when the product has no row.
// Failure: the database error.
Result<std::optional<std::int64_t>> local_stock_of(Connection& connection, std::int64_t product_id);

}  // namespace quorvel
