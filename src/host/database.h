#pragma once
// The local database: where the file lies, how a connection is opened, and a thin
// statement wrapper. Every step opens its own connection and closes it when it ends.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "support/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel {

class StatementCache;

class Connection {
public:
    explicit Connection(sqlite3* db);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    ~Connection();  // closing rolls back a transaction that was not committed
    sqlite3* get() const { return db_; }
    // SQLite's English description of the last failure on this connection.
    std::string error() const;
    // Runs a batch of statements (no parameters, rows ignored); failure: the database error.
    Result<void> exec(const char* sql);

private:
    friend class Statement;
    sqlite3* db_;
    // Up to 16 prepared statements kept for reuse while the connection lives.
    std::shared_ptr<StatementCache> cache_;
};

// A prepared statement on one connection; parameters are numbered from 1.
class Statement {
public:
    // Failure: the database error text.
    static Result<Statement> prepare(Connection& connection, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    ~Statement();

    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_int64(int index, std::int64_t value);
    Result<void> bind_double(int index, double value);
    Result<void> bind_null(int index);

    // true: a row is ready; false: done. Failure: the database error text.
    Result<bool> step();
    Result<void> reset();

    bool column_is_null(int index) const;
    std::string column_text(int index) const;
    // The same text in place: valid until the next step, reset or column call of this row.
    std::string_view column_text_view(int index) const;
    std::int64_t column_int64(int index) const;
    double column_double(int index) const;
    int column_type(int index) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL

    // Rows changed by the last completed INSERT/UPDATE/DELETE on the connection.
    std::int64_t changes() const;

private:
    Statement(sqlite3_stmt* stmt, sqlite3* db, std::weak_ptr<StatementCache> cache, std::string sql)
        : stmt_(stmt), db_(db), cache_(std::move(cache)), sql_(std::move(sql)) {}
    Result<void> check(int rc);
    sqlite3_stmt* stmt_;
    sqlite3* db_;
    std::weak_ptr<StatementCache> cache_;  // where the statement goes back when done
    std::string sql_;
};

// The database file's full path; creates its folder. Failure: the folder messages.
Result<std::filesystem::path> database_path(App& app);
// Opens the file and runs the schema batch; `idle` (when given) then holds a connection to it.
// Failure: the open or prepare message.
Result<Connection> open_database(const std::filesystem::path& path, IdleConnection* idle = nullptr);
// database_path then open_database, as every database step starts.
Result<Connection> open_local_database(App& app);

}  // namespace quorvel
