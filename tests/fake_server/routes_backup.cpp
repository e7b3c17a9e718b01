// Backups, the report export and the catalog pictures of the fake business server.
#include <httplib.h>

#include <cstdint>
#include <string>

#include "fake_server/answers.h"
#include "fake_server/auth.h"
#include "fake_server/fake_server.h"

namespace quorvel::fake {

namespace {

// Stores raw bytes as a JSON binary value, so a backup file or picture kept in shop.data keeps
// every byte, including zero bytes and sequences that are not valid UTF-8, which a JSON string
// could not carry.
json::binary_t to_binary(const std::string& bytes) { return json::binary_t(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

// Reverses to_binary. get_binary throws when the value is not binary, so this is only given values
// written by to_binary or by store_sample_image in the catalog routes.
std::string from_binary(const json& value) {
    const auto& b = value.get_binary();
    return std::string(b.begin(), b.end());
}

// ---- backups: data.backups (records, newest first), data.backup_files (id -> bytes) ----

json backup_record(std::int64_t id, const std::string& created_at, const std::string& type, const std::string& label,
                   json summary, std::int64_t total_records, std::int64_t size, const std::string& file_name) {
    // Every record starts with restored_at null; only the restore route and the sample data set it
    // afterwards.
    return {{"id", id},
            {"created_at", created_at},
            {"restored_at", nullptr},
            {"type", type},
            {"type_label", label},
            {"summary", std::move(summary)},
            {"total_records", total_records},
            {"size_bytes", size},
            {"file_name", file_name}};
}

// The served file for sample and manual backups is a text header naming the id, followed by 512
// filler bytes. Each id therefore gives distinct bytes, and the size a record reports matches what
// download sends.
std::string sample_backup_bytes(std::int64_t id) {
    return "QUORVEL-BACKUP v1\nbackup " + std::to_string(id) + "\n" + std::string(512, '\x5a');
}

// The caller must hold shop.mutex. The id comes from next_backup_id, which is 1 when absent and is
// advanced here. size_bytes is the length of the given bytes.
std::int64_t add_backup(Shop& shop, const std::string& type, const std::string& label, json summary,
                        std::int64_t total_records, std::string file_name, const std::string& bytes) {
    auto& data = shop.data;
    const std::int64_t id = data.value("next_backup_id", std::int64_t{1});
    data["next_backup_id"] = id + 1;
    // An empty file name becomes a generated one: id 3 gives quorvel-backup-3.quorvel-backup.
    if (file_name.empty()) file_name = "quorvel-backup-" + std::to_string(id) + ".quorvel-backup";
    auto record = backup_record(id, now_text(), type, label, std::move(summary), total_records,
                                static_cast<std::int64_t>(bytes.size()), file_name);
    // Inserted at the front so the list stays newest first; the create and upload routes then
    // answer with element 0.
    data["backups"].insert(data["backups"].begin(), record);
    // The bytes are keyed by the id's decimal text, which download and delete look up with the
    // captured path digits.
    data["backup_files"][std::to_string(id)] = to_binary(bytes);
    return id;
}

// Compares each record's integer id, rendered as decimal text, with the path text, so "7" finds id
// 7 but "07" finds nothing. The returned pointer points into shop.data and is valid only while the
// lock is held and the list is unchanged.
json* find_backup(Shop& shop, const std::string& id) {
    for (auto& record : shop.data["backups"])
        if (std::to_string(record["id"].get<std::int64_t>()) == id) return &record;
    return nullptr;
}

// Two records, id 2 before id 1, to keep the newest-first order. next_backup_id 3 makes the first
// backup created afterwards id 3.
void fill_sample_backups(Shop& shop) {
    auto& data = shop.data;
    data["auto_backup"] = true;
    data["next_backup_id"] = 3;
    data["backups"] = json::array({
        backup_record(2, "2025-01-31T22:00:00Z", "auto", "تلقائية", json::array({"128 منتجاً", "342 فاتورة"}), 470,
                      static_cast<std::int64_t>(sample_backup_bytes(2).size()), "quorvel-backup-2.quorvel-backup"),
        backup_record(1, "2025-01-15T09:30:00Z", "manual", "يدوية", json::array(), 455,
                      static_cast<std::int64_t>(sample_backup_bytes(1).size()), "nightly.quorvel-backup"),
    });
    // Index 1 is the older backup, id 1, which the sample shows as already restored once.
    data["backups"][1]["restored_at"] = "2025-01-20T10:00:00Z";
    // The stored bytes come from the same function as the sizes above, so each record's size_bytes
    // equals the length download serves.
    data["backup_files"] = {{"1", to_binary(sample_backup_bytes(1))}, {"2", to_binary(sample_backup_bytes(2))}};
}

// Every backup route first calls authorized, which answers the refusal itself; the shop lock is
// taken only after that check.
void register_backups(Router& router) {
    router.on("GET", "/api/v1/backups", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!authorized(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        // value() with defaults keeps the answer well formed even when the backup keys were never
        // filled.
        answer(res, 200, {{"data", shop.data.value("backups", json::array())},
                          {"auto_backup", shop.data.value("auto_backup", false)}});
    });
    router.on("POST", "/api/v1/backups", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!authorized(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        // Reads the id that add_backup is about to take, so the generated content names the same
        // id as the new record. Both reads happen under one lock, so no other request can take
        // that id in between.
        const std::int64_t id = shop.data.value("next_backup_id", std::int64_t{1});
        // total_records is 0 for backups made through the API; only the sample records carry
        // counts.
        add_backup(shop, "manual", "يدوية", json::array({"نسخة كاملة"}), 0, "", sample_backup_bytes(id));
        answer(res, 201, {{"message", "تم إنشاء النسخة الاحتياطية."}, {"data", shop.data["backups"][0]}});
    });
    router.on("POST", "/api/v1/backups/upload", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!authorized(req, res, shop)) return;
        // The upload is a multipart form whose file part must be named backup_file. A missing or
        // empty part is refused before the lock is taken.
        auto file = req.files.find("backup_file");
        if (file == req.files.end() || file->second.content.empty()) {
            answer_message(res, 422, "ملف النسخة مطلوب.");
            return;
        }
        std::lock_guard lock(shop.mutex);
        // The uploaded part's own file name is kept; an empty name falls back to the generated one
        // inside add_backup.
        add_backup(shop, "uploaded", "مرفوعة", json::array(), 0, file->second.filename, file->second.content);
        answer(res, 201, {{"message", "تم رفع النسخة الاحتياطية."}, {"data", shop.data["backups"][0]}});
    });
    // The pattern accepts a leading minus, so a negative id still reaches the handler and gets a
    // 404 answer rather than no route at all.
    router.on("DELETE", R"(/api/v1/backups/(-?\d+))", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!authorized(req, res, shop)) return;
        std::lock_guard lock(shop.mutex);
        auto& list = shop.data["backups"];
        for (auto it = list.begin(); it != list.end(); ++it) {
            // Compares each id's decimal text with the captured text, the same rule find_backup
            // uses.
            if (std::to_string((*it)["id"].get<std::int64_t>()) != req.matches[1].str()) continue;
            // The loop returns right after erase, so the invalidated iterator is never advanced.
            list.erase(it);
            // The bytes go with the record, so a later download of this id answers 404.
            shop.data["backup_files"].erase(req.matches[1].str());
            answer_message(res, 200, "تم حذف النسخة الاحتياطية.");
            return;
        }
        answer_message(res, 404, "النسخة غير موجودة.");
    });
    router.on("POST", R"(/api/v1/backups/(-?\d+)/restore)",
              [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!authorized(req, res, shop)) return;
                  // The body must be a JSON object holding a string password. This runs before the
                  // lock and before the id lookup, so a missing password answers 422 even for an
                  // unknown id.
                  auto body = body_object(req);
                  if (!body || !body->contains("password") || !(*body)["password"].is_string()) {
                      answer_message(res, 422, "كلمة المرور مطلوبة.");
                      return;
                  }
                  std::lock_guard lock(shop.mutex);
                  // An unknown id answers 404 before any password comparison, so a wrong password
                  // is only reported for a backup that exists.
                  json* record = find_backup(shop, req.matches[1].str());
                  if (!record) {
                      answer_message(res, 404, "النسخة غير موجودة.");
                      return;
                  }
                  // Only the sample account's password constant is accepted. A restore only stamps
                  // restored_at; no other shop data changes.
                  if ((*body)["password"].get<std::string>() != kSamplePassword) {
                      answer_message(res, 422, "كلمة المرور غير صحيحة.");
                      return;
                  }
                  (*record)["restored_at"] = now_text();
                  answer_message(res, 200, "تمت استعادة النسخة بنجاح.");
              });
    router.on("GET", R"(/api/v1/backups/(-?\d+)/download)",
              [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  if (!authorized(req, res, shop)) return;
                  std::lock_guard lock(shop.mutex);
                  auto& files = shop.data["backup_files"];
                  // Files are keyed by the id's text, so the lookup uses the captured digits
                  // exactly as add_backup wrote them.
                  auto it = files.find(req.matches[1].str());
                  if (it == files.end()) {
                      answer_message(res, 404, "النسخة غير موجودة.");
                      return;
                  }
                  res.status = 200;
                  // Raw bytes rather than a JSON answer, so the client receives the file exactly
                  // as it was stored or uploaded.
                  res.set_content(from_binary(*it), "application/octet-stream");
              });
}

