#pragma once
// The in-call LDAP look-up of a caller's name: it keeps the pending look-up of each call session
// and takes a finished search back to the talk-logic manager, which names the calls. A look-up is
// kept by its session's id with the number searched; a name is taken only while that session still
// exists and its remote number is still that number, and a session's look-up goes when the session
// ends. Main thread only.
#include <map>
#include <memory>

#include "TaskActionCallbackBase.h"

class CCallInfo;
struct LDAPSearchInfo;

class CHelperLDAPInTalk : public NS_TA::CTaskActionCallbackBase {
public:
    // The one helper, created on first use on the main thread; it lives until the process ends.
    static CHelperLDAPInTalk* GetInstance();
    // The session of the id ended: its look-up goes (nothing before the helper exists).
    static void ForgetSession(int sessionId);

    // Takes the look-up (owned) of the call record's session, replacing an earlier one of that
    // session; nothing (and the look-up deleted) when either is absent.
    void SetSearchCallInfo(CCallInfo* callInfo, LDAPSearchInfo* info);
    // A finished LDAP search: every pending look-up of its number goes; when the search succeeded,
    // each of those calls that is still the searched one may take a name; the talk window is redrawn
    // when a name changed. Other jobs are ignored.
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;

private:
    CHelperLDAPInTalk() = default;

    // By session id.
    std::map<int, std::unique_ptr<LDAPSearchInfo>> m_mapSearchInfo;
};
