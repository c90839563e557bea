// Reliable provisional responses: the 100rel tests of requests and answers.
#include "ua/sipua_prack_api.h"

#include <strings.h>

#include "msg/header.h"
#include "msg/records.h"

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
