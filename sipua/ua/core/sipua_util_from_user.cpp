// The user name a request is sent for: the From URI's user part, else the account's user name.
#include <cstdio>

#include "msg/records.h"
#include "slog/slog.h"
#include "stack/ecore_ua_services.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_util.h"

int sipua_util_get_from_user(const core_message_t* message, char* out, int size) {
    if (message == nullptr || message->from == nullptr || message->from->url == nullptr || out == nullptr ||
        size <= 0) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "incoming param wrong\n");
        return CORE_BAD_PARAMETER;
    }
    const char* user = message->from->url->username;
    if (user == nullptr || user[0] == '\0') {
        const LineContext* line = sipua_util_line_context();
        user = line != nullptr ? line->user_name : "";
    }
    std::snprintf(out, static_cast<size_t>(size), "%s", user);
    return 0;
}
