#include "host/commands.h"
#include "lib.h"
#include "offline/commands.h"
#include "transfers/commands.h"

namespace quorvel {

const CommandTable& command_table() {
    static const CommandTable table = [] {
        CommandTable t;
        for (auto* part : {host_commands, offline_commands, transfer_commands})
            for (auto& row : part()) t.push_back(std::move(row));
        return t;
    }();
    return table;
}

}  // namespace quorvel
