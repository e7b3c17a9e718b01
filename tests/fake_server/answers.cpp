/*
 * Shared helpers for the fake server's route handlers: writers that set a response's status and
 * JSON body, readers that pull typed values out of request bodies, queries and paths, and
 * operations on a shop's JSON record arrays. Records are found and erased by their id member, and
 * new ids come from counters kept in shop.data. The readers give empty optionals, "" or -1 instead
 * of throwing, leaving the status to the caller; object_body is the one that answers 422 itself.
 */
#include "fake_server/answers.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace quorvel::fake {

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), kJson);
}

void answer_data(httplib::Response& res, int status, const json& data, const json& meta) {
    res.status = status;
    // The text is assembled by hand, so data is dumped straight into it: data [1,2] with a null
    // meta gives {"data":[1,2]}.
    std::string text = "{\"data\":" + data.dump();
    if (!meta.is_null()) text += ",\"meta\":" + meta.dump();
    res.set_content(std::move(text += '}'), kJson);
}

void answer_message(httplib::Response& res, int status, const std::string& text) {
    answer(res, status, {{"message", text}});
}

std::string now_text() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    // gmtime_r writes into the local tm rather than a shared static buffer. The 20-character
    // result fits in buf.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // For "  ab \n", first is 2 and the last non-space is at 3, so substr(2, 2) gives "ab". An
    // all-space text has already returned "".
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

json* find_by_id(json& records, std::int64_t id) {
    for (auto& record : records)
        if (record.is_object() && record.contains("id") && record["id"] == id) return &record;
    return nullptr;
}

bool erase_by_id(json& records, std::int64_t id) {
    json* record = find_by_id(records, id);
    if (!record) return false;
    // The index is the record's offset from the first element, which holds because a json array
    // keeps its elements in one contiguous vector.
    records.erase(static_cast<std::size_t>(record - &records[0]));
    return true;
}

std::int64_t next_id(Shop& shop, const char* counter) {
    // A missing counter reads as 1 and is stored as 2, so successive calls give 1, 2, 3, and so
    // on.
    const std::int64_t id = shop.data.value(counter, std::int64_t{1});
    shop.data[counter] = id + 1;
    return id;
}

std::optional<json> body_object(const httplib::Request& req) {
    // Parsing with exceptions off gives a discarded value on bad JSON, so neither bad syntax nor a
    // non-object body throws.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

std::optional<json> object_body(const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req);
    if (!body) answer_message(res, 422, "البيانات المرسلة غير صالحة.");
    return body;
}

std::string text_of(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<double> number_of(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    // NaN and infinite values count as absent.
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::optional<std::int64_t> whole_number(const json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // Unsigned values above the int64 maximum would turn negative in the cast, so they are
        // refused.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 3.0 gives 3, while 3.5 and 1e16 give nothing.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::int64_t> whole_number(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return whole_number(*it);
}

std::int64_t path_id(const httplib::Request& req, std::size_t index) {
    try {
        // stoll reads the leading number, so "12x" gives 12. No digits or an out-of-range value
        // throws, and both cases become -1, which next_id never issues.
        return std::stoll(req.matches[index].str());
    } catch (...) {
        return -1;
    }
}

std::size_t per_page_of(const httplib::Request& req, std::size_t fallback) {
    const std::string text = req.get_param_value("per_page");
    // The four-digit limit keeps stoul far from overflow. "0" clamps to 1 and "500" to 100, while
    // "-3" or "10000" give the fallback.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
    return std::clamp<std::size_t>(std::stoul(text), 1, 100);
}

bool is_date(const std::string& text) {
    if (text.size() != 10) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((i == 4 || i == 7) ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

}  // namespace quorvel::fake
