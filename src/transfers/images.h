#pragma once
// Pictures of products, categories and subcategories on the business server.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/dispatch.h"
#include "support/result.h"

namespace quorvel {

inline constexpr std::size_t kMaxImageBytes = 10 * 1048576;

// "/api/v1/{kind}/{id}/image" for the three kinds and an id above 0, or "نوع الصورة غير معروف.".
Result<std::string> catalog_image_path(std::string_view kind, std::int64_t id);
// The ASCII letters, digits, "-", "." and "_" of the picked name, or the default name.
std::string image_file_name(std::string_view file_name);
std::string default_image_file_name();

CommandResult upload_catalog_image(App& app, const std::string& kind, std::int64_t id, const std::string& file_name,
                                   std::string content_base64);
CommandResult delete_catalog_image(App& app, const std::string& kind, std::int64_t id);

}  // namespace quorvel
