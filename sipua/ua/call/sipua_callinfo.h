#pragma once
// Readers of the identity and call-information headers of a call's messages: the party of a
// name-addr, the caller and callee identities, the 1200-byte caller record of an incoming call,
// and the reports of remote party, Reason, caller picture and call-centre information to the
// phone application. Everything runs on the account worker holding the context lock.
#include <cstddef>

#include "ua/core/sipua_records.h"

struct core_message_t;

// Places of the caller record that its declared fields do not name: the auto answer holds at most
// 39 characters, and the answer mode follows at offset 340 (60 bytes) inside that field; the
// video flag is the byte at offset 500.
constexpr int SIPUA_CALLINFO_AUTO_ANSWER_SIZE = 40;
constexpr int SIPUA_CALLINFO_ANSWER_MODE_SIZE = 60;
inline char* sipua_callinfo_answer_mode(sipua_ext_user_info_t* record) {
    return record->auto_answer + SIPUA_CALLINFO_AUTO_ANSWER_SIZE;
}
inline const char* sipua_callinfo_answer_mode(const sipua_ext_user_info_t* record) {
    return record->auto_answer + SIPUA_CALLINFO_AUTO_ANSWER_SIZE;
}
inline char& sipua_callinfo_video(sipua_ext_user_info_t* record) {
    return record->reserved1[sizeof record->reserved1 - 1];
}
static_assert(offsetof(sipua_ext_user_info_t, auto_answer) + SIPUA_CALLINFO_AUTO_ANSWER_SIZE +
                      SIPUA_CALLINFO_ANSWER_MODE_SIZE ==
                  offsetof(sipua_ext_user_info_t, ring_tone),
              "the answer mode ends where the ring type begins");
static_assert(offsetof(sipua_ext_user_info_t, reserved1) + sizeof(sipua_ext_user_info_t::reserved1) - 1 == 500,
              "the video flag is at offset 500");

// Kinds of PHONE_MSG_CALL_INFORMATION_UPDATE (its lParam).
constexpr int SIPUA_CALLINFO_SKILL_NAME = 1;
constexpr int SIPUA_CALLINFO_CALL_CENTER = 2;
constexpr int SIPUA_CALLINFO_DISPLAY = 3;  // display text or picture URL
constexpr int SIPUA_CALLINFO_REASON = 4;

// The party of a From, To, Contact or identity value: display name without one pair of quotes,
// URI user (the host when the user is empty) and host; for a tel: URI the number up to its first
// ';' and the host " ". The record is zeroed first; 0, -1 when the text cannot be read.
int sipua_callinfo_get_party(const char* name_addr, sipua_user_info_t* party);
// The caller by the account's CIDSource rules; -1 when it fell back to "anonymous".
int sipua_callinfo_get_caller_id(const core_message_t* message, sipua_user_info_t* party);
// The remote party of a response or UPDATE by the CPSource rules; 0 when one was found.
int sipua_callinfo_get_callee_id(const core_message_t* message, sipua_user_info_t* party);
// Fills the caller record of an INVITE. Auto answer (offset 300, "0" means intercom) is taken
// from the headers only when auto_answer_trusted is 1 (the INVITE came from one of the account's
// servers); otherwise such headers are logged and left out.
void sipua_callinfo_get_user_info(const core_message_t* invite, sipua_ext_user_info_t* record,
                                  int auto_answer_trusted);

// PHONE_MSG_CALLEE_ID when the remote party of an 18x, 2xx or UPDATE is known, then the Reason
// and picture reports.
void sipua_callinfo_update_remote_party(const core_message_t* message, int call_id);
// The caller identity again from an ACK or re-INVITE (PHONE_MSG_CALLEE_ID where the rules say),
// then the picture report.
void sipua_callinfo_update_caller(const core_message_t* message, int call_id);
// PHONE_MSG_CALL_INFORMATION_UPDATE for the skill name, the call-centre body and the display
// text of an INVITE; for a Reason with cause 17 and a text; for a Caller-Image URL.
void sipua_callinfo_report_call_info(const core_message_t* invite, int call_id);
void sipua_callinfo_report_reason(int call_id, const core_message_t* message);
void sipua_callinfo_report_picture(int call_id, const core_message_t* message);
