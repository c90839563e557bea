#pragma once
// Multicast paging as the session manager and the routines drive it: the waiting page and the
// paging talk of a call. Until paging is built nothing starts or stops (TalkStubs.h). Main thread
// only.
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

private:
    CMulticastPage() = default;
};
