/*
 * Looks up a named command in a command table, reads and checks its JSON arguments against the
 * row's specs, runs the row's body and answers through a Responder. Inline rows run at once on the
 * window's thread. Other rows are posted to a task pool with the arguments and responder moved
 * into a shared call, and SerialTask rows also pass a per-name gate so that calls of one command
 * run one after another. Argument errors, body failures and thrown exceptions all reject; a body's
 * text resolves. join_tables aborts the process when two rows share a name.
 */
#include "host/dispatch.h"

#include "host/integrity.h"

#include "support/json_read.h"
#include "support/json_text.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <utility>
#include <vector>
#include <limits>
#include <mutex>

namespace quorvel {

namespace {

const char* type_name(const json& v) { return v.type_name(); }

// For command `open` and key `path` this gives "invalid args `path` for command `open`: command
// open missing required key path".
std::string missing_key(const std::string& command, const std::string& key) {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command +
           " missing required key " + key;
}

std::string wrong_type(const std::string& command, const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// Whether a value holds containers nested deeper than `limit`, measured with a stack of its
// own: copying or writing out a value recurses once per level and would overflow the stack.
bool nests_deeper_than(const json& v, int limit) {
    // Each entry pairs a node with its depth, the root being 1; scalars are never counted. With
    // limit 2, [[[]]] fails because the innermost array sits at depth 3, while [[1]] passes.
    std::vector<std::pair<const json*, int>> pending{{&v, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > limit) return true;
        for (const json& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

Result<void> check_type(const std::string& command, const std::string& key, ArgType type, const json& v) {
    switch (type) {
        case ArgType::Text:
        case ArgType::OptionalText:
            if (!v.is_string())
                return fail(wrong_type(command, key, std::string("invalid type: ") + type_name(v) + ", expected a string"));
            return {};
        case ArgType::Int64:
        case ArgType::OptionalInt64:
            // A number written as an integer that json_int64 still refuses is reported with its
            // written form, so the user sees which value was out of reach.
            if (!json_int64(v)) {
                std::string what = v.is_number() ? (v.is_number_float() ? "floating point `" + v.dump() + "`"
                                                                         : "integer `" + v.dump() + "`")
                                                 : std::string(type_name(v));
                return fail(wrong_type(command, key, "invalid type: " + what + ", expected i64"));
            }
            return {};
        case ArgType::Value:
        case ArgType::OptionalValue:
            // Value arguments accept any JSON kind; only their depth is checked, before the value
            // is copied or written out.
            if (nests_deeper_than(v, kMaxJsonNesting))
                return fail(wrong_type(command, key, "nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels"));
            return {};
    }
    return {};
}

bool is_optional(ArgType t) {
    return t == ArgType::OptionalText || t == ArgType::OptionalInt64 || t == ArgType::OptionalValue;
}

}  // namespace

// Needs a key that read_args stored as Int64: at() throws for an absent key, and the dereference
// relies on the earlier check.
std::int64_t Args::int64(const std::string& key) const { return *json_int64(values.at(key)); }

std::optional<std::string> Args::optional_text(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second.get<std::string>();
}

std::optional<std::int64_t> Args::optional_int64(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return json_int64(it->second);
}

// Moves the value out of the map; an absent key gives JSON null.
json Args::take(const std::string& key) {
    auto it = values.find(key);
    if (it == values.end()) return nullptr;
    return std::move(it->second);
}

// Needs a present text argument; its string is moved out, so a second call for the key does not
// return the text again.
std::string Args::take_text(const std::string& key) {
    return std::move(values.at(key).get_ref<std::string&>());
}

// Arguments that are not an object make every key absent. An optional key holding null counts as
// absent, while a required key holding null is present and then fails a Text or Int64 check.
// Accepted values are moved out of `arguments`.
Result<Args> read_args(const CommandRow& row, json& arguments) {
    Args args;
    for (const auto& spec : row.args) {
        json* found = nullptr;
        if (arguments.is_object()) {
            auto it = arguments.find(spec.key);
            if (it != arguments.end()) found = &*it;
        }
        bool given = found && !(is_optional(spec.type) && found->is_null());
        if (!given) {
            if (is_optional(spec.type)) continue;
            return fail(missing_key(row.name, spec.key));
        }
        TRY(check_type(row.name, spec.key, spec.type, *found));
        args.values.emplace(spec.key, std::move(*found));
    }
    return args;
}

Result<std::string> answer_text(CommandResult value) {
    if (!value) return fail(std::move(value).error());
    return write_json(*value);
}

// Answers the first name met a second time; the views point into the table's rows.
std::optional<std::string> repeated_name(const CommandTable& table) {
    std::set<std::string_view> names;
    for (const auto& row : table)
        if (!names.insert(row.name).second) return row.name;
    return std::nullopt;
}

CommandTable join_tables(std::initializer_list<CommandTable> parts) {
    CommandTable table;
    for (const auto& part : parts) table.insert(table.end(), part.begin(), part.end());
    if (auto name = repeated_name(table)) {
        std::fprintf(stderr, "the command table names `%s` twice\n", name->c_str());
        std::abort();
    }
    return table;
}

std::string unknown_command_message(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

// The calls of one SerialTask command: whether one is running, and those waiting for it.
struct SerialGate {
    // Guards `running` and `waiting`; the task itself runs outside it.
    std::mutex mutex;
    bool running = false;
    // Each waiting call keeps the pool it was posted to, so it runs there when its turn comes.
    std::deque<std::pair<platform::TaskPool*, std::function<void()>>> waiting;
};

SerialGates::SerialGates() = default;
SerialGates::~SerialGates() = default;

// The unique_ptr keeps each gate at a fixed address as the map grows, so tasks holding a reference
// stay valid; gates are never removed.
SerialGate& SerialGates::gate(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& gate = gates_[name];
    if (!gate) gate = std::make_unique<SerialGate>();
    return *gate;
}

namespace {

// read_args moves values out of `arguments`, so each call's arguments can be read only once.
void run_row(const CommandRow& row, App& app, json& arguments, Responder& responder) {
    auto args = read_args(row, arguments);
    if (!args) {
        responder.reject(args.error());
        return;
    }
    Result<std::string> result = [&]() -> Result<std::string> {
        try {
            return row.body(app, *args);
        } catch (const std::exception& e) {
            // Bodies catch their libraries' exceptions themselves; this is the last guard
            // so that no failure crashes the process.
            return fail(std::string("خطأ غير متوقع: ") + e.what());
        } catch (...) {
            return fail("خطأ غير متوقع.");
        }
    }();
    if (result) {
        responder.resolve(std::move(*result));
    } else {
        responder.reject(std::move(result).error());
    }
}

// Runs the call on a worker; when it has answered, the next waiting call is posted.
void run_serial(SerialGate& gate, platform::TaskPool& pool, std::function<void()> task) {
    // gate and pool are captured by reference and must outlive the task. Trace: A runs, B is
    // posted and queued; A ends, takes B under the lock and posts it; B ends with nothing waiting
    // and clears `running`.
    pool.post([&gate, &pool, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            // The gate must open again whatever the answer channel did.
        }
        std::pair<platform::TaskPool*, std::function<void()>> next;
        {
            std::lock_guard lock(gate.mutex);
            if (gate.waiting.empty()) {
                gate.running = false;
                return;
            }
            next = std::move(gate.waiting.front());
            gate.waiting.pop_front();
        }
        run_serial(gate, *next.first, std::move(next.second));
    });
}

// Checking and setting `running` under one lock means exactly one of two racing posts runs now and
// the other queues.
void post_serial(SerialGate& gate, platform::TaskPool& pool, std::function<void()> task) {
    {
        std::lock_guard lock(gate.mutex);
        if (gate.running) {
            gate.waiting.emplace_back(&pool, std::move(task));
            return;
        }
        gate.running = true;
    }
    run_serial(gate, pool, std::move(task));
}

}  // namespace

// Answers false for an unknown name and leaves `responder` untouched; otherwise it takes the
// responder and, for posted rows, the arguments too.
bool dispatch_command(const CommandTable& table, App& app, platform::TaskPool& pool, std::string_view name,
                      json& arguments, std::unique_ptr<Responder>& responder) {
    const CommandRow* row = nullptr;
    for (const auto& r : table)
        if (r.name == name) row = &r;
    if (!row) return false;
    if (row->mode == Mode::Inline) {
        const OnWindowThread window;
        run_row(*row, app, arguments, *responder);
        responder.reset();
        return true;
    }
    // The task owns the whole call; its arguments are read on the worker.
    struct Call {
        json arguments;
        std::unique_ptr<Responder> responder;
    };
    // A shared_ptr, because std::function needs a copyable callable and Call holds a move-only
    // responder.
    auto call = std::make_shared<Call>(Call{std::move(arguments), std::move(responder)});
    // `row` points into `table`, which must outlive the posted task.
    std::function<void()> task = [row, &app, call] { run_row(*row, app, call->arguments, *call->responder); };
    if (row->mode == Mode::SerialTask)
        post_serial(app.services.gates.gate(row->name), pool, std::move(task));
    else
        pool.post(std::move(task));
    return true;
}

}  // namespace quorvel
