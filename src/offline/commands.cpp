#include "offline/commands.h"

#include "offline/local_commands.h"
#include "offline/proxy.h"
#include "offline/sync.h"

namespace quorvel {

CommandTable offline_commands() {
    return {
        {.name = "get_pos_products", .mode = Mode::Inline, .args = {}, .body = nullptr,
         .text_body = [](App& app, Args&) { return get_pos_products_text(app); }},
        {"get_local_sales", Mode::Inline, {}, [](App& app, Args&) { return get_local_sales(app); }},
        {"queue_pos_sale", Mode::Inline, {{"sale", ArgType::Value}},
         [](App& app, Args& args) { return queue_pos_sale(app, args.take("sale")); }},
        {"discard_conflicted_sale", Mode::Inline, {{"saleId", ArgType::Text}},
         [](App& app, Args& args) { return discard_conflicted_sale(app, args.text("saleId")); }},
        {"get_local_api_operations", Mode::Inline, {}, [](App& app, Args&) { return get_local_api_operations(app); }},
        {"discard_conflicted_api_operation", Mode::Inline, {{"operationId", ArgType::Text}},
         [](App& app, Args& args) { return discard_conflicted_api_operation(app, args.text("operationId")); }},
        api_request_row(),
        sync_pos_row(),
    };
}

}  // namespace quorvel
