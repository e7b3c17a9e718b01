#pragma once
// The financial report of a period, exported by the server as a CSV file.
#include <string_view>

#include "host/dispatch.h"

namespace quorvel {

// Exactly YYYY-MM-DD as bytes: ten bytes, "-" at the 5th and 8th, ASCII digits elsewhere.
bool is_report_date(std::string_view date);

CommandResult download_report(App& app, const std::string& from, const std::string& to);

}  // namespace quorvel
