#pragma once
#include "host/dispatch.h"

namespace quorvel {
// resume, activate, clear_local_session
CommandTable host_commands();
}
