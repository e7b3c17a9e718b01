/*
 * Decodes strict Base64 by mapping each character through a 256-entry table built at compile time,
 * where every byte outside the alphabet, "=" included, maps to an invalid marker. Full quads are
 * decoded four characters to three bytes. A padded final quad is handled apart, so its leftover
 * bits can be checked.
 */
#include "support/base64.h"

#include <array>
#include <cstdint>

namespace quorvel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}

constexpr auto kTable = make_table();

}  // namespace

std::optional<std::vector<std::byte>> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::byte> out;
    if (text.empty()) return out;

    std::size_t padding = 0;
    // For example, "QQ==" has padding 2 and one quad, so the output is 4/4*3-2 = 1 byte; an "="
    // anywhere else reaches the table and fails as invalid.
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t full_quads = text.size() / 4 - (padding ? 1 : 0);
    out.resize(text.size() / 4 * 3 - padding);

    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* dst = out.data();
    for (std::size_t q = 0; q < full_quads; ++q, in += 4, dst += 3) {
        const std::uint8_t a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]], d = kTable[in[3]];
        // Valid values are 0 to 63, so a set top bit pair can only come from the invalid marker;
        // one test covers all four.
        if ((a | b | c | d) & 0xc0) return std::nullopt;  // a value outside the alphabet
        const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        dst[0] = std::byte(v >> 16);
        dst[1] = std::byte(v >> 8);
        dst[2] = std::byte(v);
    }
    if (padding) {
        // The last quad: two or three characters and their "="; the bits after the last
        // full byte must be zero so that only one text encodes the bytes.
        const std::uint8_t a = kTable[in[0]], b = kTable[in[1]];
        if (a == kInvalid || b == kInvalid) return std::nullopt;
        if (padding == 2) {
            // With two "=", the low four bits of b fall past the single output byte.
            if ((b & 0x0f) != 0) return std::nullopt;
            dst[0] = std::byte((a << 2) | (b >> 4));
        } else {
            const std::uint8_t c = kTable[in[2]];
            // With one "=", the low two bits of c fall past the second byte.
            if (c == kInvalid || (c & 0x03) != 0) return std::nullopt;
            dst[0] = std::byte((a << 2) | (b >> 4));
            dst[1] = std::byte(((b & 0x0f) << 4) | (c >> 2));
        }
    }
    return out;
}

}  // namespace quorvel
