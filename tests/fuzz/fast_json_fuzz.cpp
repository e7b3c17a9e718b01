// libFuzzer target over the fast JSON reader and writer (src/fast_json) against nlohmann on the
// same input. The reader: where the one pass takes a text, nlohmann reads it and finds the same
// held items; a text nlohmann refuses the pass never takes. The writer: the input as a text, and
// its first eight bytes as a number, written through the fast writer give the bytes of
// nlohmann's dump(-1, ' ', false, replace), and a text it calls plain goes out as it is.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fast_json/held_items.h"
#include "fast_json/plain_writer.h"
#include "oracle.h"

namespace {

using nlohmann::ordered_json;

std::string dumped(const ordered_json& value) { return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

void check_reader(std::string_view text) {
    std::vector<quorvel::HeldItem> scanned = {{-1, -1}};  // what a pass that takes the text must replace
    const bool taken = quorvel::scan_held_items(text, scanned);
    const auto full = nlohmann::json::parse(text, nullptr, false);
    if (full.is_discarded()) {
        if (taken) fuzz::violated("took a text nlohmann refuses");
        return;
    }
    if (!taken) return;
    std::vector<quorvel::HeldItem> expected;
    quorvel::held_items_of(full, expected);
    if (scanned != expected) fuzz::violated("held items other than nlohmann's reading gives");
}

void check_writer(std::string_view text, const std::uint8_t* data, std::size_t size) {
    const std::string as_text(text);
    if (quorvel::fast_json::is_plain_text(text) && dumped(ordered_json(as_text)) != "\"" + as_text + "\"")
        fuzz::violated("a plain text that nlohmann writes otherwise");

    double number = 0;
    std::int64_t integer = 0;
    if (size >= sizeof number) std::memcpy(&number, data, sizeof number);
    if (size >= sizeof number + sizeof integer) std::memcpy(&integer, data + sizeof number, sizeof integer);

    // Several scalars through one writer, as an answer's row is written.
    std::string out;
    quorvel::fast_json::ScalarWriter writer(out);
    writer.write_text(text);
    writer.write(integer);
    writer.write(number);
    writer.write_text(text);
    writer.write(nullptr);
    const std::string expected = dumped(ordered_json(as_text)) + dumped(integer) + dumped(number) +
                                 dumped(ordered_json(as_text)) + "null";
    if (out != expected) fuzz::violated("the writer's scalars differ from nlohmann's", out);

    if (std::isfinite(number)) {
        char buffer[64];
        char* end = quorvel::fast_json::write_finite_number(buffer, buffer + sizeof buffer, number);
        if (std::string_view(buffer, static_cast<std::size_t>(end - buffer)) != dumped(number))
            fuzz::violated("a number's form other than nlohmann's", dumped(number));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_reader(text);
    check_writer(text, data, size);
    return 0;
}
