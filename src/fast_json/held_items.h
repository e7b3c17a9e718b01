#pragma once
// The items a stored sale holds: its `items` elements that are objects whose `product_id`
// and `quantity` are both JSON integers in the signed 64-bit range, in array order. A text
// that is not an object with an `items` array holds none.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel {

using HeldItem = std::pair<std::int64_t, std::int64_t>;  // product id, quantity

// One pass over the text without building its value, for every sale at every check. Fills
// `items` and answers true, or answers false when it leaves the text to the full reader:
// not JSON, and JSON it does not take (escaped names, numbers near the limits, a byte order
// mark, nesting past 64). Where it answers true, the items are those of the full reading.
bool scan_held_items(std::string_view text, std::vector<HeldItem>& items);

// The same from the value the full reader made.
void held_items_of(const nlohmann::json& sale, std::vector<HeldItem>& items);

}  // namespace quorvel
