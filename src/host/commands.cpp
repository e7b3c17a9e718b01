/*
 * Registers resume, activate (email and password text arguments) and clear_local_session as
 * task-mode host commands.
 */
#include "host/commands.h"

#include "host/session.h"

namespace quorvel {

CommandTable host_commands() {
    return {
        command("resume", Mode::Task, {}, resume),
        command<arg::Text, arg::Text>("activate", Mode::Task, {"email", "password"}, activate),
        command("clear_local_session", Mode::Task, {}, clear_local_session),
    };
}

}  // namespace quorvel
