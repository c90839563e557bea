#pragma once
// Call transfer (REFER with Replaces and Referred-By) in its three roles: the transferor the phone
// application asks to transfer a call, the transferee that places the new call a REFER asks for
// and reports its progress as sipfrag NOTIFYs, and the transfer target of an INVITE with
// Replaces; and a REFER outside calls handed to the phone application as a call-out command.
// Everything runs on the account worker holding the context lock.
#include <string>

#include "ua/core/sipua_records.h"

namespace ORV_MsgQueueHelper { class msgObject; }
struct core_message_t;
struct ecore_event_t;

// The target a REFER names: the callee (the Refer-To URI without parameters and headers) and
// the URI headers passed on to the new INVITE (empty when absent). A refused Refer-To leaves the
// status to answer the REFER with: 400 missing or empty, 416 a scheme other than sip, sips or
// tel, 403 a method other than INVITE.
struct sipua_refer_target_t {
    std::string callee;
    std::string replaces;
    std::string rcid;
    std::string auth_identity;
    int refusal = 0;
};

// SIP_MSG_REQUEST_TRANSFER: wParam the call to transfer, lParam the target call (attended) or 0
// (blind), extra data the target text. 0, -1.
int sipua_transfer_on_request(ORV_MsgQueueHelper::msgObject& msg);
// A REFER of the peer inside a call: checked, answered 202, and the new call placed.
void sipua_transfer_on_refer(ecore_event_t* event);
// A REFER of this phone was refused: PHONE_MSG_TRANSFER_RESULT (call, 1) when an answer came.
void sipua_transfer_refer_failed(ecore_event_t* event);
// A NOTIFY with Event refer in a call: the sipfrag status ends the transfer; 0.
int sipua_transfer_on_notify(ecore_event_t* event);
// The new call of a REFER reports the INVITE's answer (the event's response, none: 480) to the
// REFER's dialog; a final one ends the reports.
void sipua_transfer_notify_progress(const ecore_event_t* event);
// The INVITE that replaces a call: 0, -1 (call or transaction missing), -2 (no Replaces header,
// or no call matches it).
int sipua_transfer_on_invite_replaces(ecore_event_t* event);
// A REFER outside any dialog: only from one of the account's servers, as a call-out command.
void sipua_transfer_on_refer_out_of_call(ecore_event_t* event);
// Reads the Refer-To (or "r") of the REFER into target and its party; 0, or -1 with
// target->refusal set.
int sipua_transfer_parse_refer_to(const core_message_t* message, sipua_refer_target_t* target,
                                  sipua_user_info_t* party);
