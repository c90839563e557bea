// User-agent services that the UDP transport and the stack thread call, in their plain forms
// (see ecore_udp_least.h).
#include "stack/transport/ecore_udp_least.h"

#include <cstring>

#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/transport/ecore_transport.h"

// ---- User-agent core -----------------------------------------------------------------------

int sipua_misc_send_keepalive() {
    ecore_context_t* context = ecore_context_get();
    ecore_transport_t* transport = context->current_transport;
    if (!transport || !transport->keepalive) return CORE_UNDEFINED_ERROR;
    return transport->keepalive(context);
}

int sipua_misc_stun_bind_sip_port(int, int) { return 0; }

int sipua_msg_set_sms_server(core_message_t*) { return 0; }
