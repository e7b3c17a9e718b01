#include "host/integrity.h"

#include <sqlite3.h>  // the result codes

#include <chrono>
#include <system_error>

#include "host/database.h"

namespace quorvel {

namespace {

constexpr const char* kCache = "api_response_cache";

thread_local bool window_thread = false;

// Whether a check's statement passes: one row "ok". Rows that say otherwise, or an error that
// reports damage, are damage; any other error (busy, interrupted, out of memory) says nothing
// of the file and stays an error.
Result<bool> passes(Connection& connection, const std::string& sql, const std::atomic<bool>& stopping) {
    if (stopping) return fail("the check was stopped");
    auto statement = Statement::prepare(connection, sql);
    if (!statement) return connection.damaged() ? Result<bool>(false) : fail(statement.error());
    int rows = 0;
    bool ok = false;
    for (;;) {
        auto row = statement->step();
        if (!row) return connection.damaged() ? Result<bool>(false) : fail(row.error());
        if (!*row) break;
        ok = ++rows == 1 && statement->column_text_view(0) == "ok";
    }
    return ok && rows == 1;
}

Result<bool> has_table(Connection& connection, const char* table) {
    auto statement =
        TRY(Statement::prepare(connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {table}));
    return statement.step();
}

// The cache's table leaves the schema without a read of its pages (some cannot be read), on a
// connection of its own; the new schema version makes every connection read the schema again.
// (A file that gives freed pages back on its own, auto_vacuum, could not make the table again
// here: the new root page takes the place of one of the old table's pages.)
Result<void> drop_cache_unread(const std::string& file, const FileChecks& checks) {
    auto connection = TRY(open_connection(file, checks));
    TRY(connection.run_batch("PRAGMA writable_schema = ON"));
    auto transaction = TRY(Transaction::begin(connection, "BEGIN IMMEDIATE"));
    std::int64_t version = 0;
    {
        auto read = TRY(Statement::prepare(connection, "PRAGMA schema_version"));
        if (!TRY(read.step())) return fail("no schema version");
        version = read.column_int64(0);
    }
    TRY(execute(connection, "DELETE FROM sqlite_master WHERE tbl_name = ?1", {kCache}));
    TRY(connection.run_batch(("PRAGMA schema_version = " + std::to_string(version + 1)).c_str()));
    return transaction.commit();
}

// The tables found damaged ("" for the file itself); empty when the file is sound.
Result<std::vector<std::string>> find_damage(Connection& connection, const std::string& file,
                                             const FileChecks& checks, const std::atomic<bool>& stopping) {
    if (TRY(passes(connection, "PRAGMA quick_check", stopping))) return std::vector<std::string>{};

    std::vector<std::string> damaged;
    for (const auto& table : schema_tables())
        if (TRY(has_table(connection, table.name)) &&
            !TRY(passes(connection, std::string("PRAGMA quick_check(") + table.name + ")", stopping)))
            damaged.emplace_back(table.name);
    // The cache holds only copies of answers the server gives again: it starts anew.
    if (std::erase(damaged, kCache) && !(drop_cache_unread(file, checks) && apply_schema(connection)))
        damaged.emplace_back(kCache);
    if (!damaged.empty()) return damaged;

    // VACUUM gives back the pages the old cache left (and any other page nothing uses); it
    // reads every table, so it runs only where none is damaged.
    if (stopping) return fail("the check was stopped");
    if (auto vacuum = connection.run_batch("VACUUM"); !vacuum) {
        if (!connection.damaged()) return fail(vacuum.error());
        damaged.emplace_back();
    } else if (!TRY(passes(connection, "PRAGMA quick_check", stopping))) {
        damaged.emplace_back();
    } else {
        (void)shrink_log(connection);  // the whole file went through the log; still held: cut back later
    }
    return damaged;
}

}  // namespace

bool is_damage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

OnWindowThread::OnWindowThread() : outer_(window_thread) { window_thread = true; }
OnWindowThread::~OnWindowThread() { window_thread = outer_; }
bool OnWindowThread::here() { return window_thread; }

FileChecks::~FileChecks() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& [file, connection] : running_) connection->interrupt();
        threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
}

void FileChecks::start(const std::string& file) {
    std::lock_guard lock(mutex_);
    auto [it, first] = started_.try_emplace(file, false);
    if (!first) return;
    bool started = false;
    try {
        if (!stopping_) threads_.emplace_back([this, file] { run(file); });
        started = !stopping_;
    } catch (const std::system_error&) {
        // No thread for it: the file goes unchecked this run, as a stopped check leaves it.
    }
    if (!started) it->second = true;
}

void FileChecks::run(const std::string& file) {
    std::vector<std::string> damaged;
    if (auto connection = open_connection(file, *this)) {
        {
            std::lock_guard lock(mutex_);
            running_[file] = &*connection;
        }
        auto found = find_damage(*connection, file, *this, stopping_);
        {
            std::lock_guard lock(mutex_);
            running_.erase(file);
        }
        // A check that failed for another reason than damage says nothing of the file.
        if (found) damaged = std::move(*found);
    }
    std::lock_guard lock(mutex_);
    if (!damaged.empty()) damaged_[file] = std::move(damaged);
    started_[file] = true;
    ended_.notify_all();
}

void FileChecks::wait(const std::string& file) const {
    std::unique_lock lock(mutex_);
    auto it = started_.find(file);
    if (it == started_.end() || it->second) return;
    const auto start = std::chrono::steady_clock::now();
    ended_.wait(lock, [&] { return it->second; });
    if (!OnWindowThread::here()) return;
    const std::int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::int64_t longest = longest_window_wait_us_.load();
    while (us > longest && !longest_window_wait_us_.compare_exchange_weak(longest, us)) {
    }
}

double FileChecks::longest_window_wait_ms() const { return static_cast<double>(longest_window_wait_us_.load()) / 1000; }

std::vector<std::string> FileChecks::damaged_tables(const std::string& file) const {
    std::lock_guard lock(mutex_);
    auto it = damaged_.find(file);
    return it == damaged_.end() ? std::vector<std::string>{} : it->second;
}

std::string FileChecks::damage_text(const std::string& file, const std::string& sqlite_text) const {
    std::string where;
    for (const auto& table : damaged_tables(file)) {
        for (const auto& known : schema_tables())
            if (table == known.name) where += std::string(where.empty() ? "" : "، ") + known.shown;
    }
    const std::string file_named = "الملف المحلي " + (file.empty() ? std::string() : "«" + file + "» ");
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
