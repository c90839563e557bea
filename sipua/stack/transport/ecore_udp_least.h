#pragma once
// Plain forms of three user-agent services that the UDP transport and the stack thread call
// (declared in stack/ecore_ua_services.h): the NAT keep-alive is the keep-alive operation of the
// transport in use; the STUN binding of the SIP port and the SMS server of an outgoing MESSAGE
// change nothing.
#include "stack/ecore_ua_services.h"
