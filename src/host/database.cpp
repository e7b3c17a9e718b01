#include "host/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "host/integrity.h"

namespace quorvel {

namespace {

constexpr const char* kDatabaseFile = "quorvel-desktop.sqlite";
constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kStatementCacheSize = 16;

constexpr const char* kConnectionPragmas = R"sql(PRAGMA foreign_keys = ON;
PRAGMA journal_mode = WAL;
)sql";

// The size the log is cut back to when it starts over (about what it reaches between two
// automatic checkpoints); the system library's own setting keeps its largest size for good.
#define QV_LOG_LIMIT_BYTES 4194304
constexpr std::int64_t kLogLimitBytes = QV_LOG_LIMIT_BYTES;
// Every connection: deleted rows are overwritten in their pages, and freed pages are not written
// again (the system library's full secure delete writes each one, zeroed, into the log);
// forget_rows zeroes them where no VACUUM follows.
#define QV_TEXT(x) #x
#define QV_TEXT_OF(x) QV_TEXT(x)
constexpr const char* kEveryConnectionPragmas =
    "PRAGMA secure_delete = FAST; PRAGMA journal_size_limit = " QV_TEXT_OF(QV_LOG_LIMIT_BYTES);

constexpr const char* kTables = R"sql(CREATE TABLE IF NOT EXISTS pos_products (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    sku TEXT,
    quantity INTEGER NOT NULL CHECK (quantity >= 0),
    sale_price REAL NOT NULL CHECK (sale_price >= 0),
    category TEXT
);
CREATE TABLE IF NOT EXISTS pos_sales (
    id TEXT PRIMARY KEY,
    status TEXT NOT NULL CHECK (status IN ('pending', 'synced', 'conflict')),
    payload_json TEXT NOT NULL,
    error_message TEXT,
    created_at TEXT NOT NULL,
    account_key TEXT
);
CREATE TABLE IF NOT EXISTS api_operations (
    id TEXT PRIMARY KEY,
    method TEXT NOT NULL CHECK (method IN ('POST', 'PUT', 'DELETE')),
    path TEXT NOT NULL,
    body_json TEXT,
    status TEXT NOT NULL CHECK (status IN ('pending', 'synced', 'conflict')),
    error_message TEXT,
    created_at TEXT NOT NULL,
    account_key TEXT,
    error_status INTEGER
);
CREATE TABLE IF NOT EXISTS api_response_cache (
    principal_hash TEXT NOT NULL,
    path TEXT NOT NULL,
    response_json TEXT NOT NULL,
    fetched_at TEXT NOT NULL,
    PRIMARY KEY (principal_hash, path)
);
CREATE TABLE IF NOT EXISTS signed_in_account (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    account_key TEXT NOT NULL,
    principal_hash TEXT NOT NULL
);
)sql";

constexpr SchemaTable kSchemaTables[] = {
    {"pos_sales", "المبيعات المحفوظة على هذا الجهاز"},
    {"api_operations", "التغييرات المحفوظة بانتظار الإرسال"},
    {"pos_products", "منتجات نقطة البيع"},
    {"signed_in_account", "الحساب المسجَّل على هذا الجهاز"},
    {"synced_row_counts", "عدد المبيعات والتغييرات المرسلة"},
    {"api_response_cache", "النسخ المحفوظة من بيانات الخادم"},
};

// Columns added after the first files were written. Their rows get NULL: a held row without an
// account belongs to whoever signs in next, as every row did before.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* sql;
};
constexpr AddedColumn kAddedColumns[] = {
    {"pos_sales", "account_key", "ALTER TABLE pos_sales ADD COLUMN account_key TEXT"},
    {"api_operations", "account_key", "ALTER TABLE api_operations ADD COLUMN account_key TEXT"},
    {"api_operations", "error_status", "ALTER TABLE api_operations ADD COLUMN error_status INTEGER"},
};

