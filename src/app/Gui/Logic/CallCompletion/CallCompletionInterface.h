#pragma once
// Flat functions of call completion for the other libraries.

// Creates the call-completion object; 1.
int CallCompletion_Init();
// Offers an outgoing call to call completion, which may subscribe when the callee is busy.
void CallCompletion_Subscibe(int accountId, int callId, const char* name, const char* number, const char* server);
// Drops the call-completion subscription of the call.
void CallCompletion_UnsubscribeByCallId(int callId);
