#include "offline/commands.h"

namespace quorvel {

CommandTable offline_commands() {
    return {};
}

}  // namespace quorvel
