// The flat functions of call completion (see CallCompletionInterface.h).
#include "CallCompletion.h"

using NS_CC::CCallCompletion;

// Lets other libraries reach the single CCallCompletion object through plain functions. Init only
// obtains the object and Final deletes it; the functions between them fetch it again through
// GetInstance on each call and pass on its result.
int CallCompletion_Init() {
    // The returned pointer is dropped on purpose: the call is made only so that the object exists.
    CCallCompletion::GetInstance();
    return 1;
}

int CallCompletion_Final() {
    CCallCompletion::DeleteInstance();
    return 1;
}

int CallCompletion_Subscibe(int accountId, int callId, const char* name, const char* number, const char* server) {
    return CCallCompletion::GetInstance()->Subscibe(accountId, callId, name, number, server);
}

int CallCompletion_UnsubscribeByCallId(int callId) { return CCallCompletion::GetInstance()->UnsubscribeByCallId(callId); }

int CallCompletion_UnsubscribeByInfo(int accountId, const char* userName, const char* serverName) {
    return CCallCompletion::GetInstance()->UnsubscribeByInfo(accountId, userName, serverName);
}

// The only forwarder that converts its result: true becomes 1 and false becomes 0.
int CallCompletion_UnsubscribeAll() { return CCallCompletion::GetInstance()->UnsubscribeAll() ? 1 : 0; }

int CallCompletion_Wait(int callId) { return CCallCompletion::GetInstance()->Wait(callId); }

int CallCompletion_CallOut(int callId) { return CCallCompletion::GetInstance()->CallOut(callId); }

int CallCompletion_GetSubscribeData(CallCompletionData* data) {
    return CCallCompletion::GetInstance()->GetSubscribeData(data);
}
