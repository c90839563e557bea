#pragma once
// Core dialog (RFC 3261 section 12): Call-ID, tags, route set, CSeq numbers, the two parties'
// URIs and the remote target; created for the calling side from a response or from a request
// of the peer inside the dialog, and for the called side from the request and its answer.
#include "msg/records.h"

// Texts and header copies are owned.
struct core_dialog_t {
    char* call_id;     // number, then "@" and the host when the Call-ID has one
    char* local_tag;
    char* remote_tag;  // NULL until known
    core_list_t route_set;  // core_from_t*, in the order requests carry them
    int local_cseq;
    int remote_cseq;  // -1 while unknown
    core_from_t* remote_uri;
    core_to_t* local_uri;
    core_contact_t* remote_contact_uri;  // where in-dialog requests go
    core_contact_t* answer_contact;      // first Contact of the creating message of an INVITE dialog, or NULL
    int type;   // 0 caller, 1 callee
    int state;  // DIALOG_EARLY or DIALOG_CONFIRMED
};

enum { CORE_DIALOG_CALLER = 0, CORE_DIALOG_CALLEE = 1 };

// Creators set *dialog to NULL first; 0, or the error with nothing left behind.
int core_dialog_init_as_uac(core_dialog_t** dialog, const core_message_t* response);
int core_dialog_init_as_uac_with_remote_request(core_dialog_t** dialog, const core_message_t* request,
                                                int local_cseq);
int core_dialog_init_as_uas(core_dialog_t** dialog, const core_message_t* request, const core_message_t* response);
// 0 for NULL.
int core_dialog_free(core_dialog_t* dialog);
void core_dialog_set_state(core_dialog_t* dialog, int state);

// New remote target from the response's Contact and, while early, the route set from its
// Record-Routes (reversed); a 2xx confirms. 0, -2 for missing input, or a copy error.
int core_dialog_update_route_set_as_uac(core_dialog_t* dialog, const core_message_t* response);
// Remote tag and URI from the response's To; -3 when the dialog has a remote tag already.
int core_dialog_update_tag_as_uac(core_dialog_t* dialog, const core_message_t* response);
// Remote target from the request's first Contact (kept, with a warning, when it has none).
int core_dialog_update_target_as_uas(core_dialog_t* dialog, const core_message_t* request);
// Remote CSeq from the request; -2 when it or its CSeq number is missing.
int core_dialog_update_cseq_as_uas(core_dialog_t* dialog, const core_message_t* request);
// 0 when a request of the peer belongs to the dialog, -1 when not, -2 or -5 for missing data.
// The request's To tag is not compared with the local tag.
int core_dialog_match_as_uas(const core_dialog_t* dialog, const core_message_t* request);