// The count of each queue's sent rows, kept by triggers so that reading it costs the same after
// a year of sent rows as on the first day, whoever writes the rows. The table, its filling from
// the rows and the triggers are made in one transaction: the table stands for the whole, and
// where it is missing the triggers are made again with it.
#define QV_SYNCED_COUNT_TRIGGERS(table)                                                                  \
    "DROP TRIGGER IF EXISTS " table "_synced_insert;\n"                                                  \
    "DROP TRIGGER IF EXISTS " table "_synced_delete;\n"                                                  \
    "DROP TRIGGER IF EXISTS " table "_synced_status;\n"                                                  \
    "INSERT INTO synced_row_counts SELECT '" table "', count(*) FROM " table " WHERE status = 'synced';\n" \
    "CREATE TRIGGER " table "_synced_insert AFTER INSERT ON " table " WHEN NEW.status = 'synced' BEGIN\n" \
    "  UPDATE synced_row_counts SET synced = synced + 1 WHERE table_name = '" table "';\nEND;\n"        \
    "CREATE TRIGGER " table "_synced_delete AFTER DELETE ON " table " WHEN OLD.status = 'synced' BEGIN\n" \
    "  UPDATE synced_row_counts SET synced = synced - 1 WHERE table_name = '" table "';\nEND;\n"        \
    "CREATE TRIGGER " table "_synced_status AFTER UPDATE OF status ON " table "\n"                        \
    "  WHEN (OLD.status = 'synced') <> (NEW.status = 'synced') BEGIN\n"                                   \
    "  UPDATE synced_row_counts SET synced = synced + CASE NEW.status WHEN 'synced' THEN 1 ELSE -1 END\n" \
    "  WHERE table_name = '" table "';\nEND;\n"
constexpr const char* kSyncedCounts =
    "CREATE TABLE synced_row_counts (\n"
    "    table_name TEXT PRIMARY KEY,\n"
    "    synced INTEGER NOT NULL\n"
    ");\n" QV_SYNCED_COUNT_TRIGGERS("pos_sales") QV_SYNCED_COUNT_TRIGGERS("api_operations");
#undef QV_SYNCED_COUNT_TRIGGERS

// After the columns, so that an older file gets them first.
constexpr const char* kIndexes = R"sql(CREATE INDEX IF NOT EXISTS pos_sales_status_created_at ON pos_sales (status, created_at);
CREATE INDEX IF NOT EXISTS api_operations_status_created_at ON api_operations (status, created_at);
CREATE INDEX IF NOT EXISTS pos_sales_account_status ON pos_sales (account_key, status, created_at);
CREATE INDEX IF NOT EXISTS api_operations_account_status ON api_operations (account_key, status, created_at);
)sql";

bool has_column(sqlite3* db, const char* table, const char* column) {
    return sqlite3_table_column_metadata(db, "main", table, column, nullptr, nullptr, nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

// True only where the tables, added columns and indexes of the schema exist, so that each of
// its statements is a no-op; these look-ups cost far less than parsing the CREATE statements.
bool tables_present(sqlite3* db) {
    for (const auto& table : kSchemaTables)  // synced_row_counts among them, with its triggers
        if (!has_column(db, table.name, nullptr)) return false;
    for (const auto& added : kAddedColumns)
        if (!has_column(db, added.table, added.column)) return false;
    // One statement that names every index: it prepares only where all of them exist.
    constexpr const char* kProbe =
        "SELECT 1 FROM main.pos_sales AS a INDEXED BY pos_sales_status_created_at,"
        " main.pos_sales AS b INDEXED BY pos_sales_account_status,"
        " main.api_operations AS c INDEXED BY api_operations_status_created_at,"
        " main.api_operations AS d INDEXED BY api_operations_account_status";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, kProbe, -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK;
}

std::string file_of(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    return file ? file : "";
}

// A damaged file's error also says what is damaged and what to do, which the file's check finds.
// Off the window's thread the check has ended at the opening. On it, the check may still run:
// the error waits for it, unless the connection holds a transaction (the check may need the
// write lock to rebuild the cache).
std::string explain_damage(const FileChecks& checks, sqlite3* db, const std::string& sqlite_text) {
    const std::string file = file_of(db);
    if (OnWindowThread::here() && sqlite3_get_autocommit(db)) checks.wait(file);
    return checks.damage_text(file, sqlite_text);
}

std::string message_of(const FileChecks* checks, sqlite3* db, int rc) {
    if (db && checks && is_damage(rc)) return explain_damage(*checks, db, sqlite3_errmsg(db));
    if (db) return sqlite3_errmsg(db);
    return sqlite3_errstr(rc);
}

std::error_code last_error() { return {errno, std::system_category()}; }

// The folder holds the shop's sales, queued changes and cached answers: the user's own (0700),
// made so whatever the umask and narrowed when an earlier run left it open to others.
std::error_code make_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    if (errno != EEXIST) return last_error();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return last_error();
    if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), info.st_mode & 0700) != 0) return last_error();
    return {};
}

