// Multicast paging (see MulticastPage.h).
#include "MulticastPage.h"

#include "TalkStubs.h"

CMulticastPage* CMulticastPage::GetInstance() {
    static CMulticastPage paging;
    return &paging;
}

void CMulticastPage::InitInfo() { talk_stub_hooks()->init_paging(); }
void CMulticastPage::RestartWaitPage() { talk_stub_hooks()->restart_wait_page(); }
bool CMulticastPage::StartPagingTalk(PAGING_PARAM_T* page) { return talk_stub_hooks()->start_paging_talk(page); }
bool CMulticastPage::PagingTalkSwitch(int callId, bool start) {
    return talk_stub_hooks()->paging_talk_switch(callId, start);
}
bool CMulticastPage::CallPageOut(const std::string& name, const std::string& address, CDssKeyBindSession* key) {
    return talk_stub_hooks()->call_page_out(name, address, key);
}
