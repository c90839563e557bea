#pragma once
// Network conference on a conference server (the focus): the focus call placed at the account's
// conf-uri, the calls to join moved in by REFERs sent one at a time, users added and removed,
// the focus's conference-info documents passed to the phone application, and the pending calls
// ended with the focus call. Everything runs on the account worker holding the context lock.
namespace ORV_MsgQueueHelper { class msgObject; }
struct core_message_t;
struct core_uri_t;
struct ecore_event_t;

// Focus call id in wParam, extra data: up to twelve int32 call ids to join (-1 unused); 0, or
// -1 when the focus call was not placed (a bad conf-uri hangs the listed calls up and reports
// 403 "Unknown conference uri format!").
int sipua_conf_on_conference(ORV_MsgQueueHelper::msgObject& msg);
// Focus call id in wParam; conf-type 2: lParam the call to add; otherwise lParam 1 adds and 0
// removes the user of the extra-data text. 0, or -1 when no REFER was sent.
int sipua_conf_on_add_user(ORV_MsgQueueHelper::msgObject& msg);
// The focus answered (a 2xx to any call's INVITE; acts on a conference call only): its Contact
// becomes the focus URI and the first pending call is moved in.
void sipua_conf_on_answered(const ecore_event_t* event);
// The answer to a conference REFER (or its failure): the next pending call is moved in.
void sipua_conf_send_next_refer(ecore_event_t* event);
// The REFER moving the call into the conference of the focus call at the focus URI; 0, or a
// negative code when it was not sent.
int sipua_conf_send_refer(int call_id, const core_uri_t* focus, int focus_call_id);
// A focus call ended or failed: its pending calls end and the conference subscriptions go.
void sipua_conf_end_related(int call_id);
// A redirected conference call: the Contacts of the 3xx become its member list.
void sipua_conf_take_contacts(int call_id, const core_message_t* response);
// A NOTIFY of the "conference" package: a conference-info document goes to the phone
// application for the current focus call. Always 0.
int sipua_conf_on_notify(ecore_event_t* event);
