// Reliable provisional responses: the 100rel tests of requests and answers, and the PRACK of a
// reliable provisional answer.
#include "ua/sipua_prack_api.h"

#include <strings.h>

#include "msg/header.h"
#include "msg/message_copy.h"
#include "msg/records.h"
#include "slog/slog.h"
#include "stack/api/ecore_call_end.h"
#include "stack/context/ecore_events.h"
#include "ua/sipua_util.h"

int sipua_prack_has_100rel(const core_message_t* message, const char* header_name) {
    if (message == nullptr || header_name == nullptr) return 0;
    core_header_t* header = nullptr;
    // The library keeps every comma-separated value of such a header as an entry of its own.
    for (int at = core_message_get_header_by_name(message, header_name, 0, &header); at >= 0 && header != nullptr;
         at = core_message_get_header_by_name(message, header_name, at + 1, &header))
        if (header->value != nullptr && strcasecmp(header->value, "100rel") == 0) return 1;
    return 0;
}

int sipua_prack_is_reliable(const core_message_t* message) {
    if (message == nullptr || message->status_code < 100 || message->status_code > 199) return 0;
    return sipua_prack_has_100rel(message, "Require");
}

void sipua_prack_send(const ecore_event_t* event) {
    if (event == nullptr || sipua_prack_is_reliable(event->response) != 1) return;
    core_message_t* prack = nullptr;
    const int rc = ecore_call_build_prack(event->response, event->transaction_id, &prack);
    if (rc != 0) {
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "build prack fail(%d)\n", rc);
        if (prack != nullptr) core_message_free(prack);
        return;
    }
    sipua_util_add_supported(prack, "100rel");
    if (ecore_call_send_prack(event->transaction_id, prack) != 0)
        SLOG_LINE(SLOG_MODULE_CALL, SLOG_LEVEL_ERROR, "send prack fail\n");
}
