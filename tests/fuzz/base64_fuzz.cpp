// libFuzzer target over the strict Base64 decoder: it agrees with a reference decoder written
// apart from it (a bit accumulator), whatever it decodes encodes back (OpenSSL) to the very
// input, and the encoding of any bytes decodes back to them.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oracle.h"
#include "support/base64.h"

namespace {

int value_of(char c) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto at = alphabet.find(c);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// RFC 4648 with its strict options: padding required, no other characters, no stray bits.
std::optional<std::string> reference(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < text.size() && pad < 3 && text[text.size() - 1 - pad] == '=') ++pad;
    if (pad > 2) return std::nullopt;
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i + pad < text.size(); ++i) {
        const int v = value_of(text[i]);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    if (bits & ((1u << count) - 1)) return std::nullopt;  // bits after the last byte
    return out;
}

std::string encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    auto bytes = quorvel::decode_base64_strict(text);
    if (!bytes) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto decoded = decode(input);
    if (decoded != reference(input)) fuzz::violated("decoded other than the reference", input);
    if (decoded && encode(*decoded) != input) fuzz::violated("decoded text that is not the encoding of its bytes", input);
    if (decode(encode(input)) != std::string(input)) fuzz::violated("an encoding that does not decode back");
    return 0;
}
