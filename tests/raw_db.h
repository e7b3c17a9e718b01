#pragma once
// A plain SQLite connection for tests: to write rows the commands only read, to hold
// locks, and to look at the file behind the commands' backs.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quorvel::testing {

class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
        // The program's own file check reads the file on a thread of its own and may briefly
        // hold a lock (the log's index at its first read): wait for it as the program does.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;

    // Runs SQL; answers "" or the error text.
    std::string try_exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return "";
        std::string text = err ? err : "error";
        sqlite3_free(err);
        return text;
    }
    void exec(const std::string& sql) { ASSERT_EQ(try_exec(sql), "") << sql; }

    // Every row of a query, each row's columns joined with '|' (NULL as "NULL").
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i) row += '|';
                auto text = sqlite3_column_text(stmt, i);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        return out;
    }
    std::string one(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() ? "<no row>" : r.front();
    }

    // All rows of the tables the local commands touch, to see that nothing changed.
    std::vector<std::string> snapshot() {
        std::vector<std::string> all;
        for (const char* sql : {"SELECT 'p', * FROM pos_products ORDER BY rowid", "SELECT 's', * FROM pos_sales ORDER BY rowid",
                                "SELECT 'o', * FROM api_operations ORDER BY rowid"})
            for (auto& row : rows(sql)) all.push_back(row);
        return all;
    }

    sqlite3* get() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace quorvel::testing
