#include "platform/shell.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/assets.h"
#include "platform/gtk/server_trust.h"
#include "platform/memory_return.h"

namespace quorvel::platform {

namespace {

constexpr const char* kScheme = "quorvel";
constexpr const char* kPageOrigin = "quorvel://app/";
constexpr const char* kPageAddress = "quorvel://app/index.html";
constexpr const char* kChannel = "quorvel";

// The page's call function. The key stays in this closure, out of the page's globals;
// a host rejection arrives as an Error and the page gets its message text. A call goes as
// JSON text written in the page: the host reads text quickly, whereas converting a deeply
// nested value on the host side takes time that grows with the square of its depth, all of
// it on the window's thread.
constexpr const char* kBridgeScript = R"JS((() => {
  const key = '@KEY@';
  const channel = window.webkit.messageHandlers.@CHANNEL@;
  let next = 0;
  const text = (e) => (e !== null && typeof e === 'object' && 'message' in e ? String(e.message) : e);
  const invoke = (cmd, args) => {
    try {
      // The host answers with the value's JSON text.
      return channel.postMessage(JSON.stringify({ key, id: ++next, cmd: String(cmd), args: args ?? {} }))
        .then((answer) => (typeof answer === 'string' ? JSON.parse(answer) : answer))
        .catch((e) => Promise.reject(text(e)));
    } catch (e) {
      return Promise.reject(text(e));
    }
  };
  Object.defineProperty(window, 'quorvelBridge', { value: Object.freeze({ invoke }) });
  // The promise settles when the host has written the print (false when it refused or failed).
  if (@AUTOMATION@) window.print = () => channel.postMessage(JSON.stringify({ key, print: true })).then(() => true, () => false);
  // Painted on the processor, the engine draws no backdrop blur, and CSS cannot tell: the page's
  // translucent bars take an opaque colour instead.
  if (@NO_BACKDROP_BLUR@) document.documentElement.setAttribute('data-backdrop-blur', 'none');
})();)JS";

// The page is lists and forms: painted on the processor, the web process keeps no layer
// textures and graphics caches, which with a software GL driver (a machine without a graphics
// card, a remote session) live in its own memory and climb over a day's section changes.
constexpr bool kPaintOnProcessor = true;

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
    gtk::ServerTrust server_trust;            // the web view's trust in the server's certificate
    // The answers the window passes on are often megabytes of small blocks; freed, they leave
    // the allocator's heaps holding tens of megabytes of free pages it would keep all day. A
    // second after the last answer, those pages go back to the system, off the window's thread.
    MemoryReturn memory_return{std::chrono::seconds(1)};
};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// ---- the page's scheme ---------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, GBytes* body,
            const std::string& type, const std::string* policy) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(body));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The page only sees the content type through the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string key = path && *path ? path : "/";
    auto plain = gtk::get_asset(key);
    if (!plain) {
        GBytes* body = g_bytes_new_static("not found", 9);
        finish(request, 404, "Not Found", body, "text/plain; charset=utf-8", nullptr);
        g_bytes_unref(body);
        return;
    }
    std::string type = gtk::content_type_for(key);
    std::string policy;
    if (key.ends_with(".html")) policy = gtk::content_security_policy(shell->config->server_origin, key);
    auto* bytes = new std::vector<unsigned char>(std::move(*plain));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); },
                                              bytes);
    finish(request, 200, "OK", body, type, policy.empty() ? nullptr : &policy);
    g_bytes_unref(body);
}

// ---- printing -------------------------------------------------------------------------

// Every printed page is A4 with 16 mm above and below and 14 mm at the sides; the engine
// takes the margins from the page setup, not from the page's @page rule.
GtkPageSetup* a4_page_setup() {
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, a4);
    gtk_paper_size_free(a4);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 16, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 16, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 14, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 14, GTK_UNIT_MM);
    return setup;
}

// One running print; `part` is the PDF's temporary name when it prints to a file.
struct PrintJob {
    Shell* shell;
    std::string part;
    bool done = false;
};

