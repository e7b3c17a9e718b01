#pragma once
// The command table and the dispatcher between the page's bridge and the command bodies.
#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/app.h"
#include "platform/responder.h"
#include "platform/task_pool.h"
#include "support/result.h"

namespace quorvel {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

enum class ArgType {
    Text,          // a JSON string
    Int64,         // a JSON integer in the signed 64-bit range
    OptionalText,  // absent or null: not given
    OptionalInt64,
    OptionalValue,  // any JSON value; absent or null: not given
    Value,          // any JSON value; must be present (null is a value)
};

struct ArgSpec {
    std::string key;
    ArgType type;
};

// The arguments of one call, read and checked against the row's argument list.
class Args {
public:
    std::int64_t int64(const std::string& key) const;
    std::optional<std::string> optional_text(const std::string& key) const;
    std::optional<std::int64_t> optional_int64(const std::string& key) const;
    // Moves a Value or OptionalValue argument out (a not-given optional reads as null).
    json take(const std::string& key);
    // Moves a Text argument out (large uploads: no copy of the text).
    std::string take_text(const std::string& key);

    std::map<std::string, json, std::less<>> values;
};

// SerialTask: a task whose calls run one at a time in the program; a call that arrives
// while another runs waits, holding no worker, and starts when that one has answered.
enum class Mode { Inline, Task, SerialTask };

// Success: the value the page receives (written as JSON text); failure: the message.
using CommandResult = Result<ordered_json>;
// A row's body: the answer's JSON text, from the arguments its row has read.
using CommandBody = std::function<Result<std::string>(App&, Args&)>;

struct CommandRow {
    std::string name;
    Mode mode;
    std::vector<ArgSpec> args;  // in reading order
    CommandBody body;           // made by `command`, which hands the arguments over typed
    // The page loads the server's pictures after this command: the window first accepts the
    // server's certificate where it chains to the program's own roots.
    bool trusts_server = false;
};

using CommandTable = std::vector<CommandRow>;

// How each kind of argument reaches a body: its rule, and the value read out of the call's
// arguments (moved, so that a large upload is not copied).
namespace arg {
struct Text {
    static constexpr ArgType type = ArgType::Text;
    static std::string read(Args& args, const std::string& key) { return args.take_text(key); }
};
struct Int64 {
    static constexpr ArgType type = ArgType::Int64;
    static std::int64_t read(Args& args, const std::string& key) { return args.int64(key); }
};
struct OptionalText {
    static constexpr ArgType type = ArgType::OptionalText;
    static std::optional<std::string> read(Args& args, const std::string& key) { return args.optional_text(key); }
};
struct OptionalInt64 {
    static constexpr ArgType type = ArgType::OptionalInt64;
    static std::optional<std::int64_t> read(Args& args, const std::string& key) { return args.optional_int64(key); }
};
struct Value {
    static constexpr ArgType type = ArgType::Value;
    static json read(Args& args, const std::string& key) { return args.take(key); }
};
// Not given reads as null.
struct OptionalValue {
    static constexpr ArgType type = ArgType::OptionalValue;
    static json read(Args& args, const std::string& key) { return args.take(key); }
};
}  // namespace arg

// The answer's JSON text of a body's result: a value is written out, a text is the answer.
Result<std::string> answer_text(CommandResult value);
inline Result<std::string> answer_text(Result<std::string> text) { return text; }
// A record written out by its own `to_json`, declared beside it.
template <class Record>
    requires requires(const Record& record) { { to_json(record) } -> std::convertible_to<ordered_json>; }
Result<std::string> answer_text(Result<Record> record) {
    if (!record) return fail(std::move(record).error());
    return answer_text(CommandResult(to_json(*record)));
}

// A row whose body takes its arguments typed, in the order of `keys`, after the App:
//   command<arg::Text, arg::Int64>("name", Mode::Task, {"fileName", "id"}, body)
// calls body(app, std::string, std::int64_t). The keys and the rules come from one list, so a
// body cannot ask for an argument its row does not read.
template <class... Kinds, class Body>
CommandRow command(std::string name, Mode mode, std::array<std::string, sizeof...(Kinds)> keys, Body body) {
    CommandRow row{std::move(name), mode, {}, nullptr};
    const std::array<ArgType, sizeof...(Kinds)> types{Kinds::type...};
    for (std::size_t i = 0; i < keys.size(); ++i) row.args.push_back({keys[i], types[i]});
    row.body = [keys, body = std::move(body)](App& app, Args& args) -> Result<std::string> {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return answer_text(body(app, Kinds::read(args, keys[I])...));
        }(std::index_sequence_for<Kinds...>{});
    };
    return row;
}

// The row, with the window accepting the server's certificate before its calls.
inline CommandRow trusting_server(CommandRow row) {
    row.trusts_server = true;
    return row;
}

// The rows of several tables in one. A name that comes twice stops the program with a
// message: one of its bodies would be unreachable.
CommandTable join_tables(std::initializer_list<CommandTable> parts);

// The first name a table holds twice, or nothing.
std::optional<std::string> repeated_name(const CommandTable& table);

// Reads the arguments of a row in its order; the first that fails gives the English
// argument error naming the key and the command.
Result<Args> read_args(const CommandRow& row, json& arguments);

using platform::Responder;

// Inline rows run before this returns; task rows move whole to the pool. Returns false
// (and leaves the responder untouched) when the name is not in the table.
bool dispatch_command(const CommandTable& table, App& app, platform::TaskPool& pool, std::string_view name,
                      json& arguments, std::unique_ptr<Responder>& responder);

// The answer to a name outside the table.
std::string unknown_command_message(std::string_view name);

}  // namespace quorvel
