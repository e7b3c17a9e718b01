/*
 * Joins the host, offline and transfer command tables once, at first call, then answers that same
 * table.
 */
#include "host/commands.h"
#include "lib.h"
#include "offline/commands.h"
#include "transfers/commands.h"

namespace quorvel {

const CommandTable& command_table() {
    static const CommandTable table = join_tables({host_commands(), offline_commands(), transfer_commands()});
    return table;
}

}  // namespace quorvel
