#pragma once
// The command bridge: the page's call function, injected at document start, posts each call as
// JSON text to a script message handler with reply; the handler checks the invocation key and
// that the call comes from the app's own page, hands it to the command handler and answers on
// the main thread.
#include <webkit2/webkit2.h>

#include "platform/gtk/shell_state.h"

namespace quorvel::platform::gtk {

// Registers the handler and injects the call function; false when the handler cannot be registered.
bool add_bridge(WebKitUserContentManager* content, Shell& shell);

}  // namespace quorvel::platform::gtk
