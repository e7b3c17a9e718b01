#pragma once
// One change per X-Desktop-Operation-Id, as a sound server applies them: the first request
// with an id does the change; a repeat of an id whose change succeeded gets that same answer
// again and changes nothing.
#include "fake_server/fake_server.h"

namespace quorvel::fake {

// Wraps the handler of a change route. Requests without the header pass straight through;
// a refused change is not remembered, so a later attempt with the same id is tried again.
Handler once_per_operation(Handler change);

}  // namespace quorvel::fake
