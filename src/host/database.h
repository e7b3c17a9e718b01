#pragma once
// The local database: where the file lies, how a connection is opened, and a thin
// statement wrapper. Every step opens its own connection and closes it when it ends; beside
// them one idle connection, held while the program runs (IdleConnection), keeps the file's
// log open between steps.
// Only this wrapper (with its file check, host/integrity.*) calls SQLite itself.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "host/app.h"
#include "support/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel {

class StatementCache;

// The type of a column's value in the current row (SQLite's own numbers).
enum class ColumnType { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

// A value for one statement parameter: text, integer, real or NULL; an empty optional is NULL.
// A text is bound as a copy, so it need only live until the binding call returns.
class SqlValue {
public:
    SqlValue(std::nullptr_t) {}
    SqlValue(std::string_view text) : kind_(Kind::Text), text_(text) {}
    SqlValue(const std::string& text) : kind_(Kind::Text), text_(text) {}
    SqlValue(const char* text) : kind_(Kind::Text), text_(text) {}
    SqlValue(std::int64_t value) : kind_(Kind::Int64), int64_(value) {}
    SqlValue(int value) : kind_(Kind::Int64), int64_(value) {}
    SqlValue(double value) : kind_(Kind::Double), double_(value) {}
    template <class T>
    SqlValue(const std::optional<T>& value) : SqlValue(value ? SqlValue(*value) : SqlValue(nullptr)) {}

private:
    friend class Statement;
    enum class Kind { Null, Text, Int64, Double };
    Kind kind_ = Kind::Null;
    std::string_view text_;
    std::int64_t int64_ = 0;
    double double_ = 0;
};

class Connection {
public:
    // `checks` (the program's, outliving the connection) explains a damage error.
    Connection(sqlite3* db, const FileChecks& checks);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    ~Connection();  // closing rolls back a transaction that was not committed
    sqlite3* get() const { return db_; }
    // SQLite's English description of the last failure on this connection.
    std::string error() const;
    // Runs a batch of statements (no parameters, rows ignored); failure: the database error.
    Result<void> run_batch(const char* sql);
    // Whether the last failure on this connection reports a damaged file.
    bool damaged() const;
    // A damage error's text, followed by what is damaged and what to do.
    std::string damage_text(const std::string& sqlite_text) const;
    // Stops the statement running on this connection; from any thread while the connection lives.
    void interrupt() const;

private:
    friend class Statement;
    friend class Transaction;
    sqlite3* db_;
    const FileChecks* checks_;
    // Up to 16 prepared statements kept for reuse while the connection lives.
    std::shared_ptr<StatementCache> cache_;
};

// A prepared statement on one connection; parameters are numbered from 1.
class Statement {
public:
    // Failure: the database error text.
    static Result<Statement> prepare(Connection& connection, std::string_view sql);
    // Prepares and binds `values` to ?1, ?2, … in order; failure: `prefix` + the database error text.
    static Result<Statement> prepare(Connection& connection, std::string_view sql,
                                     std::initializer_list<SqlValue> values, std::string_view prefix = {});
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    ~Statement();

    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_int64(int index, std::int64_t value);
    Result<void> bind_double(int index, double value);
    Result<void> bind_null(int index);
    // Binds `values` to ?1, ?2, … in order.
    Result<void> bind(std::initializer_list<SqlValue> values);

    // true: a row is ready; false: done. Failure: the database error text.
    Result<bool> step();
    Result<void> reset();

    bool column_is_null(int index) const;
    std::string column_text(int index) const;
    // The same text in place: valid until the next step, reset or column call of this row.
    std::string_view column_text_view(int index) const;
    std::int64_t column_int64(int index) const;
    double column_double(int index) const;
    ColumnType column_type(int index) const;

    // Rows changed by the last completed INSERT/UPDATE/DELETE on the connection.
    std::int64_t changes() const;

private:
    Statement(sqlite3_stmt* stmt, const Connection& connection, std::string sql)
        : stmt_(stmt), db_(connection.db_), checks_(connection.checks_), cache_(connection.cache_), sql_(std::move(sql)) {}
    Result<void> check(int rc);
    Result<void> bind_value(int index, const SqlValue& value);
    sqlite3_stmt* stmt_;
    sqlite3* db_;
    const FileChecks* checks_;
    std::weak_ptr<StatementCache> cache_;  // where the statement goes back when done
    std::string sql_;
};

// Prepares `sql`, binds `values` and runs it once, for a statement whose rows are not read.
// Failure: `prefix` + the database error text.
Result<void> execute(Connection& connection, std::string_view sql, std::initializer_list<SqlValue> values = {},
                     std::string_view prefix = {});

// A transaction on one connection, rolled back when the guard ends uncommitted (a failed step,
// a failed COMMIT, an early return).
class Transaction {
public:
    // `begin`: "BEGIN DEFERRED" or "BEGIN IMMEDIATE". Failure: the database error text.
    static Result<Transaction> begin(Connection& connection, const char* begin);
    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction(const Transaction&) = delete;
    ~Transaction();
    // Failure: the database error text; the guard then rolls back.
    Result<void> commit();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_;  // null once committed
};

// The schema's tables, in the order a damage message names them, each with the name the user
// knows it by.
struct SchemaTable {
    const char* name;
    const char* shown;
};
std::span<const SchemaTable> schema_tables();

// Makes what is missing of the schema: tables, added columns, indexes.
Result<void> apply_schema(Connection& connection);

// Gives the file's free pages back when at least a quarter of it is free (below that, later
// writes use them again): a VACUUM, which costs what the file still holds and takes the write
// lock meanwhile; then cuts the log back where it is over its limit (shrink_log). For a worker,
// after a large write or delete.
Result<void> give_back_free_space(Connection& connection);

// The same after forget_rows deleted rows, except that the log is truncated whatever its size,
// so that no older frame of the deleted rows stays in it.
Result<void> give_back_forgotten_space(Connection& connection);

// Runs `sql`, a DELETE of a few rows at a time, until it deletes none, so that no step holds the
// write lock for long. The forgotten rows' content becomes unreadable in the file: the pages they
// free are zeroed until a quarter of the file is free, past which give_back_free_space's VACUUM
// removes them. Answers how many rows went. Failure: the database error.
Result<std::int64_t> forget_rows(Connection& connection, std::string_view sql, std::initializer_list<SqlValue> values);

// Where the log on disk is larger than its limit, copies it into the file and truncates it to
// nothing; true when it is within the limit now (false: a reader still held it after the busy
// timeout, and it is cut back when it next starts over). For a worker: it holds back writers
// while it waits for readers.
Result<bool> shrink_log(Connection& connection);

// The database file's full path; creates its folder. Failure: the folder messages.
Result<std::filesystem::path> database_path(App& app);
// Opens the file and runs the schema batch; the file's first opening starts its check by
// `checks` (off the window's thread, the opening waits for it), and `idle` (when given) then
// holds a connection to it. Failure: the open or prepare message.
Result<Connection> open_database(const std::filesystem::path& path, FileChecks& checks, IdleConnection* idle = nullptr);
// A connection to the existing `file` with the settings of every opening, without the schema
// batch or the file's check (the check's own). Failure: the open message.
Result<Connection> open_connection(const std::string& file, const FileChecks& checks);
// database_path then open_database, as every database step starts.
Result<Connection> open_local_database(App& app);
// Opens the file, where it exists, so that its check starts, and waits for neither (failures
// are the steps' to report): the check then runs while the first screen is drawn.
void start_file_check(App& app);

}  // namespace quorvel
