#pragma once
// Placeholders of the call logic's own operations that are not built yet: the multicast paging.
// Until then no page talks or goes out. Tests route them to recording doubles through
// talk_stub_hooks().
#include <string>

class CDssKeyBindSession;
struct PAGING_PARAM_T;

struct talk_stub_hooks_t {
    // CMulticastPage
    void (*init_paging)();
    void (*restart_wait_page)();
    bool (*start_paging_talk)(PAGING_PARAM_T* page);
    bool (*paging_talk_switch)(int callId, bool start);
    // CMulticastPage::CallPageOut
    bool (*call_page_out)(const std::string& name, const std::string& address, CDssKeyBindSession* key);
};

// The placeholders' table; talk_stub_reset_hooks puts the placeholder forms back.
talk_stub_hooks_t* talk_stub_hooks();
void talk_stub_reset_hooks();
