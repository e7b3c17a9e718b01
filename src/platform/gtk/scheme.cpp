/*
 * Answers each request on the page's scheme from the compiled-in asset table: the path is the key,
 * the stored stream is decompressed, and the reply carries the key's content type plus, for an
 * HTML key, the page's content security policy. A key with no asset gets a plain-text 404.
 * Registration also marks the scheme secure and CORS-enabled, with the shell as each request's
 * user data.
 */
#include "platform/gtk/scheme.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/assets.h"

namespace quorvel::platform::gtk {

namespace {

// The memory stream holds its own reference to body, so the caller still unrefs its copy
// afterwards; a null policy leaves the Content-Security-Policy header out.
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
    // A request with no path is looked up as "/"; keys match exactly, so "/Index.html" misses
    // "/index.html".
    std::string key = path && *path ? path : "/";
    auto plain = get_asset(key);
    if (!plain) {
        GBytes* body = g_bytes_new_static("not found", 9);
        finish(request, 404, "Not Found", body, "text/plain; charset=utf-8", nullptr);
        g_bytes_unref(body);
        return;
    }
    std::string type = content_type_for(key);
    std::string policy;
    // Only HTML keys get a policy: "/index.html" does, a key such as "/assets/app.js" does not.
    if (key.ends_with(".html")) policy = content_security_policy(shell->config->server_origin, key);
    // The decompressed bytes move to the heap so the GBytes wraps them without a copy; its free
    // function deletes the vector when the last reference goes.
    auto* bytes = new std::vector<unsigned char>(std::move(*plain));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); },
                                              bytes);
    finish(request, 200, "OK", body, type, policy.empty() ? nullptr : &policy);
    g_bytes_unref(body);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, Shell& shell) {
    // No destroy notify is given, so the shell must outlive the context that calls serve_asset.
    webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace quorvel::platform::gtk
