#pragma once
// The in-call LDAP look-up of a caller's name: it keeps the look-up of each call record and takes
// the finished search back to the talk-logic manager. Until it is built the look-up's record is
// dropped and a finished search changes nothing (TalkStubs.h). Main thread only.
#include "TaskActionCallbackBase.h"

class CCallInfo;
struct LDAPSearchInfo;

class CHelperLDAPInTalk : public NS_TA::CTaskActionCallbackBase {
public:
    // The one helper, created on first use on the main thread; it lives until the process ends.
    static CHelperLDAPInTalk* GetInstance();

    // Remembers the look-up (owned) for the call record; nothing when either is absent.
    void SetSearchCallInfo(CCallInfo* callInfo, LDAPSearchInfo* info);
    void OnTaskActionCallback(NS_TA::CTaskAction*) override {}

private:
    CHelperLDAPInTalk() = default;
};