void end_print(PrintJob* job, const char* failure) {
    if (job->done) return;
    job->done = true;
    if (!job->part.empty() && !failure) {
        std::error_code ec;
        std::filesystem::rename(job->part, job->part.substr(0, job->part.size() - 5), ec);
        if (ec) g_printerr("print: %s\n", ec.message().c_str());
    }
    if (failure) g_printerr("print failed: %s\n", failure);
    job->shell->printing = false;
    if (auto reply = std::move(job->shell->print_reply)) reply->resolve(failure ? "false" : "true");
}

void print_finished(WebKitPrintOperation*, gpointer data) { end_print(static_cast<PrintJob*>(data), nullptr); }

void print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    end_print(static_cast<PrintJob*>(data), error && error->message ? error->message : "unknown error");
}

PrintJob* start_print_job(Shell* shell, WebKitPrintOperation* operation, std::string part) {
    shell->printing = true;
    auto* job = new PrintJob{shell, std::move(part)};
    g_signal_connect(operation, "failed", G_CALLBACK(print_failed), job);
    g_signal_connect_data(operation, "finished", G_CALLBACK(print_finished), job,
                          [](gpointer p, GClosure*) { delete static_cast<PrintJob*>(p); }, GConnectFlags(0));
    GtkPageSetup* setup = a4_page_setup();
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(setup);
    return job;
}

// Straight to a PDF in $QUORVEL_PRINT_DIR (a test reads it), written under a temporary
// name and renamed when done, so a reader never sees half a file.
void print_to_pdf(Shell* shell, WebKitPrintOperation* operation) {
    const char* dir = g_getenv("QUORVEL_PRINT_DIR");
    std::filesystem::path folder = dir && *dir ? dir : g_get_tmp_dir();
    std::string part = (folder / ("print-" + std::to_string(++shell->prints) + ".pdf.part")).string();
    gchar* uri = g_filename_to_uri(part.c_str(), nullptr, nullptr);
    start_print_job(shell, operation, std::move(part));
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_print(operation);
    g_object_unref(settings);
    g_free(uri);
}

// A person gets the print dialog, which would otherwise block the page. A print asked for
// while one runs is refused: the running one keeps the page.
gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->printing) return TRUE;
    if (shell->config->automation) {
        print_to_pdf(shell, operation);
        return TRUE;
    }
    PrintJob* job = start_print_job(shell, operation, {});
    g_object_ref(operation);
    if (webkit_print_operation_run_dialog(operation, GTK_WINDOW(shell->window)) != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
        end_print(job, nullptr);  // cancelled: nothing runs, and no "finished" follows
    g_object_unref(operation);
    return TRUE;
}

// Under WebDriver the engine ignores window.print(), so the bridge script hands it here;
// the page's promise settles when the PDF is written (or at once when a print still runs).
void print_page_for_automation(Shell* shell, std::unique_ptr<Responder> reply) {
    if (shell->printing) return reply->reject("print refused: a print is still running");
    shell->print_reply = std::move(reply);
    WebKitPrintOperation* operation = webkit_print_operation_new(shell->view);
    print_to_pdf(shell, operation);
    g_object_unref(operation);
}

// ---- the bridge -----------------------------------------------------------------------

// WebKit reads a reply value as belonging to its own shared context, the one the
// message's value was made in; a value from any other context is read across two
// JavaScript heaps and corrupts them. So the reply is made in the message's context,
// held until the answer, and is a plain string: should WebKit have replaced that context
// meanwhile (it drops it when idle), a flat string is still read safely. The bridge
// script parses it.
struct PendingAnswer {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    MemoryReturn* memory_return;
    bool answered;
    bool ok;
    std::string text;
};