// SQLite creates the file 0644 less the umask and gives its -wal and -shm files the file's own
// mode, so the file is made 0600 before SQLite opens it; files left wider are narrowed.
std::error_code make_private_file(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno != ENOENT) return last_error();
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return last_error();
        ::close(fd);
        return {};
    }
    if (!S_ISREG(info.st_mode) || (info.st_mode & 077) == 0) return {};  // SQLite reports what is no file
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string name = file.native() + suffix;
        if (::chmod(name.c_str(), 0600) != 0 && (errno != ENOENT || *suffix == '\0')) return last_error();
    }
    return {};
}

}  // namespace

// One idle connection to the file, held while the program runs. With it a step's connection is
// never the last to close, so SQLite keeps the write-ahead log and its index instead of
// checkpointing, deleting and rebuilding them at every close. It runs no step's statements; a
// new path (tests) replaces it, and where it cannot be opened the steps go on without it.
void IdleConnection::hold(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (db_ && name_ == name) return;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    // A first read opens the log and its index, which the connection then keeps.
    if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return;
    }
    db_ = db;
    name_ = name;
}

IdleConnection::~IdleConnection() {
    if (db_) sqlite3_close_v2(db_);
}

// Idle prepared statements of one connection, most recently used first. A statement
// in use is out of the cache; it comes back reset when its Statement ends.
class StatementCache {
public:
    ~StatementCache() { clear(); }

    sqlite3_stmt* take(std::string_view sql) {
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->first == sql) {
                sqlite3_stmt* stmt = it->second;
                idle_.erase(it);
                return stmt;
            }
        }
        return nullptr;
    }

    void give_back(std::string sql, sqlite3_stmt* stmt) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (const auto& entry : idle_) {
            if (entry.first == sql) {  // a second copy in use at the same time
                sqlite3_finalize(stmt);
                return;
            }
        }
        idle_.emplace_front(std::move(sql), stmt);
        if (idle_.size() > kStatementCacheSize) {
            sqlite3_finalize(idle_.back().second);
            idle_.pop_back();
        }
    }

    void clear() {
        for (auto& entry : idle_) sqlite3_finalize(entry.second);
        idle_.clear();
    }

private:
    std::list<std::pair<std::string, sqlite3_stmt*>> idle_;
};

Connection::Connection(sqlite3* db, const FileChecks& checks)
    : db_(db), checks_(&checks), cache_(std::make_shared<StatementCache>()) {}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), checks_(other.checks_), cache_(std::move(other.cache_)) {
    other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (cache_) cache_->clear();
        if (db_) sqlite3_close_v2(db_);
        db_ = other.db_;
        checks_ = other.checks_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
    }
    return *this;
}

Connection::~Connection() {
    if (cache_) cache_->clear();
    // close_v2 waits for statements still alive; an open transaction is rolled back.
    if (db_) sqlite3_close_v2(db_);
}

std::string Connection::error() const { return db_ ? sqlite3_errmsg(db_) : "no database connection"; }

bool Connection::damaged() const { return db_ && is_damage(sqlite3_extended_errcode(db_)); }

