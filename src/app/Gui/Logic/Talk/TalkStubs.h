#pragma once
// Placeholders of the call logic's own operations that are not built yet: the in-call LDAP
// helper. Until then the LDAP look-up's record is dropped. Tests route them to recording doubles
// through talk_stub_hooks().
#include <string>

class CCallInfo;
struct LDAPSearchInfo;

struct talk_stub_hooks_t {
    // CHelperLDAPInTalk::SetSearchCallInfo: takes the look-up's record
    void (*set_search_call_info)(CCallInfo* callInfo, LDAPSearchInfo* info);
};

// The placeholders' table; talk_stub_reset_hooks puts the placeholder forms back.
talk_stub_hooks_t* talk_stub_hooks();
void talk_stub_reset_hooks();
