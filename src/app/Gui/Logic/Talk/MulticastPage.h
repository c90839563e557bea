#pragma once
// Multicast paging as the session manager and the routines drive it: the waiting page and the
// paging talk of a call. Until paging is built nothing starts or stops (TalkStubs.h). Main thread
// only.
#include <string>

class CDssKeyBindSession;
struct PAGING_PARAM_T;

class CMulticastPage {
public:
    static CMulticastPage* GetInstance();

    // Start-up: the paging library and the listen addresses.
    void InitInfo();

    // Starts a page of the wait list when no call stands in its way.
    void RestartWaitPage();
    // Starts the paging talk of the page; whether the paging library accepted it.
    bool StartPagingTalk(PAGING_PARAM_T* page);
    // Starts or stops the page audio of a paging call; whether it was done.
    bool PagingTalkSwitch(int callId, bool start);
    // Sends a page to the address (shown with the name) for the key; whether it went out.
    bool CallPageOut(const std::string& name, const std::string& address, CDssKeyBindSession* key);

private:
    CMulticastPage() = default;
};
