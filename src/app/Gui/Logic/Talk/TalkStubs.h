#pragma once
// Placeholders of the call logic's own operations that are not built yet: the make-call requests
// of other programs; the flat functions that place and answer calls; and the multicast paging.
// Until then nothing is placed or answered: a make-call request is not carried out and no page
// talks or goes out. Tests route them to recording doubles through talk_stub_hooks().
#include <string>

#include "orv_msg.h"

class CDssKeyBindSession;
struct CallOut_Param;
struct PAGING_PARAM_T;

struct talk_stub_hooks_t {
    // CTalklogicManager::ProcessMakeCallMessage: the reply to PHONE_MSG_MAKE_CALL
    int (*process_make_call_message)(ORV_MsgQueueHelper::msgObject& msg);
    // talkLogic_CallOut, talkLogic_AcceptIncomingCall
    bool (*call_out)(const std::string& number, const std::string& name, int accountId, CallOut_Param* param);
    bool (*accept_incoming_call)();
    // CMulticastPage
    void (*init_paging)();
    void (*restart_wait_page)();
    bool (*start_paging_talk)(PAGING_PARAM_T* page);
    bool (*paging_talk_switch)(int callId, bool start);
    // CMulticastPage::CallPageOut
    bool (*call_page_out)(const std::string& name, const std::string& address, CDssKeyBindSession* key);
};

// The placeholders' table; talk_stub_reset_hooks puts the placeholder forms back.
talk_stub_hooks_t* talk_stub_hooks();
void talk_stub_reset_hooks();
