#include "host/integrity.h"

#include <sqlite3.h>

namespace quorvel {

namespace {

constexpr const char* kCache = "api_response_cache";

// The tables a check looks at one by one, as the user knows them.
struct Known {
    const char* table;
    const char* shown;
};
constexpr Known kTables[] = {
    {"pos_sales", "المبيعات المحفوظة على هذا الجهاز"},
    {"api_operations", "التغييرات المحفوظة بانتظار الإرسال"},
    {"pos_products", "منتجات نقطة البيع"},
    {"signed_in_account", "الحساب المسجَّل على هذا الجهاز"},
    {kCache, "النسخ المحفوظة من بيانات الخادم"},
};

std::vector<std::string> rows_of(sqlite3* db, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return {sqlite3_errmsg(db)};
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    if (rc != SQLITE_DONE) rows.emplace_back(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return rows;
}

bool whole(sqlite3* db, const std::string& check) {
    auto rows = rows_of(db, check);
    return rows.size() == 1 && rows[0] == "ok";
}

bool exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

bool has_table(sqlite3* db, const char* table) {
    return sqlite3_table_column_metadata(db, "main", table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

// The cache's table leaves the schema without a read of its pages (some cannot be read), on a
// connection of its own; the new schema version makes every connection read the schema again.
bool drop_cache_unread(const std::string& name) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    auto version = rows_of(db, "PRAGMA schema_version");
    bool ok = version.size() == 1 && exec(db, "PRAGMA writable_schema = ON") && exec(db, "BEGIN IMMEDIATE") &&
              exec(db, std::string("DELETE FROM sqlite_master WHERE tbl_name = '") + kCache + "'") &&
              exec(db, "PRAGMA schema_version = " + std::to_string(std::stoll(version[0]) + 1)) && exec(db, "COMMIT");
    if (!ok && !sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
    sqlite3_close_v2(db);
    return ok;
}

}  // namespace

bool is_damage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

void FileChecks::check_once(sqlite3* db, const std::string& name, const char* tables_sql) {
    const char* file = sqlite3_db_filename(db, "main");
    const std::string key = file && *file ? file : name;
    std::lock_guard lock(mutex_);
    if (!checked_.insert(key).second) return;
    if (whole(db, "PRAGMA quick_check")) return;

    std::vector<std::string> damaged;
    for (const auto& known : kTables)
        if (has_table(db, known.table) && !whole(db, std::string("PRAGMA quick_check(") + known.table + ")"))
            damaged.emplace_back(known.table);
    // The cache holds only copies of answers the server gives again: it starts anew.
    if (std::erase(damaged, kCache) && !(drop_cache_unread(name) && exec(db, tables_sql))) damaged.emplace_back(kCache);
    // VACUUM gives back the pages the old cache left (and any other page nothing uses); it
    // reads every table, so it runs only where none is damaged.
    if (damaged.empty() && !exec(db, "VACUUM")) damaged.emplace_back();
    if (damaged.empty() && !whole(db, "PRAGMA quick_check")) damaged.emplace_back();
    if (!damaged.empty()) damaged_[key] = std::move(damaged);
}

std::vector<std::string> FileChecks::damaged_tables(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = damaged_.find(name);
    return it == damaged_.end() ? std::vector<std::string>{} : it->second;
}

std::string FileChecks::damage_text(sqlite3* db, const std::string& sqlite_text) const {
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    const std::string name = file ? file : "";
    std::string where;
    for (const auto& table : damaged_tables(name)) {
        for (const auto& known : kTables)
            if (table == known.table) where += std::string(where.empty() ? "" : "، ") + known.shown;
    }
    const std::string file_named = "الملف المحلي " + (name.empty() ? std::string() : "«" + name + "» ");
    // The whole file (its first page, or one no table owns): nothing in it can be read now.
    if (where.empty())
        return sqlite_text + ". " + file_named +
               "تالف (عطل في القرص) أو ليس ملف قاعدة بيانات. لا تحذفه: أغلق البرنامج وانقل الملف إلى مكان آمن، ثم "
               "افتح البرنامج ليبدأ بملف جديد، وسلّم الملف المنقول للدعم الفني لاستعادة ما فيه.";
    std::string text = sqlite_text + ". " + file_named + "تالف (عطل في القرص) في: " + where +
                       ". بقية الشاشات تعمل، والمزامنة ترسل ما بقي مقروءاً منه. لا تحذف الملف: بعد المزامنة أغلق "
                       "البرنامج وانقل الملف إلى مكان آمن، ثم افتح البرنامج ليبدأ بملف جديد، وسلّم الملف المنقول "
                       "للدعم الفني لاستعادة ما لم يُقرأ.";
    return text;
}

}  // namespace quorvel
