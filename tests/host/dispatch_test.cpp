// The dispatcher's argument rules, modes and not-found answers, on a small table.
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"

namespace quorvel {
namespace {

using testing::TestApp;

// Each body answers what it read, so a test sees exactly what reached it.
CommandTable probe_table() {
    // Each body echoes the arguments it decoded. The template arguments give the argument types,
    // and the brace list gives the JSON keys in the same order.
    return {
        command<arg::Text>("text", Mode::Inline, {"value"}, [](App&, std::string value) -> CommandResult { return value; }),
        command<arg::Int64>("int", Mode::Inline, {"n"}, [](App&, std::int64_t n) -> CommandResult { return n; }),
        command<arg::OptionalInt64, arg::OptionalText>(
            "optional", Mode::Inline, {"id", "note"},
            [](App&, std::optional<std::int64_t> id, std::optional<std::string> note) -> CommandResult {
                // ordered_json keeps insertion order, so the answer text is always id then note.
                // An absent argument shows as "none".
                return ordered_json{{"id", id ? ordered_json(*id) : ordered_json("none")},
                                    {"note", note ? ordered_json(*note) : ordered_json("none")}};
            }),
        command<arg::Value>("value", Mode::Inline, {"v"}, [](App&, json v) -> CommandResult { return ordered_json(v); }),
        command<arg::Text, arg::Int64>("two", Mode::Inline, {"first", "second"},
                                       [](App&, std::string, std::int64_t) -> CommandResult { return "ran"; }),
        command("failing", Mode::Inline, {}, [](App&) -> CommandResult { return fail("رسالة الفشل"); }),
        command("throwing", Mode::Inline, {}, [](App&) -> CommandResult { throw 42; }),
    };
}

// One argument case: a command name and its JSON arguments, with the expected outcome.
struct ArgCase {
    const char* command;
    const char* args;  // JSON text, parsed as the bridge parses it
    bool ok;
    const char* answer;  // the value's JSON text, or a part of the error text
};

TEST(Dispatch, ArgumentRules) {
    // Int64 takes exactly the int64 range: the minimum and maximum pass, and one beyond either
    // fails. Numbers the parser holds as floating point fail even when whole (5.0, 1e3). Strings
    // and booleans are never converted. Keys are case-sensitive. An array in place of an object
    // counts as every key missing. Extra keys are ignored. null fails a required argument but
    // counts as absent for an optional one. "value" returns json, whose keys come back sorted.
    const ArgCase cases[] = {
        {"text", R"({"value":"مرحبا"})", true, R"("مرحبا")"},
        {"text", R"({"value":5})", false, "invalid args `value` for command `text`"},
        {"text", R"({"value":null})", false, "invalid args `value` for command `text`"},
        {"text", R"({})", false, "command text missing required key value"},
        {"text", R"({"Value":"x"})", false, "missing required key value"},
        {"text", R"(["x"])", false, "missing required key value"},
        {"text", R"({"value":"x","extra":{"deep":[1]}})", true, R"("x")"},
        {"int", R"({"n":9223372036854775807})", true, "9223372036854775807"},
        {"int", R"({"n":-9223372036854775808})", true, "-9223372036854775808"},
        {"int", R"({"n":0})", true, "0"},
        {"int", R"({"n":9223372036854775808})", false, "invalid args `n` for command `int`"},
        {"int", R"({"n":-9223372036854775809})", false, "invalid args `n` for command `int`"},
        {"int", R"({"n":3.5})", false, "invalid args `n` for command `int`"},
        {"int", R"({"n":5.0})", false, "invalid args `n` for command `int`"},
        {"int", R"({"n":1e3})", false, "invalid args `n` for command `int`"},
        {"int", R"({"n":"3"})", false, "invalid args `n` for command `int`"},
        {"int", R"({"n":true})", false, "invalid args `n` for command `int`"},
        {"optional", R"({})", true, R"({"id":"none","note":"none"})"},
        {"optional", R"({"id":null,"note":null})", true, R"({"id":"none","note":"none"})"},
        {"optional", R"({"id":3,"note":"n"})", true, R"({"id":3,"note":"n"})"},
        {"optional", R"({"id":3.5})", false, "invalid args `id` for command `optional`"},
        {"optional", R"({"id":"3"})", false, "invalid args `id` for command `optional`"},
        {"optional", R"({"note":7})", false, "invalid args `note` for command `optional`"},
        {"value", R"({"v":null})", true, "null"},
        {"value", R"({"v":{"b":1,"a":[2.5,"x"]}})", true, R"({"a":[2.5,"x"],"b":1})"},
        {"value", R"({})", false, "command value missing required key v"},
        // The first argument that fails decides.
        {"two", R"({"second":"x"})", false, "missing required key first"},
        {"two", R"({"first":1,"second":"x"})", false, "invalid args `first`"},
        {"two", R"({"first":"a"})", false, "missing required key second"},
        {"throwing", R"({})", false, "خطأ غير متوقع"},
    };
    // A single TestApp serves every case. The probe commands never touch the database or the
    // network.
    TestApp t;
    auto table = probe_table();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // Passing table sends the call through the probe commands instead of the program's own
        // table.
        auto answer = t.call(c.command, json::parse(c.args), table);
        EXPECT_EQ(answer.ok, c.ok) << answer.text;
        // Successes are compared as whole JSON text. Failures are matched by substring, because
        // fixed prefixes may surround the key and command names.
        if (c.ok)
            EXPECT_EQ(answer.text, c.answer);
        else
            EXPECT_NE(answer.text.find(c.answer), std::string::npos) << answer.text;
    }
}

// The program's own rows read their arguments by those rules: a wrong one never reaches the
// body; a right one does (with no token stored, the body answers with the session message).
TEST(Dispatch, ProgramRowsTypeTheirArguments) {
    // No token is stored in a fresh TestApp. Every body that passes argument decoding therefore
    // fails with this message, and getting it proves the arguments were accepted.
    const std::string session_expired = "انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.";
    // backupId must be an integer or null for backup_action, but download_backup rejects null.
    // 9223372036854775808 is one past the int64 maximum. An absent optional password counts as
    // accepted.
    const ArgCase cases[] = {
        {"backup_action", R"({"action":"list","backupId":3.5})", false, "invalid args `backupId` for command `backup_action`"},
        {"backup_action", R"({"action":"list","backupId":"3"})", false, "invalid args `backupId` for command `backup_action`"},
        {"backup_action", R"({"action":"list","password":1})", false, "invalid args `password` for command `backup_action`"},
        {"backup_action", R"({"backupId":3})", false, "command backup_action missing required key action"},
        {"backup_action", R"({"action":"list","backupId":null,"password":null})", true, ""},
        {"backup_action", R"({"action":"delete","backupId":3})", true, ""},
        {"download_backup", R"({"backupId":9223372036854775808,"fileName":"a"})", false,
         "invalid args `backupId` for command `download_backup`"},
        {"download_backup", R"({"backupId":null,"fileName":"a"})", false, "invalid args `backupId` for command `download_backup`"},
        {"download_backup", R"({"backupId":9223372036854775807})", false, "missing required key fileName"},
        {"download_backup", R"({"backupId":9223372036854775807,"fileName":"a","extra":1})", true, ""},
        {"upload_backup", R"({"fileName":"a","contentBase64":null})", false, "invalid args `contentBase64`"},
        {"download_report", R"({"from":"2025-01-01","to":20250131})", false, "invalid args `to` for command `download_report`"},
        {"upload_catalog_image", R"({"kind":"products","id":"1","fileName":"a","contentBase64":"eA=="})", false,
         "invalid args `id` for command `upload_catalog_image`"},
        {"delete_catalog_image", R"({"kind":"products"})", false, "missing required key id"},
        {"delete_catalog_image", R"({"kind":"products","id":1})", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // A new TestApp for each case keeps the token store empty.
        TestApp t;
        auto answer = t.call(c.command, json::parse(c.args));
        // Every case fails: either in decoding, or with the session message.
        EXPECT_FALSE(answer.ok);
        if (c.ok)
            EXPECT_EQ(answer.text, session_expired);
        else
            EXPECT_NE(answer.text.find(c.answer), std::string::npos) << answer.text;
    }
}

TEST(Dispatch, BodyFailureIsPassedOnUnchanged) {
    TestApp t;
    auto table = probe_table();
    // A failure returned by a body reaches the caller as its own text, with no prefix added.
    EXPECT_EQ(t.call("failing", json::object(), table).text, "رسالة الفشل");
}

// The responder's calls, with the thread each came from.
struct Recorder final : Responder {
    // Records "ok:" or "error:" with the text, and the answering thread. A promise can be set only
    // once, so a second answer to the same call would throw.
    explicit Recorder(std::promise<std::pair<std::string, std::thread::id>> p) : done(std::move(p)) {}
    void resolve(std::string text) override { done.set_value({"ok:" + text, std::this_thread::get_id()}); }
    void reject(std::string text) override { done.set_value({"error:" + text, std::this_thread::get_id()}); }
    std::promise<std::pair<std::string, std::thread::id>> done;
};

// An Inline command answers on the calling thread before dispatch returns. A Task command answers
// later, from a pool worker.
TEST(Dispatch, InlineRunsBeforeReturnTaskRunsOnWorker) {
    TestApp t;
    // The task body spins until release is set, so the test can check that no answer has arrived
    // yet.
    std::atomic<bool> release{false};
    std::thread::id body_thread;
    CommandTable table = {
        command("inline", Mode::Inline, {}, [&](App&) -> CommandResult {
            body_thread = std::this_thread::get_id();
            return nullptr;
        }),
        command<arg::Int64>("task", Mode::Task, {"n"}, [&](App&, std::int64_t n) -> CommandResult {
            while (!release) std::this_thread::yield();
            return n;
        }),
    };
    auto run = [&](const char* name, json args) {
        std::promise<std::pair<std::string, std::thread::id>> p;
        auto f = p.get_future();
        std::unique_ptr<Responder> r = std::make_unique<Recorder>(std::move(p));
        // dispatch_command returns true for a known name. It takes the responder by reference. The
        // unknown-name test shows it left with the caller in that case.
        EXPECT_TRUE(dispatch_command(table, t.app, t.services.pool, name, args, r));
        return f;
    };

    auto inline_answer = run("inline", json::object());
    // A zero-length wait that finds the future ready proves the answer was given before dispatch
    // returned.
    ASSERT_EQ(inline_answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto [text, thread] = inline_answer.get();
    EXPECT_EQ(text, "ok:null");
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(body_thread, std::this_thread::get_id());

    // The task has not finished when dispatch returns; it answers from a worker.
    auto task_answer = run("task", json{{"n", 7}});
    // The body is still spinning, so after 50 ms there is no answer.
    EXPECT_EQ(task_answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release = true;
    // A 30-second ceiling leaves room for a slow machine. The release above lets the body return
    // 7.
    ASSERT_EQ(task_answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto [task_text, task_thread] = task_answer.get();
    EXPECT_EQ(task_text, "ok:7");
    EXPECT_NE(task_thread, std::this_thread::get_id());

    // A task's argument error is read and answered on the worker, not by dispatch.
    auto bad = run("task", json{{"n", "7"}});
    ASSERT_EQ(bad.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto [bad_text, bad_thread] = bad.get();
    EXPECT_NE(bad_text.find("error:invalid args `n` for command `task`"), std::string::npos) << bad_text;
    EXPECT_NE(bad_thread, std::this_thread::get_id());
}

TEST(Dispatch, UnknownNamesAreNotHandled) {
    TestApp t;
    // Names are matched exactly: a different case, a prefix, a missing letter, the empty name or a
    // trailing space all miss.
    for (const char* name : {"GET_POS_PRODUCTS", "Get_pos_products", "get_pos_product", "get_pos", "", "get_pos_products "}) {
        SCOPED_TRACE(name);
        bool answered = false;
        struct Flag final : Responder {
            explicit Flag(bool& f) : flag(f) {}
            void resolve(std::string) override { flag = true; }
            void reject(std::string) override { flag = true; }
            bool& flag;
        };
        std::unique_ptr<Responder> r = std::make_unique<Flag>(answered);
        json args = json::object();
        // An unknown name returns false, leaves the responder owned by the caller and never
        // answers it.
        EXPECT_FALSE(dispatch_command(command_table(), t.app, t.services.pool, name, args, r));
        EXPECT_TRUE(r) << "the responder stays with the caller";
        EXPECT_FALSE(answered);
    }
    // The folder is still absent, so no database-backed command body ran.
    EXPECT_FALSE(std::filesystem::exists(t.database_file().parent_path())) << "no command ran";
    // The unknown-command message names the command it was given.
    EXPECT_NE(unknown_command_message("nope").find("nope"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
