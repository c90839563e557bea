// Stack events of requests outside dialogs and calls.
#include "ua/sipua_message.h"

#include <cstring>

#include "msg/records.h"
#include "stack/context/ecore_events.h"
#include "ua/sipua_register_api.h"

// A missing event, request or method is ignored, and methods other than REGISTER cause no action;
// the result is 0 throughout.
int sipua_msg_on_message_new(ecore_event_t* event) {
    if (event == nullptr || event->request == nullptr || event->request->method == nullptr) return 0;
    if (std::strcmp(event->request->method, "REGISTER") == 0) sipua_reg_on_probe_answer(event);
    return 0;
}
