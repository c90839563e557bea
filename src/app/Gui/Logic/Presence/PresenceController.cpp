// The presence controller and the library's entry points.
#include "PresenceController.h"

#include <algorithm>
#include <cstring>

#include "PresenceModel.h"
#include "logsink.h"
#include "orvmsghandler.h"

namespace {

constexpr MSGID BROAD_MSG_CONFIG_CHANGE = 0x10007;
constexpr WPARAM ST_PRESENCE = 93;
constexpr WPARAM ST_PRESENCE_ACCOUNT = 94;

using ORV_MsgQueueHelper::MsgHandler;

// The message's extra data as text, bounded by its size.
std::string extra_text(const ORV_MsgQueueHelper::msgObject& msg) {
    const char* data = static_cast<const char*>(msg.GetExtraData());
    const int size = msg.GetExtraSize();
    if (!data || size <= 0) return "";
    // Stops at the first zero or at the given size, whichever comes first, so it serves senders
    // that count the terminating zero and those that do not: "ab" sent with size 3 or size 2 gives
    // two characters.
    return std::string(data, strnlen(data, static_cast<size_t>(size)));
}

}  // namespace

std::atomic<CPresenceController*> CPresenceController::m_pInstance{nullptr};

CPresenceController* CPresenceController::GetInstance() {
    // The load and the store are two separate steps, so creation relies on every caller being on
    // the main thread. The pointer is atomic for Exists(), which other threads may call.
    if (CPresenceController* existing = m_pInstance.load()) return existing;
    auto* controller = new CPresenceController;
    m_pInstance.store(controller);
    return controller;
}

// The pointer is swapped to null before the destructor runs, so Exists() and OnMessage already see
// no controller while the old one is being taken down.
void CPresenceController::ReleaseInstance() { delete m_pInstance.exchange(nullptr); }

CPresenceController::CPresenceController() {
    OrvMsgHandler_RegisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, OnMessage);
    OrvMsgHandler_RegisterMsgHandle(PRESENCE_AVATAR_CHANGED, PRESENCE_AVATAR_CHANGED, OnMessage);
    // One registration covers both pushes because their ids, 0xA6F and 0xA70, are adjacent. The
    // destructor has to unregister the same pairs.
    OrvMsgHandler_RegisterMsgHandle(PRESENCE_PUSH, PRESENCE_PUSH_PRESENCE, OnMessage);
    // Every 120000 ms is two minutes. OnTimeOut does not kill this timer, unlike the handler of
    // the retry timer.
    m_timerFavorites.SetTimer(kFavoritesMs, nullptr, this, static_cast<MsgHandler>(&CPresenceController::OnTimeOut));
}

CPresenceController::~CPresenceController() {
    OrvMsgHandler_UnregisterMsgHandle(BROAD_MSG_CONFIG_CHANGE, BROAD_MSG_CONFIG_CHANGE, OnMessage);
    OrvMsgHandler_UnregisterMsgHandle(PRESENCE_AVATAR_CHANGED, PRESENCE_AVATAR_CHANGED, OnMessage);
    OrvMsgHandler_UnregisterMsgHandle(PRESENCE_PUSH, PRESENCE_PUSH_PRESENCE, OnMessage);
    // Both timers were given this object as their target, so they must be stopped before it goes
    // away.
    m_timerFavorites.KillTimer();
    m_timerRetry.KillTimer();
}

void CPresenceController::RegisterViewer(CPresenceViewer* viewer) {
    if (!viewer) return;
    // A second entry would make the viewer get each refresh twice. The list holds plain pointers
    // and owns nothing: a viewer has to unregister before it is destroyed.
    if (std::find(m_listViewers.begin(), m_listViewers.end(), viewer) != m_listViewers.end()) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_WARNING, "CPresenceController::RegisterPresenceViewer Viewer Is Exist!\n");
        return;
    }
    m_listViewers.push_back(viewer);
}

// Removing a viewer that was never registered does nothing, so no check is needed.
void CPresenceController::UnregisterViewer(CPresenceViewer* viewer) { m_listViewers.remove(viewer); }

void CPresenceController::RefreshViewerPresence() {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceController::RefreshViewerPresence\n");
    CPresenceModel* model = CPresenceModel::GetInstance();
    // Returning before the map is cleared lets changes pile up during a sign-in; the model's
    // settle timer unlocks it and calls this method again.
    if (model->IsLocked()) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Locked!\n");
        return;
    }
    // A viewer may unregister itself while it is called.
    const std::list<CPresenceViewer*> viewers = m_listViewers;
    // The loop walks the copy, and the search in the live list skips a viewer that an earlier one
    // has unregistered, whose pointer may be dead by then. A viewer added during the loop gets
    // nothing this round.
    for (CPresenceViewer* viewer : viewers)
        if (std::find(m_listViewers.begin(), m_listViewers.end(), viewer) != m_listViewers.end())
            viewer->OnPresenceChanged(model->GetChangeMap());
    model->ClearChangeMap();
}

