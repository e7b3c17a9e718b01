#include "platform/gtk/bridge.h"

#include <string>
#include <string_view>
#include <utility>

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "platform/gtk/printing.h"
#include "platform/gtk/scheme.h"

namespace quorvel::platform::gtk {

namespace {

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

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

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

}  // namespace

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

}  // namespace quorvel::platform::gtk
