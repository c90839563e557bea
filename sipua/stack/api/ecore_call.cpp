// Call API helpers shared by every request that is sent again as a new transaction.
#include "stack/api/ecore_call.h"

#include <cstdio>

#include "msg/message.h"
#include "msg/uri.h"
#include "msg/util.h"
#include "msg/via.h"
#include "slog/slog.h"
#include "stack/api/ecore_build.h"
#include "stack/context/ecore_context.h"

int ecore_update_top_via(core_message_t* message) {
    core_via_t* via = nullptr;
    if (message == nullptr || core_message_get_via(message, 0, &via) != 0 || via == nullptr) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "missing via in SIP message\n");
        return CORE_SYNTAX_ERROR;
    }
    core_uri_param_t* branch = nullptr;
    if (core_uri_param_get_by_name(&via->params, "branch", &branch) != 0 || branch == nullptr) {
        SLOG_LINE(SLOG_MODULE_SDL, SLOG_LEVEL_ERROR, "missing branch parameter via in SIP message\n");
        return CORE_SYNTAX_ERROR;
    }
    char text[40];
    std::snprintf(text, sizeof text, "z9hG4bK%u", ecore_via_branch_new_random());
    char* value = core_util_strdup(text);
    if (value == nullptr) return CORE_NO_MEMORY;
    core_util_free(branch->value);
    branch->value = value;
    core_message_mark_changed(message);
    return 0;
}
