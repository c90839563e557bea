#pragma once
// Flat functions of call completion for the other libraries and the user interface. Results are
// 1 for success and 0 for failure unless said.
#include <string>

#include "orvmsghandler.h"

// In-process notification (not synchronous): the subscription changed; wParam 1 when it has just
// become ready to call back while the phone is idle, else 0; lParam 0.
constexpr MSGID CALLCOMPLETION_STATE_CHANGED = 0x977;
// Configuration area announced with BROAD_MSG_CONFIG_CHANGE for "CallCompletionSwitch".
constexpr WPARAM ST_CALLCOMPLETION = 32;

// The subscription as the user interface reads it.
struct CallCompletionData {
    std::string strDisplayName;
    std::string strUserName;
    std::string strServerName;
    int iCallId = 0;
    int iStatus = -1;
};

// Creates the call-completion object, which registers its message handlers; 1.
int CallCompletion_Init();
// Drops every subscription, removes the handlers and deletes the object; 1.
int CallCompletion_Final();
// Offers an outgoing call to call completion: subscribes to the called party.
int CallCompletion_Subscibe(int accountId, int callId, const char* name, const char* number, const char* server);
// Drops the call-completion subscription of the call.
int CallCompletion_UnsubscribeByCallId(int callId);
// Drops the subscription of the party on the account.
int CallCompletion_UnsubscribeByInfo(int accountId, const char* userName, const char* serverName);
// Drops every subscription; 1 when none is left.
int CallCompletion_UnsubscribeAll();
// The user waits for the busy party of the call.
int CallCompletion_Wait(int callId);
// Calls the party of the call back once it is free; the call logic's result.
int CallCompletion_CallOut(int callId);
// Fills `data` from the subscription.
int CallCompletion_GetSubscribeData(CallCompletionData* data);
