#pragma once
// Saving a downloaded file into the user's Downloads folder without overwriting anything.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/app.h"
#include "support/result.h"

namespace quorvel {

// The name's ASCII letters, digits, '-', '.' and '_', in order: what a name from the server or
// the page keeps before it is used.
std::string file_name_chars(std::string_view name);

// The name with every trailing repetition of the extension removed.
std::string_view download_stem(std::string_view name, std::string_view extension);

// Candidate n of the free-name rule: 0 is the name itself, then stem-n + extension.
std::string download_candidate(std::string_view name, std::string_view stem, std::string_view extension,
                               std::int32_t n);

// Writes the bytes under a temporary name, then gives the complete file the first free
// candidate (its stem shortened to fit the name limit) and answers its full path.
Result<std::string> save_to_downloads(App& app, std::string_view name, std::string_view extension,
                                      std::string_view bytes);

}  // namespace quorvel
