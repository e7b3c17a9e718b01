#pragma once
// The compiled-in page: the asset table the build generates from ui/dist, and the
// content security policy that goes with each page served from it.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform::gtk {

struct AssetEntry {
    std::string_view key;          // "/index.html", "/assets/<name>"
    const unsigned char* stored;   // a brotli stream
    std::size_t stored_size;
};

// Defined by the generated source.
std::span<const AssetEntry> asset_entries();
// Digests of the module script, for every page.
std::span<const std::string_view> common_script_digests();
// Digests of a page's own inline scripts (none for a page without any).
std::span<const std::string_view> page_script_digests(std::string_view page_key);
// The window icon (PNG), empty when the build has none.
std::span<const unsigned char> window_icon_png();

// Exact, case-sensitive key match; the stored stream decompressed afresh.
std::optional<std::vector<unsigned char>> get_asset(std::string_view key);
// Decompresses one brotli stream; nothing when it is broken.
std::optional<std::vector<unsigned char>> decompress(const unsigned char* data, std::size_t size);

std::string content_type_for(std::string_view key);

// The page's policy: the five fixed directives, with the digests added to script-src.
std::string content_security_policy(std::string_view server_origin, std::string_view page_key);

}  // namespace quorvel::platform::gtk