std::string Connection::damage_text(const std::string& sqlite_text) const {
    return explain_damage(*checks_, db_, sqlite_text);
}

void Connection::interrupt() const {
    if (db_) sqlite3_interrupt(db_);
}

Result<void> Connection::run_batch(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : message_of(checks_, db_, rc);
        if (message && is_damage(rc)) text = explain_damage(*checks_, db_, text);
        sqlite3_free(message);
        return fail(std::move(text));
    }
    return {};
}

std::span<const SchemaTable> schema_tables() { return kSchemaTables; }

// The schema batch, for a file where part of it is missing. Columns are added under the write
// lock, after a fresh look at the schema, so that two openings at once add each only once.
Result<void> apply_schema(Connection& connection) {
    sqlite3* db = connection.get();
    TRY(connection.run_batch(kTables));
    auto missing = [db] {
        for (const auto& added : kAddedColumns)
            if (!has_column(db, added.table, added.column)) return true;
        return !has_column(db, "synced_row_counts", nullptr);
    };
    if (missing()) {
        auto transaction = TRY(Transaction::begin(connection, "BEGIN IMMEDIATE"));
        TRY(connection.run_batch("SELECT 1 FROM sqlite_master LIMIT 1"));  // reloads a schema changed meanwhile
        for (const auto& column : kAddedColumns)
            if (!has_column(db, column.table, column.column)) TRY(connection.run_batch(column.sql));
        if (!has_column(db, "synced_row_counts", nullptr)) TRY(connection.run_batch(kSyncedCounts));
        TRY(transaction.commit());
    }
    return connection.run_batch(kIndexes);
}

namespace {

Result<std::int64_t> pragma_number(Connection& connection, const char* sql) {
    auto statement = TRY(Statement::prepare(connection, sql));
    if (!TRY(statement.step())) return fail(std::string("no answer to ") + sql);
    return statement.column_int64(0);
}

// Whether at least a quarter of the file is free, so that give_back_free_space vacuums it.
Result<bool> quarter_free(Connection& connection) {
    const std::int64_t free = TRY(pragma_number(connection, "PRAGMA freelist_count"));
    return free > 0 && free * 4 >= TRY(pragma_number(connection, "PRAGMA page_count"));
}

}  // namespace

Result<std::int64_t> forget_rows(Connection& connection, std::string_view sql,
                                 std::initializer_list<SqlValue> values) {
    std::int64_t forgotten = 0;
    bool zeroing = !TRY(quarter_free(connection));
    if (zeroing) TRY(connection.run_batch("PRAGMA secure_delete = ON"));
    for (;;) {
        auto statement = TRY(Statement::prepare(connection, sql, values));
        TRY(statement.step());
        if (statement.changes() == 0) break;
        forgotten += statement.changes();
        // Past the quarter, the VACUUM removes the freed pages: no need to write them first.
        if (zeroing && TRY(quarter_free(connection))) {
            TRY(connection.run_batch("PRAGMA secure_delete = FAST"));
            zeroing = false;
        }
    }
    if (zeroing) TRY(connection.run_batch("PRAGMA secure_delete = FAST"));
    return forgotten;
}

namespace {

// Copies the log into the file and truncates it to nothing. PASSIVE first copies without holding
// back writers; TRUNCATE then has little left to copy while it does (it waits for readers of the
// old log, at most the busy timeout). False: a reader still held it; it is cut back to its limit
// when it next starts over.
Result<bool> truncate_log(Connection& connection) {
    TRY(connection.run_batch("PRAGMA wal_checkpoint(PASSIVE)"));
    auto truncate = TRY(Statement::prepare(connection, "PRAGMA wal_checkpoint(TRUNCATE)"));
    if (!TRY(truncate.step())) return fail("no answer to the checkpoint");
    return truncate.column_int64(0) == 0;
}

}  // namespace

Result<bool> shrink_log(Connection& connection) {
    const char* file = sqlite3_db_filename(connection.get(), "main");
    std::error_code missing;
    const auto size = file && *file ? std::filesystem::file_size(std::string(file) + "-wal", missing) : 0;
    if (missing || size <= static_cast<std::uintmax_t>(kLogLimitBytes)) return true;
    return truncate_log(connection);
}

