#include "transfers/commands.h"

namespace quorvel {

CommandTable transfer_commands() {
    return {};
}

}  // namespace quorvel
