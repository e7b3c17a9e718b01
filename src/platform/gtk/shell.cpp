#include "platform/shell.h"

#include <optional>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/assets.h"
#include "platform/gtk/bridge.h"
#include "platform/gtk/printing.h"
#include "platform/gtk/scheme.h"
#include "platform/gtk/shell_state.h"

namespace quorvel::platform {

namespace {

using gtk::kPageAddress;
using gtk::kPaintOnProcessor;
using gtk::Shell;

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) { return static_cast<Shell*>(data)->view; }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, static_cast<Shell*>(data)->config->title.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
}

void close_window(WebKitWebView*, gpointer data) { gtk_widget_destroy(static_cast<Shell*>(data)->window); }

void set_icon(GtkWindow* window) {
    auto png = gtk::window_icon_png();
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
    }
    g_object_unref(loader);
}

// One program per profile: a second start on the same profile hands over to the running
// window, which comes forward, so that two windows never send the same held work. The
// profile is the user data folder (the environment may point it elsewhere): its digest makes
// the name on the session bus, so programs of other profiles on the same bus stay apart.
std::string application_id() {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, g_get_user_data_dir(), -1);
    std::string id = std::string("com.quorvel.desktop.profile_") + std::string(digest).substr(0, 16);
    g_free(digest);
    return id;
}

// The page is one document that lives all day: no history to go back to, and the server's
// pictures are the only resources it loads. Left at the defaults (a limit of the machine's
// memory, at most 3 GB, polled every 30 s), the web process keeps the high-water mark of every
// large list a day's section changes drew; with a limit of its own it gives back what it no
// longer uses within seconds. The process is never ended for its memory.
constexpr unsigned kWebMemoryLimitMb = 1024;
constexpr double kWebConservativeShare = 0.3;
constexpr double kWebStrictShare = 0.5;
constexpr double kWebMemoryPollSeconds = 2;

WebKitWebContext* new_web_context() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, kWebMemoryLimitMb);
    webkit_memory_pressure_settings_set_strict_threshold(settings, kWebStrictShare);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, kWebConservativeShare);
    webkit_memory_pressure_settings_set_poll_interval(settings, kWebMemoryPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
    webkit_memory_pressure_settings_free(settings);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    return context;
}

void open_context(Shell& shell) {
    WebKitWebContext* context = shell.context = new_web_context();
    if (shell.config->automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), &shell);
    }
    register_page_scheme(context, shell);
    // The page is Arabic. What the engine draws itself (a date field's order of day, month and year,
    // its digits) follows the web view's language, which is otherwise the process locale (C, or
    // whatever the machine has): day first, as the page writes its dates, on every machine.
    const gchar* const languages[] = {"ar", nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
}

WebKitWebView* new_web_view(Shell& shell, WebKitUserContentManager* content) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager",
                                              content, "is-controlled-by-automation", shell.config->automation, nullptr));
    if (!view) return nullptr;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     kPaintOnProcessor ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    handle_prints(view, shell);
    return view;
}

// The window around the view, at its size, title and icon.
GtkWidget* new_window(GtkApplication* application, Shell& shell) {
    const ShellConfig& config = *shell.config;
    GtkWidget* window = gtk_application_window_new(application);
    if (!window) return nullptr;
    gtk_widget_set_name(window, config.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    // The minimum is the page's, so it holds for the inner size whatever the frame.
    gtk_widget_set_size_request(GTK_WIDGET(shell.view), config.min_width, config.min_height);
    set_icon(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
    return window;
}

struct Launch {
    Shell* shell;
    std::optional<ShellError> error;
};

// The window, built at the first activation; a later one (a second start) presents it.
void on_activate(GtkApplication* application, gpointer data) {
    auto* launch = static_cast<Launch*>(data);
    Shell& shell = *launch->shell;
    if (shell.window) {
        gtk_window_present(GTK_WINDOW(shell.window));
        return;
    }
    auto stop = [&](ShellError error) {
        launch->error = std::move(error);
        g_application_quit(G_APPLICATION(application));
    };

    open_context(shell);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!add_bridge(content, shell))
        return stop(ShellError{ShellError::EventLoop, "the command bridge cannot be registered"});
    shell.view = new_web_view(shell, content);
    g_object_unref(content);
    if (!shell.view) return stop(ShellError{ShellError::Setup, "the web view cannot be created"});
    shell.window = new_window(application, shell);
    if (!shell.window) return stop(ShellError{ShellError::Setup, "the window cannot be created"});
    // The application ends when its one window is gone.
    if (shell.config->automation) g_signal_connect(shell.view, "close", G_CALLBACK(close_window), &shell);

    webkit_web_view_load_uri(shell.view, kPageAddress);
    gtk_widget_show_all(shell.window);
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

}  // namespace

// The answers the window passes between the page and the workers are often megabytes long:
// with the allocator's sliding threshold, each one freed raises the size served from the
// threads' arenas, which then keep the pages of a day's answers. Large blocks go back to the
// system when freed, and the threads share two arenas.
void tune_allocator() {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 2);
}

std::expected<int, ShellError> run_shell(const ShellConfig& config, CommandHandler handler, int& argc, char**& argv) {
    // Unknown options (--automation) are the program's, not GTK's.
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected(ShellError{ShellError::EventLoop, std::string("cannot open display ") + (display ? display : "")});
    }

    // The workers' replies reach the main context, never the shell: it lives as long as the loop.
    gtk::Shell shell;
    shell.config = &config;
    shell.handler = std::move(handler);

    // Without a session bus the program runs alone, as a program that cannot be unique does.
    GtkApplication* application = gtk_application_new(application_id().c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        std::string message = std::string("the application cannot be registered: ") + (error ? error->message : "");
        g_clear_error(&error);
        g_object_unref(application);
        return std::unexpected(ShellError{ShellError::EventLoop, message});
    }
    Launch launch{&shell, std::nullopt};
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), &launch);
    // The options were read already: the application sees the program's name only, and in a
    // second start it only asks the running one to come forward, then ends.
    char* name[] = {argv[0], nullptr};
    int code = g_application_run(G_APPLICATION(application), 1, name);
    g_object_unref(application);
    if (shell.context) g_object_unref(shell.context);
    if (launch.error) return std::unexpected(*launch.error);
    return code;
}

}  // namespace quorvel::platform
