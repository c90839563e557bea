#pragma once
// Calls whose session the call logic has ended while their far end is to end them: the
// consultation call of an attended transfer, which the target ends when the transferee's call
// replaces it. A far end that does not end it within the wait is hung up, so no dialog stays up
// that no session shows. Main thread only.
#include <array>

#include "TalkTypes.h"
#include "orv_msg.h"

class CLeftCalls {
public:
    // At most this many calls are waited for; a further one hangs up the one left longest.
    static constexpr int kMaxLeftCalls = 16;
    // The wait of a left call, and the shorter one once the call it served has its result (ms).
    static constexpr int kLeftWaitMs = 32000;
    static constexpr int kSettledWaitMs = 2000;

    static CLeftCalls* GetInstance();

    // The call of the account is left to its far end (a call id of -1 is none).
    void Leave(int callId, int accountId);
    // What the left call served has its result: its wait is shortened.
    void Settle(int callId);
    // PHONE_MSG_CALL_FINISHED of a left call: its far end ended it. The message is never taken.
    void OnSIPMsg(const ORV_MsgQueueHelper::msgObject& msg);
    // Whether the timer was one of the waits (the call is then hung up).
    bool OnTimer(TIMER_ID id);
    // Forgets every left call (the call logic stops).
    void Clear();

private:
    struct LeftCall {
        int callId = -1;
        int accountId = -1;
        int timer = -1;           // the wait, id = its address
        unsigned long leftAt = 0;  // the order of the leaves
    };

    CLeftCalls() = default;
    LeftCall* Find(int callId);
    void HangUp(LeftCall& call);
    static void Forget(LeftCall& call);

    std::array<LeftCall, kMaxLeftCalls> m_calls;
    unsigned long m_leaves = 0;
};