Result<void> give_back_free_space(Connection& connection) {
    if (TRY(quarter_free(connection))) TRY(connection.run_batch("VACUUM"));
    (void)TRY(shrink_log(connection));  // still held by a reader: cut back when it starts over
    return {};
}

Result<void> give_back_forgotten_space(Connection& connection) {
    if (TRY(quarter_free(connection))) TRY(connection.run_batch("VACUUM"));
    // Whatever its size: a log that starts over keeps its older frames past the new ones, the
    // forgotten rows' among them.
    (void)TRY(truncate_log(connection));  // still held by a reader: cut back when it starts over
    return {};
}

Result<Statement> Statement::prepare(Connection& connection, std::string_view sql) {
    if (!connection.cache_) connection.cache_ = std::make_shared<StatementCache>();
    sqlite3_stmt* stmt = connection.cache_->take(sql);
    if (!stmt) {
        int rc = sqlite3_prepare_v2(connection.db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return fail(message_of(connection.checks_, connection.db_, rc));
        }
        if (!stmt) return fail("no statement in the SQL text");
    }
    return Statement(stmt, connection, std::string(sql));
}

Result<Statement> Statement::prepare(Connection& connection, std::string_view sql,
                                    std::initializer_list<SqlValue> values, std::string_view prefix) {
    auto statement = TRY_PREFIX(prepare(connection, sql), prefix);
    TRY_PREFIX(statement.bind(values), prefix);
    return statement;
}

Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_),
      db_(other.db_),
      checks_(other.checks_),
      cache_(std::move(other.cache_)),
      sql_(std::move(other.sql_)) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (!stmt_) return;
    if (auto cache = cache_.lock())
        cache->give_back(std::move(sql_), stmt_);
    else
        sqlite3_finalize(stmt_);
}

Result<void> Statement::check(int rc) {
    if (rc != SQLITE_OK) return fail(message_of(checks_, db_, rc));
    return {};
}

