#pragma once
#include "host/dispatch.h"

namespace quorvel {
// the six local commands, api_request, sync_pos
CommandTable offline_commands();
}
