#pragma once
// Printing the page: a person gets the print dialog; under automation the print goes straight to
// a PDF file that a test reads.
#include <memory>

#include <webkit2/webkit2.h>

#include "platform/gtk/shell_state.h"
#include "platform/responder.h"

namespace quorvel::platform::gtk {

// Handles the view's print requests (window.print()).
void handle_prints(WebKitWebView* view, Shell& shell);

// Under WebDriver the engine ignores window.print(), so the bridge script hands it here;
// the page's promise settles when the PDF is written (or at once when a print still runs).
void print_page_for_automation(Shell* shell, std::unique_ptr<Responder> reply);

}  // namespace quorvel::platform::gtk
