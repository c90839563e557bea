#pragma once
// Placeholders of the call logic's own operations that are not built yet: the make-call requests
// of other programs and the flat functions that place and answer calls. Until then nothing is
// placed or answered: a make-call request is not carried out. Tests route them to recording
// doubles through talk_stub_hooks().
#include <string>

#include "orv_msg.h"

struct CallOut_Param;

struct talk_stub_hooks_t {
    // CTalklogicManager::ProcessMakeCallMessage: the reply to PHONE_MSG_MAKE_CALL
    int (*process_make_call_message)(ORV_MsgQueueHelper::msgObject& msg);
    // talkLogic_CallOut, talkLogic_AcceptIncomingCall
    bool (*call_out)(const std::string& number, const std::string& name, int accountId, CallOut_Param* param);
    bool (*accept_incoming_call)();
};

// The placeholders' table; talk_stub_reset_hooks puts the placeholder forms back.
talk_stub_hooks_t* talk_stub_hooks();
void talk_stub_reset_hooks();
