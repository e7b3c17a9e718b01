#include "fake_server/answers.h"

#include <httplib.h>

#include <chrono>
#include <ctime>

namespace quorvel::fake {

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), kJson);
}

void answer_message(httplib::Response& res, int status, const std::string& text) {
    answer(res, status, {{"message", text}});
}

std::string now_text() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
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

std::int64_t next_id(Shop& shop, const char* counter) {
    const std::int64_t id = shop.data.value(counter, std::int64_t{1});
    shop.data[counter] = id + 1;
    return id;
}

}  // namespace quorvel::fake
