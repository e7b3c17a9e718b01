/*
 * Lets the web view trust the server when the built-in roots do: for an https origin it opens one
 * TLS connection with an 8-second timeout, and if the system's roots refuse the certificate,
 * accept-certificate tries each built-in root parsed from PEM. On a successful connection the peer
 * certificate is allowed for the host in the web context. Each check owns its identity and root
 * references and frees them in finish. The started flag is shared with the check, which resets it
 * when the server could not be reached.
 */
#include "platform/gtk/server_trust.h"

#include <gio/gio.h>

#include <string>
#include <vector>

namespace quorvel::platform::gtk {

namespace {

struct Check {
    std::shared_ptr<bool> started;
    WebKitWebContext* context;
    std::string host;
    GSocketConnectable* identity;
    std::vector<GTlsCertificate*> roots;
    bool verified = false;
};

// Each BEGIN…END block is copied and parsed alone; a block that fails to parse is skipped, and a
// BEGIN with no END after it ends the scan, so a second block missing its END yields one root.
std::vector<GTlsCertificate*> read_roots(std::string_view pem) {
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    std::vector<GTlsCertificate*> roots;
    for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;) {
        const std::size_t end = pem.find(kEnd, at);
        if (end == std::string_view::npos) break;
        const std::string block(pem.substr(at, end + kEnd.size() - at));
        if (GTlsCertificate* root = g_tls_certificate_new_from_pem(block.c_str(), -1, nullptr)) roots.push_back(root);
        at = pem.find("-----BEGIN CERTIFICATE-----", end);
    }
    return roots;
}

void finish(Check* check) {
    for (GTlsCertificate* root : check->roots) g_object_unref(root);
    g_object_unref(check->identity);
    delete check;
}

// Called only when the system's roots refuse the server: the built-in ones decide.
gboolean accept_certificate(GTlsConnection*, GTlsCertificate* peer, GTlsCertificateFlags, gpointer data) {
    auto* check = static_cast<Check*>(data);
    for (GTlsCertificate* root : check->roots)
        if (g_tls_certificate_verify(peer, check->identity, root) == 0) return check->verified = true;
    return FALSE;
}

void on_event(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection, gpointer data) {
    if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CONNECTION(connection))
        g_signal_connect(connection, "accept-certificate", G_CALLBACK(accept_certificate), data);
}

void connected(GObject* source, GAsyncResult* result, gpointer data) {
    auto* check = static_cast<Check*>(data);
    GSocketConnection* connection = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, nullptr);
    // Drops the reference from g_socket_client_new in check_once.
    g_object_unref(source);
    if (connection) {
        // The system's roots accepted it, or the built-in ones did: either way the page may load from it.
        GTlsConnection* tls = G_TLS_CONNECTION(g_tcp_wrapper_connection_get_base_io_stream(G_TCP_WRAPPER_CONNECTION(connection)));
        if (G_IS_TLS_CONNECTION(tls)) {
            if (GTlsCertificate* peer = g_tls_connection_get_peer_certificate(tls))
                webkit_web_context_allow_tls_certificate_for_host(check->context, peer, check->host.c_str());
        }
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    } else {
        *check->started = false;
    }
    finish(check);
}

}  // namespace

void ServerTrust::check_once(WebKitWebContext* context, const std::string& server_origin, std::string_view roots_pem) {
    // An origin that fails to parse or is not https still leaves the flag true, so later calls
    // return here.
    if (*started_) return;
    *started_ = true;

    GUri* uri = g_uri_parse(server_origin.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return;
    const char* host = g_uri_get_host(uri);
    const int port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 443;
    if (!host || g_strcmp0(g_uri_get_scheme(uri), "https") != 0) {
        g_uri_unref(uri);
        return;
    }
    // The host is copied into the check before uri is unreferenced, since host points into uri.
    auto* check = new Check{started_, context, host, g_network_address_new(host, static_cast<guint16>(port)), read_roots(roots_pem)};
    g_uri_unref(uri);

    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_tls(client, TRUE);
    g_socket_client_set_timeout(client, 8);
    // Each TLS handshake in this connection gets the accept-certificate handler with the same
    // check.
    g_signal_connect(client, "event", G_CALLBACK(on_event), check);
    g_socket_client_connect_to_host_async(client, check->host.c_str(), static_cast<guint16>(port), nullptr, connected,
                                          check);
}

}  // namespace quorvel::platform::gtk
