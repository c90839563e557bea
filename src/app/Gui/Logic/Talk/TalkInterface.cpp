// The call logic's flat functions (see TalkInterface.h). Until they are built they place and
// answer nothing (TalkStubs.h).
#include "TalkInterface.h"

#include "TalkStubs.h"

bool talkLogic_CallOut(const std::string& number, const std::string& name, int accountId, CallOut_Param* param) {
    return talk_stub_hooks()->call_out(number, name, accountId, param);
}

bool talkLogic_AcceptIncomingCall() { return talk_stub_hooks()->accept_incoming_call(); }