int CPresenceController::ReqChangPresence(int type) {
    CPresenceModel* model = CPresenceModel::GetInstance();
    // The type already published counts as success and sends no request.
    if (type == model->GetLocalPresence().eType) return 1;
    if (!model->ReqChangPresence(type)) return 0;
    // Going offline closes the connection and the model marks the contacts offline itself, so no
    // push will follow to trigger this refresh.
    if (type == PRESENCE_TYPE_OFFLINE) RefreshViewerPresence();
    return 1;
}

void CPresenceController::RefreshAllInfo() { CPresenceModel::GetInstance()->RefreshAllInfo(); }

void CPresenceController::RefreshAvatarInfo(const std::string& contactId) {
    if (CPresenceModel::GetInstance()->RefreshAvatar(contactId)) RefreshViewerPresence();
}

void CPresenceController::OnXmppCallBackCommon(const std::string& text) {
    // Viewers are called only when the model reports that the push changed something; the presence
    // and avatar handlers follow the same pattern.
    if (CPresenceModel::GetInstance()->RefreshRosterInfo(text)) RefreshViewerPresence();
}

void CPresenceController::OnXMPPLIBCallBack(const std::string& text) {
    if (CPresenceModel::GetInstance()->ProcessPresenceStream(text)) RefreshViewerPresence();
}

int CPresenceController::ReqAllBuddiesOnTimer() {
    // Five minutes. The model calls this when the sign-in job is refused or fails.
    m_timerRetry.SetTimer(kRetryMs, nullptr, this, static_cast<MsgHandler>(&CPresenceController::OnReqBuddiesTimeOut));
    return 1;
}

int CPresenceController::OnTimeOut(ORV_MsgQueueHelper::msgObject&) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Auto Request Favorite List:\n");
    CPresenceModel::GetInstance()->ReqAddressbookList();
    return 1;
}

int CPresenceController::OnReqBuddiesTimeOut(ORV_MsgQueueHelper::msgObject&) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceController::OnReqBuddiesTimeOut\n");
    // Killing the timer makes the retry a single shot. It has to happen before RefreshAllInfo,
    // which may set the same timer again when its job is refused; killing it afterwards would
    // cancel that new retry.
    if (m_timerRetry.IsTimerRuning()) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "kill ReqBuddiesTimer\n");
        m_timerRetry.KillTimer();
    }
    RefreshAllInfo();
    return 1;
}

int CPresenceController::OnMessage(ORV_MsgQueueHelper::msgObject& msg) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Presence ProcessNetworkMsg(%d)\n", static_cast<int>(msg.message));
    CPresenceController* controller = m_pInstance.load();
    // A message can still be delivered before the pointer is stored or after the release; it is
    // then dropped, and no controller is created for it.
    if (!controller) return 0;
    switch (msg.message) {
        case PRESENCE_PUSH: controller->OnXmppCallBackCommon(extra_text(msg)); break;
        case PRESENCE_PUSH_PRESENCE: controller->OnXMPPLIBCallBack(extra_text(msg)); break;
        case BROAD_MSG_CONFIG_CHANGE:
            // Only these two parameters lead to a full new sign-in; other configuration changes
            // are ignored.
            if (msg.wParam == ST_PRESENCE || msg.wParam == ST_PRESENCE_ACCOUNT) controller->RefreshAllInfo();
            break;
        case PRESENCE_AVATAR_CHANGED: controller->RefreshAvatarInfo(extra_text(msg)); break;
        default: break;
    }
    return 0;
}

// The controller is made first, so its handlers are registered and Exists() is true before the
// sign-in can bring any pushes; the model drops pushes while there is no controller.
void Presence_Init() { CPresenceController::GetInstance()->RefreshAllInfo(); }

void Presence_RegisterViewer(CPresenceViewer* viewer) {
    // Checked here as well as in the method, so that a null viewer does not create the controller.
    if (viewer) CPresenceController::GetInstance()->RegisterViewer(viewer);
}

void Presence_UnregisterViewer(CPresenceViewer* viewer) {
    if (viewer) CPresenceController::GetInstance()->UnregisterViewer(viewer);
}