// ---- the report export ----

void register_report_export(Router& router) {
    // Both from and to must pass is_date. Apart from the period, every row is a fixed figure, so
    // the whole file is predictable.
    router.on("GET", "/api/v1/reports/export", [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!authorized(req, res, shop)) return;
        const std::string from = req.get_param_value("from"), to = req.get_param_value("to");
        if (!is_date(from) || !is_date(to)) {
            answer_message(res, 422, "الفترة غير صالحة.");
            return;
        }
        // A byte-order mark and CRLF lines, as spreadsheet programs expect; the client keeps them.
        std::string csv = "\xEF\xBB\xBF";
        csv += "البند,القيمة\r\n";
        // The requested dates are written back unchanged as the first two data rows.
        csv += "من," + from + "\r\n";
        csv += "إلى," + to + "\r\n";
        csv += "المبيعات,1250000\r\n";
        csv += "المصروفات,310000\r\n";
        csv += "صافي الربح,940000\r\n";
        res.status = 200;
        res.set_content(csv, "text/csv; charset=utf-8");
    });
}

// ---- catalog pictures: data.catalog_images ("kind/id" -> {file_name, bytes}); the record's
// image_url names where the picture is served ----

json* find_catalog_record(Shop& shop, const std::string& kind, const std::string& id) {
    // Products are the point of sale's store when it holds them (routes_catalog.cpp).
    if (kind == "products")
        if (json* product = find_catalog_record(shop, "pos_products", id)) return product;
    // Returns nullptr when the kind has no key in shop.data, and the callers then answer 404.
    auto it = shop.data.find(kind);
    if (it == shop.data.end()) return nullptr;
    json* list = &*it;
    // A stored list may be a paged object holding its rows under data; the search then runs over
    // those rows.
    if (list->is_object() && list->contains("data")) list = &(*list)["data"];
    if (!list->is_array()) return nullptr;
    // Only object records with an integer id take part; the id is compared as decimal text with
    // the captured digits.
    for (auto& record : *list)
        if (record.is_object() && record.contains("id") && record["id"].is_number_integer() &&
            std::to_string(record["id"].get<std::int64_t>()) == id)
            return &record;
    return nullptr;
}

