#pragma once
// The presence controller: the library's message handling and timers, and the viewers that get
// every change of the model. Main thread only.
#include <atomic>
#include <list>

#include "PresenceInterface.h"
#include "orv_thread.h"

class CPresenceController : public ORV_MsgQueueHelper::chMsgProcesser {
public:
    static CPresenceController* GetInstance();
    static void ReleaseInstance();
    // Whether the controller exists now; from any thread.
    static bool Exists() { return m_pInstance.load() != nullptr; }

    void RegisterViewer(CPresenceViewer* viewer);
    void UnregisterViewer(CPresenceViewer* viewer);
    // Hands the model's change map to every viewer and clears it, unless the model is locked.
    void RefreshViewerPresence();
    int ReqChangPresence(int type);
    void RefreshAllInfo();
    void RefreshAvatarInfo(const std::string& contactId);
    void OnXmppCallBackCommon(const std::string& text);
    void OnXMPPLIBCallBack(const std::string& text);
    // Starts the retry timer; 1.
    int ReqAllBuddiesOnTimer();

    // Timer expiries: the favourites timer, the retry timer.
    int OnTimeOut(ORV_MsgQueueHelper::msgObject& msg);
    int OnReqBuddiesTimeOut(ORV_MsgQueueHelper::msgObject& msg);

    const std::list<CPresenceViewer*>& GetViewers() const { return m_listViewers; }

    static constexpr int kFavoritesMs = 120000;
    static constexpr int kRetryMs = 300000;

private:
    CPresenceController();
    ~CPresenceController() override;

    static int OnMessage(ORV_MsgQueueHelper::msgObject& msg);

    static std::atomic<CPresenceController*> m_pInstance;
    std::list<CPresenceViewer*> m_listViewers;
    ORV_MsgQueueHelper::chThreadTimer m_timerFavorites;
    ORV_MsgQueueHelper::chThreadTimer m_timerRetry;
};
