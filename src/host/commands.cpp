#include "host/commands.h"

namespace quorvel {

CommandTable host_commands() {
    return {};
}

}  // namespace quorvel
