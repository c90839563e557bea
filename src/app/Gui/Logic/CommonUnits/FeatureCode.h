#pragma once
// Feature access codes: a code switches a service of the SIP server on or off when the phone
// places a short audio call to "sip:<code>@<server>" through an account. CCodeInfo keeps one
// feature's on and off codes with what is still to be sent; CFeatureCode places the code calls
// and ends each of them: 1.5 s after its ringback, 10 s after any other progress (an answer), or
// at once when the call finished or failed by itself. Main thread only.
#include <cstdint>
#include <string>

#include "FeatureCodeInfo.h"
#include "VeskList.h"
#include "orv_msg.h"

// A code call in flight.
struct Code_CallInfo {
    int iAccountId = -1;
    int iCallId = 0;
};

// The first-send skip marks of one feature kind, one per account index 0 to 5.
struct CodeSendFlag {
    int iType = 0;
    char aSkipped[6] = {};
};

class CFeatureCode {
public:
    // The feature kinds of the skip marks.
    enum { kTypeForward = 1, kTypeDnd = 2, kTypeAnonymous = 3 };

    static CFeatureCode* GetInstance();

    // Places the code call through the account (-1: the default account). False when nothing was
    // placed: no code, no valid index, no account or an unusable one; true once posted, whatever
    // the post gave.
    bool SendCodeToServer(int account, const std::string& code);
    // Send the pending on or off code and update the flags; false when nothing was sent.
    bool SendOnCode(int account, CCodeInfo& info);
    bool SendOffCode(int account, CCodeInfo& info);
    // The on code with the target appended behind it.
    bool SendForwardOnCode(int account, CCodeInfo& info, const std::string& target);
    // True only the first time for the kind and account index (-1: all six, true when one of
    // them was still free), so that the first registration after start sends no code.
    bool IsSkipCodeSend(int kind, int slot);

    // The progress of the code calls: 0xA0005 and 0xA0006 start the hang-up timer, 0xA000E and
    // 0xA0009 (finished, failed) drop the call's record; false for a call that is not a pending
    // code call.
    bool ProcessSIPMsg(ORV_MsgQueueHelper::msgObject& msg);
    bool SetCodeCallTimer(ORV_MsgQueueHelper::msgObject& msg);
    // The hang-up timer of a code call expired: hangs the call up and drops its record; false for
    // a timer that is not one of them.
    bool OnTimer(uintptr_t id);

private:
    using CallList = VeskList<Code_CallInfo>;

    CFeatureCode();
    CFeatureCode(const CFeatureCode&) = delete;
    CFeatureCode& operator=(const CFeatureCode&) = delete;

    void AddInitSendType(int kind);
    CallList::_inner_node* FindCall(int callId) const;
    int NewCallId() const;
    // The registry's handler of the call messages and the main thread's timers.
    static int OnMessage(ORV_MsgQueueHelper::msgObject& msg);

    CallList m_listCallInfo;
    VeskList<CodeSendFlag> m_listSendFlag;
};

// A call id from 1 to INT_MAX, from this library's own generator (seeded once; the C library's
// rand() sequence is left alone).
int GetRandNumber();