// Main thread: hands one answer to the page and lets go of the reply and its context.
gboolean deliver(gpointer data) {
    auto* a = static_cast<PendingAnswer*>(data);
    if (a->answered && a->ok) {
        GBytes* bytes = g_bytes_new(a->text.data(), a->text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(a->context, bytes);
        webkit_script_message_reply_return_value(a->reply, value);
        g_object_unref(value);
        g_bytes_unref(bytes);
    } else if (a->answered) {
        webkit_script_message_reply_return_error_message(a->reply, a->text.c_str());
    }
    webkit_script_message_reply_unref(a->reply);
    g_object_unref(a->context);
    MemoryReturn* memory_return = a->memory_return;
    delete a;
    memory_return->after_work();
    return G_SOURCE_REMOVE;
}

// One answer per call, given on the main thread whichever thread answers.
class BridgeResponder final : public Responder {
public:
    // Main thread, inside the message's signal.
    BridgeResponder(WebKitScriptMessageReply* reply, JSCContext* context, MemoryReturn& memory_return)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))),
          memory_return_(&memory_return) {}
    ~BridgeResponder() override {
        if (reply_) post(false, false, {});
    }
    void resolve(std::string json_text) override { post(true, true, std::move(json_text)); }
    void reject(std::string message) override { post(true, false, std::move(message)); }

private:
    void post(bool answered, bool ok, std::string text) {
        if (!reply_) return;
        auto* a = new PendingAnswer{std::exchange(reply_, nullptr), std::exchange(context_, nullptr), memory_return_,
                                    answered, ok, std::move(text)};
        g_main_context_invoke(nullptr, deliver, a);
    }
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    MemoryReturn* memory_return_;
};

bool same_key(const std::string& given, const std::string& expected) {
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    auto refuse = [&](const char* why) {
        webkit_script_message_reply_return_error_message(reply, why);
        return TRUE;
    };
    const char* uri = webkit_web_view_get_uri(shell->view);
    if (!uri || !g_str_has_prefix(uri, kPageOrigin)) return refuse("bridge call refused: not from the application's page");

    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    nlohmann::json message = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!message.is_object()) return refuse("bridge call refused: the message is not an object");
    auto key = message.find("key");
    if (key == message.end() || !key->is_string() || !same_key(key->get_ref<const std::string&>(), shell->config->invocation_key))
        return refuse("bridge call refused: invalid invocation key");
    if (shell->config->automation && message.value("print", false)) {
        print_page_for_automation(shell, std::make_unique<BridgeResponder>(reply, jsc_value_get_context(value), shell->memory_return));
        return TRUE;
    }
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return refuse("bridge call refused: no command name");
    std::string name = cmd->get<std::string>();
    nlohmann::json arguments = nlohmann::json::object();
    if (auto args = message.find("args"); args != message.end()) arguments = std::move(*args);

    if (shell->config->server_trust_commands.contains(name))
        shell->server_trust.check_once(shell->context, shell->config->server_origin,
                                       shell->config->trusted_roots);
    shell->handler(name, arguments, std::make_unique<BridgeResponder>(reply, jsc_value_get_context(value), shell->memory_return));
    return TRUE;
}

// ---- automation -----------------------------------------------------------------------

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

// The page's scheme, secure so that the page has crypto.randomUUID, and CORS-enabled for the
// crossorigin script and stylesheet.
void register_page_scheme(WebKitWebContext* context, Shell& shell) {
    webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

// The page's call function, injected at document start, and the handler its calls reach.
bool add_bridge(WebKitUserContentManager* content, Shell& shell) {
    const ShellConfig& config = *shell.config;
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr)) return false;
    g_signal_connect(content, "script-message-with-reply-received::quorvel", G_CALLBACK(on_bridge_message), &shell);
    std::string script = replace_all(replace_all(kBridgeScript, "@KEY@", config.invocation_key), "@CHANNEL@", kChannel);
    script = replace_all(script, "@AUTOMATION@", config.automation ? "true" : "false");
    script = replace_all(script, "@NO_BACKDROP_BLUR@", kPaintOnProcessor ? "true" : "false");
    const gchar* const allow[] = {"quorvel://*/*", nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    return true;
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
    g_signal_connect(view, "print", G_CALLBACK(on_print), &shell);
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
    Shell shell;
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
