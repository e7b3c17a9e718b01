#pragma once
// The page's own scheme, which serves the compiled-in page.
#include <webkit2/webkit2.h>

#include "platform/gtk/shell_state.h"

namespace quorvel::platform::gtk {

inline constexpr const char* kScheme = "quorvel";
inline constexpr const char* kPageOrigin = "quorvel://app/";
inline constexpr const char* kPageAddress = "quorvel://app/index.html";

// The page's scheme, secure so that the page has crypto.randomUUID, and CORS-enabled for the
// crossorigin script and stylesheet.
void register_page_scheme(WebKitWebContext* context, Shell& shell);

}  // namespace quorvel::platform::gtk
