// Least form until the account worker exists: no thread has an account yet, so a From URI
// without user part gives the empty account user name.
#include "ua/sipua_from_user.h"

#include <cstdio>

#include "msg/records.h"
#include "stack/eCore.h"
#include "ua/sipua_log.h"

int sipua_util_get_from_user(const core_message_t* message, char* out, int size) {
    if (message == nullptr || message->from == nullptr || message->from->url == nullptr || out == nullptr ||
        size <= 0) {
        slog_print(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "[%03d] incoming param wrong\n", ecore_context_line_index());
        return -2;
    }
    const char* user = message->from->url->username;
    std::snprintf(out, static_cast<size_t>(size), "%s", user != nullptr ? user : "");
    return 0;
}
