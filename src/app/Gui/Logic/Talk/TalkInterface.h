#pragma once
// The call logic's flat functions for the other libraries and the talk screens.
#include <string>

class CSipPicAction;
struct CallOut_Param;

// Places a call to the number (shown with the name) on the account (-1: the manager chooses),
// with the options or null; whether it was started.
bool talkLogic_CallOut(const std::string& number, const std::string& name, int accountId, CallOut_Param* param);
// Opens the pre-dial screen started with the key on the account (-1: the manager chooses), then
// redraws the talk window; whether the screen opened.
bool talkLogic_EnterPredialUI(int key, int accountId);
// Answers the focused ringing call; whether one was answered.
bool talkLogic_AcceptIncomingCall();
// A caller-picture download job from the URL into the local path, with one reference; null for a
// null text or a local path that is not a file directly under /tmp. Releases one reference (null:
// nothing).
CSipPicAction* talklogic_CreateSipPicAction(const char* pLocalPath, const char* pRemoteURL);
void talklogic_DestroySipPicAction(CSipPicAction* action);
