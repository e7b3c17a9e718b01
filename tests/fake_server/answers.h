#pragma once
// The JSON answers, the clock text and the small record helpers the route files share.
#include <cstdint>
#include <optional>
#include <string>

#include "fake_server/fake_server.h"

namespace quorvel::fake {

inline constexpr const char* kJson = "application/json";

void answer(httplib::Response& res, int status, const json& body);

// {"data": data, "meta": meta} (no meta when null), the same text as `answer` writes, without
// the copy of a long list that a value holding it would make first.
void answer_data(httplib::Response& res, int status, const json& data, const json& meta = nullptr);

// {"message": text}, the form of the server's refusals and confirmations.
void answer_message(httplib::Response& res, int status, const std::string& text);

// Now in UTC, as the server writes its created_at fields: 2025-01-31T09:30:00Z.
std::string now_text();

// Without leading and trailing spaces, tabs and line breaks.
std::string trimmed(std::string text);
// ASCII letters in lower case, other bytes as they are (codes compare so).
std::string lower_ascii(std::string text);
// The object of `records` whose `id` is `id`, or null.
json* find_by_id(json& records, std::int64_t id);
// Erases the object of `records` whose `id` is `id`; false when there is none.
bool erase_by_id(json& records, std::int64_t id);
// The next id of the counter member `counter` of the shop's data (1 at first).
std::int64_t next_id(Shop& shop, const char* counter);

// The request body when it is a JSON object.
std::optional<json> body_object(const httplib::Request& req);
// The same; answers 422 and gives nothing when the body is not an object.
std::optional<json> object_body(const httplib::Request& req, httplib::Response& res);
// The string member `key` of `object`, or "" when it is absent or not a string.
std::string text_of(const json& object, const char* key);
// The finite number member `key` of `object`.
std::optional<double> number_of(const json& object, const char* key);
// A whole number sent as an integer or as a float without a fraction. Floats from 9e15 on are
// refused: past 2^53 they no longer hold every whole number.
std::optional<std::int64_t> whole_number(const json& value);
std::optional<std::int64_t> whole_number(const json& object, const char* key);
// The number in the path's capture `index`, or -1 when it does not parse.
std::int64_t path_id(const httplib::Request& req, std::size_t index = 1);
// per_page of the query: `fallback` when absent or not up to four digits, else between 1 and 100.
std::size_t per_page_of(const httplib::Request& req, std::size_t fallback);
// YYYY-MM-DD in shape (the digits are not checked as a calendar day).
bool is_date(const std::string& text);

}  // namespace quorvel::fake
