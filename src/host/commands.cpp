#include "host/commands.h"

#include "host/session.h"

namespace quorvel {

CommandTable host_commands() {
    return {
        {"resume", Mode::Task, {}, [](App& app, Args&) { return resume(app); }},
        {"activate",
         Mode::Task,
         {{"email", ArgType::Text}, {"password", ArgType::Text}},
         [](App& app, Args& args) { return activate(app, args.text("email"), args.text("password")); }},
        {"clear_local_session", Mode::Task, {}, [](App& app, Args&) { return clear_local_session(app); }},
    };
}

}  // namespace quorvel
