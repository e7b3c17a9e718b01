// Where the local database lies, how it is opened, its schema and its locking.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "host/database.h"
#include "raw_db.h"

namespace quorvel {
namespace {

using testing::RawDb;
using testing::TestApp;

// One sale with a full payment for a single unit of product 1 at 2.5. The HeldWriteLock fixture
// inserts product 1 before either locked-write test queues this sale.
const json kSale = json::parse(R"({"customer_name":"علي","customer_phone":"0790000000","sale_type":"full_payment",
    "items":[{"product_id":1,"quantity":1,"unit_price":2.5}]})");

// A new TestApp has no data folder yet. The first command that reads the database must create the
// folder, the file and every table and index. Because the products table starts empty, the command
// answers with the JSON text of an empty array.
TEST(Database, FirstOpenCreatesFolderFileSchemaInWal) {
    TestApp t;
    // The folder must be absent before the call. This shows that the command created it, not the
    // harness.
    ASSERT_FALSE(std::filesystem::exists(t.database_file().parent_path()));
    auto answer = t.call("get_pos_products");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "[]");
    ASSERT_TRUE(std::filesystem::is_regular_file(t.database_file()));

    RawDb db(t.database_file());
    // This lists every user object except SQLite's internal ones and triggers, sorted by name.
    // RawDb joins each row's columns with '|'. Because the list is exact, any table or index added
    // to the schema must also be added here.
    EXPECT_EQ(db.rows("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND type <> 'trigger'"
                      " ORDER BY name"),
              (std::vector<std::string>{"table|api_operations", "index|api_operations_account_status",
                                        "index|api_operations_status_created_at", "table|api_response_cache",
                                        "table|pos_products", "table|pos_sales", "index|pos_sales_account_status",
                                        "index|pos_sales_status_created_at", "table|signed_in_account",
                                        "table|synced_row_counts"}));
    // The journal mode is stored in the file itself, so a separate raw connection reads back
    // "wal". The HeldWriteLock tests depend on this: reads can go on while another connection
    // holds the write lock.
    EXPECT_EQ(db.one("PRAGMA journal_mode"), "wal");
    // The key order of a composite index matters. With status first and created_at second, a
    // filter on status ordered by created_at can be served by the index alone.
    EXPECT_EQ(db.rows("SELECT name FROM pragma_index_info('pos_sales_status_created_at')"),
              (std::vector<std::string>{"status", "created_at"}));
    EXPECT_EQ(db.rows("SELECT name FROM pragma_index_info('api_operations_status_created_at')"),
              (std::vector<std::string>{"status", "created_at"}));
    // Filtering on pk > 0 and ordering by pk gives the primary-key columns in key order. The cache
    // is keyed by principal hash and path together, so the same path can be cached once for each
    // principal.
    EXPECT_EQ(db.rows("SELECT name FROM pragma_table_info('api_response_cache') WHERE pk > 0 ORDER BY pk"),
              (std::vector<std::string>{"principal_hash", "path"}));
}