std::string picture_type(const std::string& file_name) {
    auto ends = [&](const char* ext) {
        const std::string e = ext;
        // A name shorter than the extension cannot end with it, and this check also keeps substr
        // from getting an out-of-range start.
        if (file_name.size() < e.size()) return false;
        std::string tail = file_name.substr(file_name.size() - e.size());
        for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return tail == e;
    };
    if (ends(".png")) return "image/png";
    if (ends(".webp")) return "image/webp";
    if (ends(".gif")) return "image/gif";
    if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
    return "application/octet-stream";
}

void register_catalog_images(Router& router) {
    // The first capture is the kind, which is also the key into shop.data and the prefix of the
    // picture key; the second is the record's id.
    constexpr const char* kImagePath = R"(/api/v1/(products|categories|subcategories)/(\d+)/image)";
    router.on("POST", kImagePath, [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!authorized(req, res, shop)) return;
        const std::string kind = req.matches[1].str(), id = req.matches[2].str();
        // The multipart part must be named image; an empty part is refused like a missing one.
        auto file = req.files.find("image");
        if (file == req.files.end() || file->second.content.empty()) {
            answer_message(res, 422, "الصورة مطلوبة.");
            return;
        }
        std::lock_guard lock(shop.mutex);
        json* record = find_catalog_record(shop, kind, id);
        if (!record) {
            answer_message(res, 404, "السجل غير موجود.");
            return;
        }
        auto& images = shop.data["catalog_images"];
        // Each upload takes a new version number that prefixes the stored file name, so every
        // upload produces a new image_url. For example, version 4 with nova.png gives 4-nova.png.
        const std::int64_t version = shop.data.value("next_image_version", std::int64_t{1});
        shop.data["next_image_version"] = version + 1;
        const std::string file_name = std::to_string(version) + "-" + file->second.filename;
        // A record keeps one picture only: a new upload replaces the kind/id entry.
        images[kind + "/" + id] = {{"file_name", file_name}, {"bytes", to_binary(file->second.content)}};
        const std::string url =
            "https://" + req.get_header_value("Host") + "/storage/catalog/" + kind + "/" + id + "/" + file_name;
        (*record)["image_url"] = url;
        answer(res, 200, {{"message", "تم رفع الصورة."}, {"image_url", url}});
    });
    router.on("DELETE", kImagePath, [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
        if (!authorized(req, res, shop)) return;
        const std::string kind = req.matches[1].str(), id = req.matches[2].str();
        std::lock_guard lock(shop.mutex);
        json* record = find_catalog_record(shop, kind, id);
        if (!record) {
            answer_message(res, 404, "السجل غير موجود.");
            return;
        }
        // Erasing an absent key does nothing, so a record without a picture still answers 200 and
        // has image_url cleared.
        shop.data["catalog_images"].erase(kind + "/" + id);
        (*record)["image_url"] = nullptr;
        answer_message(res, 200, "تم حذف الصورة.");
    });
    // Pictures are public, as an image tag fetches them without the token.
    router.on("GET", R"(/storage/catalog/(products|categories|subcategories)/(\d+)/([^/]+))",
              [](const httplib::Request& req, httplib::Response& res, Shop& shop) {
                  // No authorization check is made here. The route still takes the lock, because
                  // uploads and deletes change catalog_images.
                  std::lock_guard lock(shop.mutex);
                  auto& images = shop.data["catalog_images"];
                  auto it = images.find(req.matches[1].str() + "/" + req.matches[2].str());
                  // The stored file name must also match the last path segment, so a URL handed
                  // out before a newer upload answers 404.
                  if (it == images.end() || (*it)["file_name"] != req.matches[3].str()) {
                      res.status = 404;
                      return;
                  }
                  res.status = 200;
                  // The content type follows the requested file name's extension.
                  res.set_content(from_binary((*it)["bytes"]), picture_type(req.matches[3].str()));
              });
}

}  // namespace

// The shop is filled under the lock before the routes are registered; each handler locks again on
// every request.
void register_backup_routes(Router& router, Shop& shop, bool sample_data) {
    {
        std::lock_guard lock(shop.mutex);
        if (sample_data) {
            fill_sample_backups(shop);
        } else {
            shop.data["backups"] = json::array();
            shop.data["auto_backup"] = false;
            shop.data["backup_files"] = json::object();
        }
        // catalog_images is reset to an empty object on every call, with or without sample data,
        // so any pictures stored there before this call are dropped.
        shop.data["catalog_images"] = json::object();
    }
    register_backups(router);
    register_report_export(router);
    register_catalog_images(router);
}

}  // namespace quorvel::fake
