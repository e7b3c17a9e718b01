#pragma once
#include "host/dispatch.h"

namespace quorvel {

// The 17 commands of the bridge, each subsystem contributing its rows.
const CommandTable& command_table();

// Starts the window and never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace quorvel