// The second call opens a file that already exists. The full sqlite_master rows, including each
// object's SQL text, must be unchanged. A row written by another connection must survive the
// reopening.
TEST(Database, ReopenKeepsRowsAndAddsNothing) {
    TestApp t;
    ASSERT_TRUE(t.call("get_pos_products").ok);
    std::vector<std::string> schema;
    {
        RawDb db(t.database_file());
        // The values are positional: id, name, sku, quantity, sale_price and category, as the
        // older schema in the upgrade test spells them out. The RawDb is scoped so that its
        // connection closes before the app reads again.
        db.exec("INSERT INTO pos_products VALUES (1, 'شاحن', NULL, 4, 10, NULL)");
        schema = db.rows("SELECT * FROM sqlite_master ORDER BY name");
    }
    auto answer = t.call("get_pos_products");
    ASSERT_TRUE(answer.ok) << answer.text;
    // value() parses the answer's JSON. The single product written above must be listed.
    EXPECT_EQ(answer.value().size(), 1u);
    RawDb db(t.database_file());
    EXPECT_EQ(db.rows("SELECT * FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(db.one("SELECT count(*) FROM pos_products"), "1");
}

// Each object missing alone is made again at the next opening, as on a new file.
TEST(Database, ReopenRestoresAMissingTableOrIndex) {
    // Each round drops one object through a separate connection, then reopens through any command.
    // sqlite_master, SQL text included, must then match the first snapshot, so each object is
    // recreated with the same definition, not only the same name.
    TestApp t;
    ASSERT_TRUE(t.call("get_pos_products").ok);
    // The sql column is included so that a recreated object with a different definition would fail
    // the comparison.
    const std::string kObjects = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";
    const auto schema = RawDb(t.database_file()).rows(kObjects);
    for (const char* drop : {"DROP TABLE pos_products", "DROP TABLE api_response_cache", "DROP TABLE signed_in_account", "DROP TABLE synced_row_counts",
                             "DROP INDEX pos_sales_status_created_at", "DROP INDEX api_operations_status_created_at",
                             "DROP INDEX pos_sales_account_status", "DROP INDEX api_operations_account_status"}) {
        // The temporary RawDb closes its connection at the end of this statement, before the app
        // opens the file.
        RawDb(t.database_file()).exec(drop);
        auto answer = t.call("get_pos_products");
        ASSERT_TRUE(answer.ok) << drop << ": " << answer.text;
        EXPECT_EQ(RawDb(t.database_file()).rows(kObjects), schema) << drop;
    }
}

// A file written before the queues kept their account and the refusal status: the next opening
// adds the columns and indexes, and every row stays, belonging to no account yet.
TEST(Database, OlderFileGetsTheNewColumnsAndKeepsItsRows) {
    // The folder is made by hand because this test writes the database file before the app has
    // ever opened it.
    TestApp t;
    std::filesystem::create_directories(t.database_file().parent_path());
    {
        sqlite3* raw = nullptr;
        // The plain library call creates the empty database file and closes it at once. RawDb then
        // writes the older schema into that file.
        ASSERT_EQ(sqlite3_open(t.database_file().c_str(), &raw), SQLITE_OK);
        sqlite3_close(raw);
        RawDb db(t.database_file());
        // This older schema has no account_key or error_status columns, no account indexes and no
        // signed_in_account table. It holds one pending sale and one conflicted operation that
        // carries an error message.
        db.exec(R"sql(PRAGMA journal_mode = WAL;
CREATE TABLE pos_products (id INTEGER PRIMARY KEY, name TEXT NOT NULL, sku TEXT,
    quantity INTEGER NOT NULL CHECK (quantity >= 0), sale_price REAL NOT NULL CHECK (sale_price >= 0), category TEXT);
CREATE TABLE pos_sales (id TEXT PRIMARY KEY, status TEXT NOT NULL CHECK (status IN ('pending', 'synced', 'conflict')),
    payload_json TEXT NOT NULL, error_message TEXT, created_at TEXT NOT NULL);
CREATE INDEX pos_sales_status_created_at ON pos_sales (status, created_at);
CREATE TABLE api_operations (id TEXT PRIMARY KEY, method TEXT NOT NULL CHECK (method IN ('POST', 'PUT', 'DELETE')),
    path TEXT NOT NULL, body_json TEXT, status TEXT NOT NULL CHECK (status IN ('pending', 'synced', 'conflict')),
    error_message TEXT, created_at TEXT NOT NULL);
CREATE INDEX api_operations_status_created_at ON api_operations (status, created_at);
CREATE TABLE api_response_cache (principal_hash TEXT NOT NULL, path TEXT NOT NULL, response_json TEXT NOT NULL,
    fetched_at TEXT NOT NULL, PRIMARY KEY (principal_hash, path));
INSERT INTO pos_sales VALUES ('s1', 'pending', '{"n":1}', NULL, '2026-01-01T00:00:00Z');
INSERT INTO api_operations VALUES ('o1', 'POST', '/api/v1/expenses', '{}', 'conflict', 'لا', '2026-01-01T00:00:00Z');
)sql");
    }
    // Two openings at once (the main thread and a worker) both find the file ready.
    Result<Connection> first = fail("not opened"), second = fail("not opened");
    // A worker thread and the main thread open and upgrade the same older file at the same time.
    // Both Results start as failures, so a thread that never assigns its Result shows up as an
    // error. Both must end up holding a connection.
    std::thread worker([&] { second = open_database(t.database_file(), t.services.file_checks); });
    first = open_database(t.database_file(), t.services.file_checks);
    worker.join();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();

    // The old row's error_message comes back as "error". Its account_key is still NULL, and that
    // is reported as other_account false.
    auto operations = t.call("get_local_api_operations");
    ASSERT_TRUE(operations.ok) << operations.text;
    EXPECT_EQ(operations.value()[0]["error"], "لا");
    EXPECT_EQ(operations.value()[0]["other_account"], false);
    auto sales = t.call("get_local_sales");
    ASSERT_TRUE(sales.ok) << sales.text;
    EXPECT_EQ(sales.value().size(), 1u);

    RawDb db(t.database_file());
    // IFNULL maps NULL to 'none'. The expected rows show that the added columns give old rows no
    // value, so the rows belong to no account.
    EXPECT_EQ(db.rows("SELECT id, status, IFNULL(account_key, 'none') FROM pos_sales"),
              std::vector<std::string>{"s1|pending|none"});
    EXPECT_EQ(db.rows("SELECT id, IFNULL(account_key, 'none'), IFNULL(error_status, 'none') FROM api_operations"),
              std::vector<std::string>{"o1|none|none"});
    // The new index leads with account_key, then status and created_at.
    EXPECT_EQ(db.rows("SELECT name FROM pragma_index_info('api_operations_account_status')"),
              (std::vector<std::string>{"account_key", "status", "created_at"}));
    EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE name = 'signed_in_account'"), "1");
    // A second opening finds everything in place and changes nothing.
    const auto schema = db.rows("SELECT * FROM sqlite_master ORDER BY name");
    ASSERT_TRUE(t.call("get_local_sales").ok);
    EXPECT_EQ(RawDb(t.database_file()).rows("SELECT * FROM sqlite_master ORDER BY name"), schema);
}

TEST(Database, ConstraintsRefuseBadRows) {
    TestApp t;
    // open_local_database gives a connection directly. The inserts below show that it has already
    // created the schema.
    auto connection = open_local_database(t.app);
    ASSERT_TRUE(connection) << connection.error();
    // These seed rows make the duplicate-key cases below collide: sale 's1', and the cache key
    // ('h', '/api/v1/x').
    ASSERT_TRUE(connection->run_batch("INSERT INTO pos_sales (id, status, payload_json, error_message, created_at) VALUES ('s1', 'pending', '{}', NULL, 't');"
                                 "INSERT INTO api_response_cache VALUES ('h', '/api/v1/x', '{}', 't');"));
    struct Case {
        const char* sql;
        const char* error;
    } cases[] = {
        {"INSERT INTO pos_products VALUES (1, 'a', NULL, -1, 1, NULL)", "CHECK constraint failed"},
        {"INSERT INTO pos_products VALUES (1, 'a', NULL, 1, -0.5, NULL)", "CHECK constraint failed"},
        {"INSERT INTO pos_products VALUES (1, NULL, NULL, 1, 1, NULL)", "NOT NULL constraint failed"},
        {"INSERT INTO pos_sales (id, status, payload_json, error_message, created_at) VALUES ('s2', 'done', '{}', NULL, 't')", "CHECK constraint failed"},
        {"INSERT INTO pos_sales (id, status, payload_json, error_message, created_at) VALUES ('s1', 'pending', '{}', NULL, 't')", "UNIQUE constraint failed"},
        {"INSERT INTO api_operations (id, method, path, body_json, status, error_message, created_at) VALUES ('o1', 'GET', '/p', NULL, 'pending', NULL, 't')", "CHECK constraint failed"},
        {"INSERT INTO api_operations (id, method, path, body_json, status, error_message, created_at) VALUES ('o1', 'POST', '/p', NULL, 'Pending', NULL, 't')", "CHECK constraint failed"},
        {"INSERT INTO api_response_cache VALUES ('h', '/api/v1/x', '[]', 'u')", "UNIQUE constraint failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Preparing succeeds because constraints are only checked when the statement runs. The
        // failure must therefore come from step.
        auto statement = Statement::prepare(*connection, c.sql);
        ASSERT_TRUE(statement) << statement.error();
        auto stepped = statement->step();
        ASSERT_FALSE(stepped);
        EXPECT_NE(stepped.error().find(c.error), std::string::npos) << stepped.error();
    }
    // The replacing write of the answer cache is allowed.
    ASSERT_TRUE(connection->run_batch("INSERT OR REPLACE INTO api_response_cache VALUES ('h', '/api/v1/x', '[]', 'u')"));
    RawDb db(t.database_file());
    EXPECT_EQ(db.one("SELECT response_json FROM api_response_cache"), "[]");
}

// Each case breaks a different stage of opening on a fresh TestApp. A command that needs the
// database must then fail with that stage's own message prefix.
TEST(Database, FolderAndOpenFailures) {
    struct Case {
        const char* what;
        std::function<void(TestApp&)> arrange;
        const char* message;  // the message's start
    } cases[] = {
        {"unresolved folder", [](TestApp& t) { t.folders.fail_app_data = true; },
         "تعذّر تحديد مجلد بيانات التطبيق: unknown path"},
        {"folder is a file",
         [](TestApp& t) {
             // A plain file sits where the data folder should be, so creating the folder fails.
             std::filesystem::create_directories(t.database_file().parent_path().parent_path());
             std::ofstream(t.database_file().parent_path()) << "x";
         },
         "تعذّر إنشاء مجلد بيانات التطبيق: "},
        {"file is a folder", [](TestApp& t) { std::filesystem::create_directories(t.database_file()); },
         "تعذّر فتح قاعدة البيانات المحلية: "},
        {"file is no database",
         [](TestApp& t) {
             // 4096 bytes of 'x' are not a valid database header. The error arrives under a
             // different prefix from the folder case, with SQLite's "file is not a database" text.
             std::filesystem::create_directories(t.database_file().parent_path());
             std::ofstream(t.database_file()) << std::string(4096, 'x');
         },
         "تعذّر تجهيز قاعدة البيانات المحلية: file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestApp t;
        c.arrange(t);
        auto answer = t.call("get_local_sales");
        EXPECT_FALSE(answer.ok);
        std::string message = c.message;
        // The system's own error text follows, or what to do with a damaged file.
        if (message.ends_with(": ") || message.ends_with("not a database")) {
            EXPECT_EQ(answer.text.rfind(message, 0), 0u) << answer.text;
            EXPECT_GT(answer.text.size(), message.size()) << answer.text;
        } else {
            // Only the unresolved-folder case has a fully fixed message.
            EXPECT_EQ(answer.text, message);
        }
    }
}

std::filesystem::perms mode_of(const std::filesystem::path& path) {
    // Masking with perms::mask keeps the twelve permission bits, so a comparison with 0700 or 0600
    // also requires that no setuid, setgid or sticky bit is set.
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// The shop's data stays the user's own under the usual umask 022: the folder 0700, the file and
// its -wal and -shm files 0600, also where an earlier version left them open to others.
TEST(Database, FolderAndFilesArePrivateWhateverTheUmask) {
    using std::filesystem::perms;
    // Under umask 022, new files would be 0644 and folders 0755. Getting 0700 and 0600 therefore
    // requires the code to set the modes itself. The umask is process-wide, so the earlier value
    // is put back at the end.
    const mode_t earlier = ::umask(022);
    // Two rounds are run. The first uses files created fresh. The second uses files that already
    // exist and were opened to others (0755 and 0644), to show that opening them narrows the modes
    // again.
    for (bool left_open : {false, true}) {
        SCOPED_TRACE(left_open ? "narrowed" : "new");
        TestApp t;
        const auto folder = t.database_file().parent_path();
        if (left_open) {
            // This first call creates the folder, the file and its -wal and -shm files, so that
            // their modes can then be widened.
            ASSERT_TRUE(t.call("get_pos_products").ok);
            std::filesystem::permissions(folder, perms(0755));
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::permissions(t.database_file().string() + suffix, perms(0644));
        }
        auto answer = t.call("get_local_sales");
        ASSERT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(mode_of(folder), perms(0700));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::filesystem::path file = t.database_file().string() + suffix;
            // Both side files are expected to exist after the call, and each must be 0600 like the
            // main file.
            ASSERT_TRUE(std::filesystem::exists(file)) << file;
            EXPECT_EQ(mode_of(file), perms(0600)) << file;
        }
    }
    ::umask(earlier);
}

// A statement given back to the connection's cache in mid-read must not keep an old
// snapshot: the next use sees rows written since.
TEST(Database, ReusedStatementSeesNewRows) {
    // The first statement reads one row and is destroyed before finishing. If the cached statement
    // kept its open read, the second use would still see the old snapshot of two rows instead of
    // three.
    TestApp t;
    auto connection = open_local_database(t.app);
    ASSERT_TRUE(connection) << connection.error();
    // A second connection writes the rows. The app's connection can see them only by starting a
    // new read.
    RawDb other(t.database_file());
    other.exec("INSERT INTO pos_products VALUES (1, 'a', NULL, 1, 1, NULL), (2, 'b', NULL, 1, 1, NULL)");
    const char* sql = "SELECT id FROM pos_products ORDER BY id";
    {
        auto s = Statement::prepare(*connection, sql);
        // step gives a Result<bool> that is true while a row is available. value_or(false) treats
        // an error as no row.
        ASSERT_TRUE(s && s->step().value_or(false));
    }
    other.exec("INSERT INTO pos_products VALUES (3, 'c', NULL, 1, 1, NULL)");
    auto s = Statement::prepare(*connection, sql);
    ASSERT_TRUE(s);
    int rows = 0;
    while (s->step().value_or(false)) ++rows;
    EXPECT_EQ(rows, 3);
}

// One call binds ?1, ?2, … in order, an empty optional as NULL; each failure has the one prefix.
TEST(Database, StatementBindsAListOfValuesUnderOnePrefix) {
    TestApp t;
    auto connection = open_local_database(t.app);
    ASSERT_TRUE(connection) << connection.error();
    const char* insert = "INSERT INTO pos_products VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
    const std::optional<std::string> none, category = "شواحن";
    // 1 << 40 is 1099511627776, beyond 32 bits, so it must be bound as a 64-bit integer. The empty
    // optional binds as NULL, 3 as an integer, 2.5 as a real number, and the filled optional as
    // text. typeof checks each storage class.
    ASSERT_TRUE(execute(*connection, insert, {std::int64_t{1} << 40, std::string("شاحن"), none, 3, 2.5, category}));
    EXPECT_EQ(RawDb(t.database_file()).one("SELECT id, name, typeof(sku), quantity, typeof(quantity), sale_price,"
                                           " typeof(sale_price), category FROM pos_products"),
              "1099511627776|شاحن|null|3|integer|2.5|real|شواحن");

    // This turns a Result<void> into its message. A success becomes "no failure", so an unexpected
    // success shows up readably in the EXPECT output.
    auto error = [&](Result<void> done) { return done ? std::string("no failure") : done.error(); };
    // The caller's prefix goes in front of SQLite's own message. Here the failure comes from
    // preparing a statement on a missing table.
    EXPECT_EQ(error(execute(*connection, "SELECT x FROM nowhere", {}, "P: ")), "P: no such table: nowhere");
    // Two values for a query with one parameter: binding the second gives SQLite's range error
    // under the same prefix.
    EXPECT_EQ(error(execute(*connection, "SELECT ?1", {1, 2}, "P: ")), "P: column index out of range");
    // The same id as the first insert, given this time as a plain literal, collides at step.
    // nullptr binds NULL, and "b" binds as text.
    EXPECT_EQ(error(execute(*connection, insert, {1099511627776, "b", nullptr, 1, 1.0, nullptr}, "P: ")),
              "P: UNIQUE constraint failed: pos_products.id");
}

TEST(Database, TransactionRollsBackUnlessCommitted) {
    TestApp t;
    auto connection = open_local_database(t.app);
    ASSERT_TRUE(connection) << connection.error();
    const char* insert = "INSERT INTO pos_products VALUES (?1, 'a', NULL, 1, 1, NULL)";
    {
        // This guard is destroyed without commit, so its insert of id 1 is rolled back. Only id 2,
        // committed in the next block, remains.
        auto transaction = Transaction::begin(*connection, "BEGIN IMMEDIATE");
        ASSERT_TRUE(transaction) << transaction.error();
        ASSERT_TRUE(execute(*connection, insert, {1}));
    }
    {
        auto transaction = Transaction::begin(*connection, "BEGIN DEFERRED");
        ASSERT_TRUE(transaction) << transaction.error();
        ASSERT_TRUE(execute(*connection, insert, {2}));
        ASSERT_TRUE(transaction->commit());
    }
    EXPECT_EQ(RawDb(t.database_file()).rows("SELECT id FROM pos_products"), (std::vector<std::string>{"2"}));
    // A transaction the guard did not begin is not its to end.
    ASSERT_TRUE(connection->run_batch("BEGIN"));
    EXPECT_FALSE(Transaction::begin(*connection, "BEGIN IMMEDIATE"));
    ASSERT_TRUE(execute(*connection, insert, {3}));
    ASSERT_TRUE(connection->run_batch("COMMIT"));
    EXPECT_EQ(RawDb(t.database_file()).one("SELECT count(*) FROM pos_products"), "2");
}

// The app creates the schema first. A raw connection then inserts product 1 and runs BEGIN
// IMMEDIATE, holding the write lock until a test commits or rolls back.
class HeldWriteLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.call("get_pos_products").ok);
        holder = std::make_unique<RawDb>(t.database_file());
        holder->exec("INSERT INTO pos_products VALUES (1, 'a', NULL, 5, 1, NULL)");
        holder->exec("BEGIN IMMEDIATE");
    }
    TestApp t;
    std::unique_ptr<RawDb> holder;
};

TEST_F(HeldWriteLock, WriteWaitsForTheLockToEnd) {
    // The lock is released after 300 ms. The app's write must wait at least that long instead of
    // failing at once.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder->exec("COMMIT");
    });
    // Reads go on in WAL mode; the INSERT waits for the other writer.
    auto answer = t.call("queue_pos_sale", {{"sale", kSale}});
    // The thread is joined before any assertion, so it never outlives holder.
    release.join();
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(RawDb(t.database_file()).one("SELECT count(*) FROM pos_sales"), "1");
}

TEST_F(HeldWriteLock, WriteFailsBusyWhenTheLockStays) {
    // The lock is never released during the call, so the app gives up after a bounded wait. The
    // answer is the queue's prefix followed by SQLite's "database is locked".
    auto answer = t.call("queue_pos_sale", {{"sale", kSale}});
    // The lock is released so that the count below can be read. A count of zero shows that nothing
    // of the sale was written.
    holder->exec("ROLLBACK");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "تعذّر حفظ الفاتورة في طابور المزامنة المحلي: database is locked");
    EXPECT_EQ(RawDb(t.database_file()).one("SELECT count(*) FROM pos_sales"), "0");
}

}  // namespace
}  // namespace quorvel
