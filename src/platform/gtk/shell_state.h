#pragma once
// The state of the one window, shared by the files of the shell: the window itself
// (shell.cpp), the page's scheme (scheme.cpp), the command bridge (bridge.cpp) and printing
// (printing.cpp).
#include <chrono>
#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/server_trust.h"
#include "platform/memory_return.h"
#include "platform/shell.h"

namespace quorvel::platform::gtk {

// The page is lists and forms: painted on the processor, the web process keeps no layer
// textures and graphics caches, which with a software GL driver (a machine without a graphics
// card, a remote session) live in its own memory and climb over a day's section changes.
inline constexpr bool kPaintOnProcessor = true;

struct Shell {
    const ShellConfig* config = nullptr;
    CommandHandler handler;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    unsigned prints = 0;
    // One print at a time: the engine lays the page out for the paper while it prints, and a
    // second operation meanwhile loses the first and can take the web process down.
    bool printing = false;
    std::unique_ptr<Responder> print_reply;  // the page's automation print, answered at its end
    ServerTrust server_trust;                  // the web view's trust in the server's certificate
    // The answers the window passes on are often megabytes of small blocks; freed, they leave
    // the allocator's heaps holding tens of megabytes of free pages it would keep all day. A
    // second after the last answer, those pages go back to the system, off the window's thread.
    MemoryReturn memory_return{std::chrono::seconds(1)};
};

}  // namespace quorvel::platform::gtk
