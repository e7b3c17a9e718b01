#pragma once
// The local file's health. A disk fault can damage a page of the file; SQLite then answers
// "database disk image is malformed" to every statement that reaches that page. The file is
// checked once per program run (PRAGMA quick_check, at its first opening): a damaged answer cache,
// which holds only copies of server answers, is rebuilt; damage anywhere else is kept as it is,
// remembered, and every error that reports it says what is damaged and what to do.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/result.h"

struct sqlite3;

namespace quorvel {

// Whether a result code reports damage of the file.
bool is_damage(int rc);

// What the checks of this program found, file by file. Used from any thread.
class FileChecks {
public:
    // At the first opening of the file `name` by this program, on that opening's connection,
    // after the schema batch; `tables_sql` makes the tables that are missing (the rebuilt cache's).
    void check_once(sqlite3* db, const std::string& name, const char* tables_sql);
    // The tables of the file found damaged at its check (empty when none, or not checked).
    std::vector<std::string> damaged_tables(const std::string& name) const;
    // SQLite's text of a damage error on the connection, followed by what is damaged and what to do.
    std::string damage_text(sqlite3* db, const std::string& sqlite_text) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> checked_;
    std::map<std::string, std::vector<std::string>> damaged_;  // file -> tables; "" for the file itself
};

}  // namespace quorvel
