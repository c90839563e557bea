#pragma once
// The call logic's flat functions for the other libraries and the talk screens.
#include <string>

struct CallOut_Param;

// Places a call to the number (shown with the name) on the account (-1: the manager chooses),
// with the options or null; whether it was started.
bool talkLogic_CallOut(const std::string& number, const std::string& name, int accountId, CallOut_Param* param);
// Answers the focused ringing call; whether one was answered.
bool talkLogic_AcceptIncomingCall();
