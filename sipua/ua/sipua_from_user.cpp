// The user name a request is sent for: the From URI's user part, else the account's user name.
#include "ua/sipua_from_user.h"

#include <cstdio>

#include "msg/records.h"
#include "stack/eCore.h"
#include "ua/sipua_account_file.h"
#include "ua/sipua_log.h"
#include "ua/sipua_util.h"

int sipua_util_get_from_user(const core_message_t* message, char* out, int size) {
    if (message == nullptr || message->from == nullptr || message->from->url == nullptr || out == nullptr ||
        size <= 0) {
        slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "[%03d] incoming param wrong\n", ecore_context_line_index());
        return -2;
    }
    const char* user = message->from->url->username;
    if (user == nullptr || user[0] == '\0') {
        const LineContext* line = sipua_util_line_context();
        user = line != nullptr ? line->user_name : "";
    }
    std::snprintf(out, static_cast<size_t>(size), "%s", user);
    return 0;
}
