#pragma once
// Hoteling, call-centre status and call-park subscriptions on the account's own address (server
// type 2): subscribing, the guest log-on and log-off inside the hoteling subscription with the
// answer to the server's challenge, the NOTIFY handlers that report to the phone application and
// the re-subscription after 481. Everything runs on the account worker holding the context lock.
#include "orv_msg.h"

struct ecore_event_t;
struct sipua_hoteling_credentials_t;

// SUBSCRIBE of type 30, 31 or 33 with Expires 3600; 0, -1 without line context or when it
// cannot be built.
int sipua_hoteling_subscribe();
int sipua_callpark_subscribe();
int sipua_callcenter_subscribe();
// Ends every call-centre status subscription; 0.
int sipua_callcenter_unsubscribe();

// SIP_MSG_HOTELING_ACTION: wParam 0 log off, 1 log on with the 200-byte credentials; 0.
int sipua_hoteling_on_action_msg(ORV_MsgQueueHelper::msgObject& msg);
// SIP_MSG_CALL_CENTER_STATUS_ACTION: wParam 0 subscribe, 1 unsubscribe; 0.
int sipua_callcenter_on_action_msg(ORV_MsgQueueHelper::msgObject& msg);

// The guest address "user@host" of the current server ("user@[host]" for IPv6, ":port" unless
// the port is 0 or 5060) into out (size bytes); 0, -1 when it does not fit or an argument is NULL.
int sipua_hoteling_guest_address(const char* user, const char* host, int port, int family, char* out, int size);
// Sends SetHoteling in every live hoteling subscription: a log-on (logon 1) of the credentials,
// with the challenge response when a nonce is given, or a log-off (0). 0; -1 for a log-on without
// line context or credentials, or when the document would pass 4096 bytes.
int sipua_hoteling_send(int logon, const sipua_hoteling_credentials_t* credentials, const char* nonce);

// NOTIFY handlers of the three packages.
int sipua_hoteling_on_notify(ecore_event_t* event);
int sipua_callcenter_on_notify(ecore_event_t* event);
int sipua_callpark_on_notify(ecore_event_t* event);
// Failures of the hoteling and call-park SUBSCRIBEs: after 481 the subscription is removed and
// made anew; 0.
int sipua_hoteling_on_failure(ecore_event_t* event);
int sipua_callpark_on_failure(ecore_event_t* event);
