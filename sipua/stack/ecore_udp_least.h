#pragma once
// User-agent services that the UDP transport and the stack thread call, in their plain forms:
// the NAT keep-alive is the keep-alive operation of the transport in use; the STUN binding of
// the SIP port and the SMS server of an outgoing MESSAGE change nothing.
#include <netdb.h>

struct core_message_t;

// User-agent core services.
int sipua_misc_send_keepalive();
int sipua_misc_stun_bind_sip_port(int protocol, int port);
int sipua_msg_set_sms_server(core_message_t* message);
