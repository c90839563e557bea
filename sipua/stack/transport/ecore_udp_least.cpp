// The SMS server of an outgoing MESSAGE in its plain form (see ecore_udp_least.h).
#include "stack/transport/ecore_udp_least.h"

int sipua_msg_set_sms_server(core_message_t*) { return 0; }
