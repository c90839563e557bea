// The in-call LDAP look-up of a caller's name (see HelperLDAPInTalk.h).
#include "HelperLDAPInTalk.h"

#include "TalkStubs.h"

CHelperLDAPInTalk* CHelperLDAPInTalk::GetInstance() {
    // Never destroyed: a callback object must go on its own thread, which ends before the process.
    static CHelperLDAPInTalk* helper = new CHelperLDAPInTalk;
    return helper;
}

void CHelperLDAPInTalk::SetSearchCallInfo(CCallInfo* callInfo, LDAPSearchInfo* info) {
    if (callInfo == nullptr || info == nullptr) return;
    talk_stub_hooks()->set_search_call_info(callInfo, info);
}
