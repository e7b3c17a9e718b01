// The start-up baseline: the least a WebKitGTK program does to show the same compiled page
// from the same kind of custom scheme, with a bridge that answers the page's start-up call at
// once, as the program does when no session is stored.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "platform/gtk/assets.h"

namespace {

namespace assets = quorvel::platform::gtk;

// The error text that on_message returns for a "resume" call; every other command name gets a
// "command ... not found" text instead.
constexpr const char* kNoSession = "انتهت جلسة الدخول. أعد تسجيل الدخول عبر شاشة التفعيل.";

// Injected into the top frame of quorvel pages at document start, so it runs before the page's own
// scripts. It defines window.quorvelBridge as a frozen, non-writable property. Its invoke posts
// {cmd, args} to the quorvel handler, with args defaulting to {} when null or undefined, and turns
// a rejection carrying an object with a message into a rejection with that message string alone.
constexpr const char* kBridgeScript = R"JS((() => {
  const channel = window.webkit.messageHandlers.quorvel;
  const text = (e) => (e !== null && typeof e === 'object' && 'message' in e ? String(e.message) : e);
  const invoke = (cmd, args) =>
    channel.postMessage({ cmd: String(cmd), args: args ?? {} }).catch((e) => Promise.reject(text(e)));
  Object.defineProperty(window, 'quorvelBridge', { value: Object.freeze({ invoke }) });
})();)JS";

// An empty or null path is served as "/". An asset that is not found finishes the request with
// G_IO_ERROR_NOT_FOUND.
void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string key = path && *path ? path : "/";
    auto plain = assets::get_asset(key);
    if (!plain) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The asset moves into a heap vector so the GBytes can wrap its data without a copy; the free
    // function deletes the vector when the last reference to body is dropped.
    auto* bytes = new std::vector<unsigned char>(std::move(*plain));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(body));
    const std::string type = assets::content_type_for(key);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The content type is set both on the response and as a header. Only .html pages also get a
    // Content-Security-Policy, built from the server origin and the path.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (key.ends_with(".html"))
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    assets::content_security_policy(QUORVEL_SERVER_ORIGIN, key).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These unrefs release only this function's own references, after the request has been
    // finished with the response.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// Every call is refused at once: resume with the missing-session text.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    // The string from jsc_value_to_string is freed with g_free below. Returning TRUE tells WebKit
    // that this handler answered the message.
    JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
    char* name = jsc_value_to_string(cmd);
    const std::string text = std::string(name) == "resume" ? kNoSession : "command " + std::string(name) + " not found";
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    g_free(name);
    g_object_unref(cmd);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    // The scheme is registered as secure and CORS-enabled before any view loads from it.
    webkit_web_context_register_uri_scheme(context, "quorvel", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "quorvel");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quorvel");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name "quorvel" must match window.webkit.messageHandlers.quorvel in the bridge script and
    // the detail of the signal connected below.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvel", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quorvel", G_CALLBACK(on_message), nullptr);
    const gchar* const allow[] = {"quorvel://*/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // The view is given this same context and content manager, so the scheme handler and the
    // bridge both apply to it.
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
    gtk_widget_set_size_request(view, 760, 620);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The page is loaded only after the scheme, the handler and the script are all in place.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quorvel://app/index.html");
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
