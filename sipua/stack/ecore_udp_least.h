#pragma once
// Least forms, under their final names, of what the UDP transport and the stack thread call
// before the modules that own them exist. Each is replaced in place by the module named in
// ecore_udp_least.cpp.
#include <netdb.h>

struct core_message_t;

// User-agent core services.
int sipua_misc_send_keepalive();
int sipua_misc_stun_bind_sip_port(int protocol, int port);
int sipua_msg_set_sms_server(core_message_t* message);