Result<void> Statement::bind_text(int index, std::string_view value) {
    return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
    return check(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind_double(int index, double value) { return check(sqlite3_bind_double(stmt_, index, value)); }

Result<void> Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

Result<void> Statement::bind_value(int index, const SqlValue& value) {
    switch (value.kind_) {
        case SqlValue::Kind::Text: return bind_text(index, value.text_);
        case SqlValue::Kind::Int64: return bind_int64(index, value.int64_);
        case SqlValue::Kind::Double: return bind_double(index, value.double_);
        case SqlValue::Kind::Null: break;
    }
    return bind_null(index);
}

Result<void> Statement::bind(std::initializer_list<SqlValue> values) {
    int index = 1;
    for (const auto& value : values) TRY(bind_value(index++, value));
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(message_of(checks_, db_, rc));
}

Result<void> Statement::reset() {
    int rc = sqlite3_reset(stmt_);
    return check(rc);
}

static_assert(static_cast<int>(ColumnType::Integer) == SQLITE_INTEGER &&
              static_cast<int>(ColumnType::Float) == SQLITE_FLOAT && static_cast<int>(ColumnType::Text) == SQLITE_TEXT &&
              static_cast<int>(ColumnType::Blob) == SQLITE_BLOB && static_cast<int>(ColumnType::Null) == SQLITE_NULL);

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

std::string Statement::column_text(int index) const {
    const unsigned char* text = sqlite3_column_text(stmt_, index);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::string_view Statement::column_text_view(int index) const {
    const unsigned char* text = sqlite3_column_text(stmt_, index);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

ColumnType Statement::column_type(int index) const { return static_cast<ColumnType>(sqlite3_column_type(stmt_, index)); }

std::int64_t Statement::changes() const { return sqlite3_changes64(db_); }

Result<void> execute(Connection& connection, std::string_view sql, std::initializer_list<SqlValue> values,
                     std::string_view prefix) {
    auto statement = TRY(Statement::prepare(connection, sql, values, prefix));
    TRY_PREFIX(statement.step(), prefix);
    return {};
}

Result<Transaction> Transaction::begin(Connection& connection, const char* begin) {
    TRY(connection.run_batch(begin));
    return Transaction(connection);
}

Transaction::~Transaction() {
    // A failed rollback is dropped: nothing is left to tell, and closing the connection rolls back too.
    if (connection_ && !sqlite3_get_autocommit(connection_->db_)) (void)connection_->run_batch("ROLLBACK");
}

Result<void> Transaction::commit() {
    TRY(connection_->run_batch("COMMIT"));
    connection_ = nullptr;
    return {};
}

Result<std::filesystem::path> database_path(App& app) {
    auto base = app.services.folders.roaming_app_data();
    if (!base) return fail("تعذّر تحديد مجلد بيانات التطبيق: " + base.error());
    std::filesystem::path folder = *base / kIdentifier;
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (!ec) ec = make_private_folder(folder);
    if (ec) return fail("تعذّر إنشاء مجلد بيانات التطبيق: " + ec.message());
    return folder / kDatabaseFile;
}

namespace {

constexpr const char* kOpenFailed = "تعذّر فتح قاعدة البيانات المحلية: ";

Result<Connection> open_with(const std::string& name, const FileChecks& checks, int flags) {
    if (name.find('\0') != std::string::npos) return fail(kOpenFailed + std::string("the path holds a NUL character"));
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string text = message_of(&checks, raw, rc);
        sqlite3_close_v2(raw);
        return fail(kOpenFailed + text);
    }
    Connection connection(raw, checks);
    rc = sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    if (rc != SQLITE_OK) return fail(kOpenFailed + message_of(&checks, raw, rc));
    TRY_PREFIX(connection.run_batch(kEveryConnectionPragmas), kOpenFailed);
    return connection;
}

}  // namespace

Result<Connection> open_connection(const std::string& file, const FileChecks& checks) {
    return open_with(file, checks, SQLITE_OPEN_READWRITE);
}

namespace {

Result<Connection> open_and_check(const std::filesystem::path& path, FileChecks& checks, IdleConnection* idle,
                                  bool wait) {
    const std::string& name = path.native();
    auto connection = TRY(open_with(name, checks, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    sqlite3* raw = connection.get();

    auto schema = connection.run_batch(kConnectionPragmas);
    if (schema && !tables_present(raw)) schema = apply_schema(connection);
    if (!schema) return fail("تعذّر تجهيز قاعدة البيانات المحلية: " + schema.error());
    // Once per program run and file: a quick check, which rebuilds a damaged answer cache.
    const std::string file = file_of(raw).empty() ? name : file_of(raw);
    checks.start(file);
    if (wait) checks.wait(file);
    if (idle) idle->hold(name);
    return connection;
}

Result<std::filesystem::path> private_database_path(App& app) {
    auto path = TRY(database_path(app));
    if (std::error_code ec = make_private_file(path))
        return fail("تعذّر فتح قاعدة البيانات المحلية: " + ec.message());
    return path;
}

}  // namespace

Result<Connection> open_database(const std::filesystem::path& path, FileChecks& checks, IdleConnection* idle) {
    // The window's thread never waits for the check; a worker does, so that a damaged cache has
    // been rebuilt before its command reads it.
    return open_and_check(path, checks, idle, !OnWindowThread::here());
}

void start_file_check(App& app) {
    // No file yet: nothing to check, and no reason to make one.
    std::error_code missing;
    if (auto path = database_path(app); !path || !std::filesystem::exists(*path, missing)) return;
    if (auto path = private_database_path(app))
        (void)open_and_check(*path, app.services.file_checks, &app.services.idle_database, false);
}

Result<Connection> open_local_database(App& app) {
    auto path = TRY(private_database_path(app));
    return open_database(path, app.services.file_checks, &app.services.idle_database);
}

}  // namespace quorvel
