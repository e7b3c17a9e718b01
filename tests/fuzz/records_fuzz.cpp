// libFuzzer target over the record readers of server answers: the sign-in answer
// (LoginResponse), the error record (ApiError) and the point-of-sale catalog
// (PosCatalogResponse). Each is checked against the record rules applied to an independent
// reading of the same text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/api_client.h"
#include "host/session.h"
#include "offline/sync.h"
#include "oracle.h"
#include "support/json_read.h"

namespace {

using fuzz::json;

// Only floating-point values can be non-finite; integers and texts always pass.
bool finite(const json& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    if (v.is_structured())
        for (const auto& c : v)
            if (!finite(c)) return false;
    return true;
}

// Readable at all: the strict reader's rules on top of nlohmann's.
bool readable(const fuzz::LooseJson& j) {
    // Mirrors the strict reader: parsed, nested no deeper than kMaxJsonNesting, and no number read
    // as infinity.
    return j.ok && j.depth <= quorvel::kMaxJsonNesting && finite(j.value);
}

// A record of one text field: an object naming it once, or an array of exactly one element.
std::optional<std::string> one_text_field(const fuzz::LooseJson& j, const std::string& field) {
    if (!readable(j)) return std::nullopt;
    const json* v = nullptr;
    if (j.value.is_object()) {
        // The pointer "" is the top-level object, so a field named twice there refuses the record.
        if (j.repeats.contains({"", field})) return std::nullopt;
        auto it = j.value.find(field);
        if (it == j.value.end()) return std::nullopt;
        v = &*it;
    } else if (j.value.is_array() && j.value.size() == 1) {
        v = &j.value[0];
    } else {
        return std::nullopt;
    }
    // A field that is present but not a text refuses the record, e.g. {"token": 5}.
    if (!v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Order matters: it gives the positions of the array form of a product, with id at 0 and category
// at 5.
const char* const kFields[] = {"id", "name", "sku", "quantity", "sale_price", "category"};

std::optional<std::vector<quorvel::PosProduct>> catalog(const fuzz::LooseJson& j) {
    if (!readable(j)) return std::nullopt;
    const json* data = nullptr;
    std::string pointer;
    if (j.value.is_object()) {
        if (j.repeats.contains({"", "data"}) || !j.value.contains("data")) return std::nullopt;
        data = &j.value["data"];
        pointer = "/data";
    } else if (j.value.is_array() && j.value.size() == 1) {
        data = &j.value[0];
        pointer = "/0";
    } else {
        return std::nullopt;
    }
    // An empty data array is accepted and gives an empty catalog.
    if (!data->is_array()) return std::nullopt;
    std::vector<quorvel::PosProduct> products;
    for (std::size_t i = 0; i < data->size(); ++i) {
        const json& e = (*data)[i];
        json fields = json::object();
        if (e.is_object()) {
            for (const char* f : kFields)
                if (j.repeats.contains({pointer + "/" + std::to_string(i), f})) return std::nullopt;
            fields = e;
        } else if (e.is_array() && e.size() == 6) {
            for (int k = 0; k < 6; ++k) fields[kFields[k]] = e[k];
        } else {
            return std::nullopt;
        }
        // An absent or null sku or category leaves the optional empty. Any non-text value refuses
        // the whole catalog.
        auto text_or_none = [&](const char* key, std::optional<std::string>& out) {
            if (!fields.contains(key) || fields[key].is_null()) return true;
            if (!fields[key].is_string()) return false;
            out = fields[key].get<std::string>();
            return true;
        };
        quorvel::PosProduct p;
        // is_int64 refuses unsigned values above 2^63-1. sale_price takes any number, integers
        // included.
        if (!fields.contains("id") || !fuzz::is_int64(fields["id"])) return std::nullopt;
        if (!fields.contains("name") || !fields["name"].is_string()) return std::nullopt;
        if (!fields.contains("quantity") || !fuzz::is_int64(fields["quantity"])) return std::nullopt;
        if (!fields.contains("sale_price") || !fields["sale_price"].is_number()) return std::nullopt;
        if (!text_or_none("sku", p.sku) || !text_or_none("category", p.category)) return std::nullopt;
        p.id = fields["id"].get<std::int64_t>();
        p.name = fields["name"].get<std::string>();
        p.quantity = fields["quantity"].get<std::int64_t>();
        p.sale_price = fields["sale_price"].get<double>();
        products.push_back(std::move(p));
    }
    return products;
}

// Exact equality, including == on the double sale price.
bool same(const quorvel::PosProduct& a, const quorvel::PosProduct& b) {
    return a.id == b.id && a.name == b.name && a.sku == b.sku && a.quantity == b.quantity &&
           a.sale_price == b.sale_price && a.category == b.category;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto loose = fuzz::read_loose(body);

    if (quorvel::read_login_token(body) != one_text_field(loose, "token")) fuzz::violated("LoginResponse", body);

    // A 422 answer carrying the fuzzed body, so the same text is judged as an error record.
    quorvel::platform::HttpResponse refused;
    refused.status = 422;
    refused.body = body;
    if (quorvel::read_api_error(refused) != one_text_field(loose, "message")) fuzz::violated("ApiError", body);
    // The answer rule: a refusal gives the message or the text with the status.
    const auto judged = quorvel::check_server_response(refused);
    // A refusal must always fail. Its text is the message, or else the fixed fallback text naming
    // HTTP 422.
    if (judged || judged.error() != one_text_field(loose, "message").value_or("رفض الخادم الطلب (HTTP 422)."))
        fuzz::violated("the answer rule of a refusal", body);

    const auto read = quorvel::read_pos_catalog(body);
    const auto expected = catalog(loose);
    // Acceptance must agree with the oracle. When both accept, products are compared in order; a
    // refusal must carry a reason.
    if (read.has_value() != expected.has_value()) fuzz::violated("PosCatalogResponse accepted or refused wrongly", body);
    if (read) {
        if (read->size() != expected->size()) fuzz::violated("PosCatalogResponse length");
        for (std::size_t i = 0; i < read->size(); ++i)
            if (!same((*read)[i], (*expected)[i])) fuzz::violated("PosCatalogResponse product", body);
    } else if (read.error().empty()) {
        fuzz::violated("a catalog refusal without a reason");
    }
    return 0;
}
