#pragma once
// The command table and the dispatcher between the page's bridge and the command bodies.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/app.h"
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
    const std::string& text(const std::string& key) const;
    std::int64_t int64(const std::string& key) const;
    std::optional<std::string> optional_text(const std::string& key) const;
    std::optional<std::int64_t> optional_int64(const std::string& key) const;
    // Value and OptionalValue arguments (a not-given optional reads as null).
    const json& value(const std::string& key) const;
    // Moves a Value argument out (large uploads: no copy of the text).
    json take(const std::string& key);
    std::string take_text(const std::string& key);

    std::map<std::string, json, std::less<>> values;
};

// SerialTask: a task whose calls run one at a time in the program; a call that arrives
// while another runs waits, holding no worker, and starts when that one has answered.
enum class Mode { Inline, Task, SerialTask };

// Success: the value the page receives (written as JSON text); failure: the message.
using CommandResult = Result<ordered_json>;
using CommandBody = std::function<CommandResult(App&, Args&)>;

struct CommandRow {
    std::string name;
    Mode mode;
    std::vector<ArgSpec> args;  // in reading order
    CommandBody body;
    // Instead of `body`: a body that writes its answer's JSON text itself (long lists, with no
    // value tree built only to be written).
    std::function<Result<std::string>(App&, Args&)> text_body = nullptr;
};

using CommandTable = std::vector<CommandRow>;

// Reads the arguments of a row in its order; the first that fails gives the English
// argument error naming the key and the command.
Result<Args> read_args(const CommandRow& row, json& arguments);

// The one-shot answer channel of a call. The shell's implementation hands the answer
// back to the main thread itself.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json_text) = 0;
    virtual void reject(std::string message) = 0;
};

// Inline rows run before this returns; task rows move whole to the pool. Returns false
// (and leaves the responder untouched) when the name is not in the table.
bool dispatch_command(const CommandTable& table, App& app, platform::TaskPool& pool, std::string_view name,
                      json& arguments, std::unique_ptr<Responder>& responder);

// The shell's not-found text for a name outside the table.
std::string unknown_command_message(std::string_view name);

}  // namespace quorvel
