/*
 * Serves the page's embedded assets. get_asset finds an entry by exact key and Brotli-decompresses
 * it, content_type_for picks a type from the key's extension, and content_security_policy builds
 * the policy from the server origin and the script digests common to all pages plus the given
 * page's own.
 */
#include "platform/gtk/assets.h"

#include <brotli/decode.h>

namespace quorvel::platform::gtk {

std::optional<std::vector<unsigned char>> decompress(const unsigned char* data, std::size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    // The buffer starts at the compressed size, or 64 bytes for empty input, and doubles whenever
    // the decoder fills it: 1000 input bytes give room for 1000, then 2000, then 4000 output
    // bytes.
    std::vector<unsigned char> out(size > 0 ? size : 64);
    std::size_t available_in = size;
    const uint8_t* next_in = data;
    std::size_t written = 0;
    BrotliDecoderResult result;
    do {
        if (written == out.size()) out.resize(out.size() * 2);
        std::size_t available_out = out.size() - written;
        uint8_t* next_out = out.data() + written;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        written = out.size() - available_out;
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // A truncated or corrupt stream, or bytes left over after a complete one, yields no asset
    // rather than partial data.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<std::vector<unsigned char>> get_asset(std::string_view key) {
    for (const auto& entry : asset_entries())
        if (entry.key == key) return decompress(entry.stored, entry.stored_size);
    return std::nullopt;
}

std::string content_type_for(std::string_view key) {
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".ttf", "font/ttf"},
        {".woff2", "font/woff2"},              {".webp", "image/webp"},
        {".png", "image/png"},                 {".svg", "image/svg+xml"},
        {".json", "application/json"},
    };
    // The first matching suffix wins; a key with none of these is served as generic binary.
    for (const auto& t : types)
        if (key.ends_with(t.ext)) return std::string(t.type);
    return "application/octet-stream";
}

std::string content_security_policy(std::string_view server_origin, std::string_view page_key) {
    std::string script_src = "script-src 'self'";
    for (auto d : common_script_digests()) (script_src += ' ') += d;
    for (auto d : page_script_digests(page_key)) (script_src += ' ') += d;
    // Images may also load from the server's origin, while scripts run only from the app itself or
    // when they match a listed digest.
    std::string policy = "default-src 'self'; img-src 'self' asset: http://asset.localhost data: ";
    policy += server_origin;
    policy += "; style-src 'self'; ";
    policy += script_src;
    policy += "; connect-src ipc: http://ipc.localhost";
    return policy;
}

}  // namespace quorvel::platform::gtk
