/*
 * Builds the offline rows of the command table. Each row binds a command name, a mode, the JSON
 * argument names in order and their argument kinds to a handler. api_request alone runs as Task
 * and is wrapped in trusting_server, which places its name among the shell's server-trust
 * commands. sync_pos alone runs as SerialTask.
 */
#include "offline/commands.h"

#include "offline/local_commands.h"
#include "offline/proxy.h"
#include "offline/sync.h"

namespace quorvel {

CommandTable offline_commands() {
    return {
        command("get_pos_products", Mode::Inline, {}, get_pos_products_text),
        command<arg::OptionalInt64>("get_local_sales", Mode::Inline, {"syncedLimit"}, get_local_sales),
        command<arg::Value>("queue_pos_sale", Mode::Inline, {"sale"}, queue_pos_sale),
        command<arg::Text>("discard_conflicted_sale", Mode::Inline, {"saleId"}, discard_conflicted_sale),
        command<arg::OptionalInt64, arg::OptionalText>("get_local_api_operations", Mode::Inline,
                                                       {"syncedLimit", "operationId"}, get_local_api_operations),
        command<arg::Text>("discard_conflicted_api_operation", Mode::Inline, {"operationId"},
                           discard_conflicted_api_operation),
        trusting_server(command<arg::Text, arg::Text, arg::OptionalValue>("api_request", Mode::Task,
                                                                          {"method", "path", "body"}, api_request)),
        command("sync_pos", Mode::SerialTask, {}, sync_pos),
    };
}

}  // namespace quorvel
