// The presence model: sign-in, job results, own presence, the merge, own data, the queries and
// the push callbacks.
#include "PresenceModel.h"

#include <strings.h>

#include <cstdlib>
#include <ctime>

#include "PresenceController.h"
#include "knobstore.h"
#include "logsink.h"
#include "orvmsghandler.h"

namespace {

constexpr char kAllBuddies[] = "All Buddies";
constexpr char kFavouriteGroup[] = "Favourite";
constexpr char kResource[] = "/trelvik";
// Longest stanza a push carries to the main thread; longer ones are dropped.
constexpr int kMaxStanza = 256 * 1024;

std::atomic<CPresenceModel*> g_model{nullptr};

using ORV_MsgQueueHelper::MsgHandler;

void notify(MSGID id) { OrvMsgHandler_NotifyApp(false, id, 0, 0); }

void notify_text(MSGID id, const std::string& text) {
    // The size includes the terminating zero of c_str(), as the receivers of this notification
    // expect.
    OrvMsgHandler_NotifyAppEx(false, id, 0, 0, static_cast<int>(text.size() + 1), text.c_str());
}

}  // namespace

// Leaving out the status text and the card-pending flag matters to AddCommonData: a stored contact
// keeps its own flag when new data is merged in, and the status has to be copied by hand.
PresenceInfo& PresenceInfo::operator=(const PresenceInfo& other) {
    strContactID = other.strContactID;
    strName = other.strName;
    strAvatar = other.strAvatar;
    strSignature = other.strSignature;
    eType = other.eType;
    listAttr = other.listAttr;
    return *this;
}

void PresenceInfo::Reset() {
    bCardPending = true;
    eType = PRESENCE_TYPE_NONE;
    strContactID.clear();
    strName.clear();
    strAvatar.clear();
    strSignature.clear();
    listAttr.clear();
}

void PresenceMap_Put(PresenceMap& map, const PresenceInfo& contact) {
    // Erasing and inserting goes through the copy constructor, which takes every field; assigning
    // to an existing entry would lose the status text and the card-pending flag. `contact` must
    // not be the entry of this same map, since the erase would destroy it before it is copied.
    map.erase(contact.strContactID);
    map.emplace(contact.strContactID, contact);
}

CPresenceModel* CPresenceModel::GetInstance() {
    // As in the controller, load and store are separate steps, so the first call has to come from
    // the main thread.
    if (CPresenceModel* existing = g_model.load()) return existing;
    auto* model = new CPresenceModel;
    g_model.store(model);
    return model;
}

// Push reads this pointer directly, so it becomes null before the model is destroyed.
void CPresenceModel::ReleaseInstance() { delete g_model.exchange(nullptr); }

CPresenceModel::CPresenceModel() : m_pConnInfo(new _XMPP_CONN_INFO{}), m_pConn(new _XMPP_CONN{}) {
    SetConnectionParameters();
}

CPresenceModel::~CPresenceModel() {
    xmpp_close(m_pConn);  // also ends the client's pushes
    // The timer's target is this object, so it must not outlive it.
    m_timerSettle.KillTimer();
    delete m_pConnInfo;
    delete m_pConn;
}

void CPresenceModel::SetConnectionParameters() {
    const intptr_t fixed[6] = {1, 1, 0, 5, 0, 0};
    for (int i = 0; i < 6; ++i) m_pConnInfo->fixed[i] = fixed[i];
    // These are borrowed pointers into the member strings. Assigning a new id or password may move
    // the text, so this method has to run again after every such change and before the next
    // connect, as RefreshAllInfo does.
    m_pConnInfo->jid = m_strFullJID.c_str();
    m_pConnInfo->password = m_strPassword.c_str();
    m_pConnInfo->push = push_handler;
    m_pConnInfo->push_presence = push_handler_presence;
    m_pConnInfo->reserved = 0;
}

bool CPresenceModel::IsConnected() const {
    // Only the value 1 counts as connected, and the word is read atomically.
    return m_pConn && __atomic_load_n(&m_pConn->word[XMPP_CONN_UP_WORD], __ATOMIC_SEQ_CST) == 1;
}

bool CPresenceModel::IsUserJID(const std::string& id) const {
    // Case is ignored. While the user's id is empty nothing matches, so before the first sign-in
    // no contact is taken for the user.
    return !m_strUserId.empty() && strcasecmp(id.c_str(), m_strUserId.c_str()) == 0;
}

// Keeps the user's own id out of the log lines. The result may point into `id` and is valid only
// as long as that string is.
const char* CPresenceModel::Shown(const std::string& id) const { return IsUserJID(id) ? "(user)" : id.c_str(); }

void CPresenceModel::ClearGroups() {
    m_csGroups.Lock();
    m_listGroups.clear();
    m_csGroups.Unlock();
}

void CPresenceModel::AppendGroup(const GroupItem& group) {
    m_csGroups.Lock();
    // Groups beyond kMaxGroups are dropped without a message.
    if (m_listGroups.size() < kMaxGroups) m_listGroups.push_back(group);
    m_csGroups.Unlock();
}

void CPresenceModel::RefreshAllInfo() {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceModel::RefreshAllInfo()\n");
    if (!m_pConn || !m_pConnInfo) return;
    // The lock holds viewer refreshes back from here until the settle timer after a successful
    // sign-in; a failed attempt leaves it set. The old settle timer is killed next, so that it
    // cannot unlock the model halfway through the new sign-in.
    m_bLocked = true;
    m_timerSettle.KillTimer();
    // Closed before the contacts are cleared and before the id and password strings, which the
    // connection info points into, are replaced.
    xmpp_close(m_pConn);
    m_objLocal.Reset();
    notify(PRESENCE_ALL_REFRESH);
    m_mapContacts.clear();
    m_mapChange.clear();
    ClearGroups();
    m_nFavoriteCount = 0;
    m_mapAddressBookIds.clear();
    // When the feature is off, the model stays empty and disconnected and no job is started.
    if (configParser_GetConfigInt("EnableUC") == 0) return;

    m_strUserId = configParser_GetConfigString("PresenceJID");
    // The time in seconds is appended to the resource, so sign-ins at different seconds use
    // different ones: at time 1000 it ends in "/trelvik1000".
    m_strFullJID = m_strUserId + kResource + std::to_string(static_cast<long long>(time(nullptr)));
    m_strPassword = configParser_GetConfigString("PresencePassword");
    SetConnectionParameters();

    NS_TA::CPresenceRequestAction* job = TaskAction_CreatePresenceRequestAction();
    job->SetReqType(NS_TA::CPresenceRequestAction::REQ_SIGN_IN);
    // The job gets the model's own connection objects, not copies, so they must stay alive while
    // it runs.
    job->SetExtraInfo(m_pConn, m_pConnInfo);
    job->SetSync(false);
    job->SetRead(true);
    job->SetCallback(this);
    // Set before the job is handed over, because it may start at once; while the flag is set, Push
    // drops what arrives.
    m_bIniting = true;
    if (!TaskAction_ExecAction(job)) {
        // Refused by the job layer: as a failed sign-in.
        app_log(PRESENCE_LOG_MODULE, LOGSINK_ERROR, "CPresenceModel::RefreshAllInfo sign-in job refused\n");
        m_bIniting = false;
        CPresenceController::GetInstance()->ReqAllBuddiesOnTimer();
    }
    TaskAction_DestroyPresenceRequestAction(job);  // the layer holds its own references meanwhile
}

void CPresenceModel::OnTaskActionCallback(NS_TA::CTaskAction* job) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceModel::OnTaskActionCallback\n");
    auto* request = dynamic_cast<NS_TA::CPresenceRequestAction*>(job);
    // Jobs of other kinds are ignored. A presence job is either the sign-in, handled first, or a
    // fetch of contact cards, handled at the end.
    if (!request || request->GetRequestType() != NS_TA::TA_REQUEST_PRESENCE) return;

    if (request->GetReqType() == NS_TA::CPresenceRequestAction::REQ_SIGN_IN) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Init over\n");
        if (!request->IsOperationSucceed()) {
            // Cleared on failure too, otherwise Push would go on dropping stanzas. The retry timer
            // then starts the whole sequence again.
            m_bIniting = false;
            app_log(PRESENCE_LOG_MODULE, LOGSINK_ERROR, "CPresenceModel::OnTaskActionCallback Error = %d\n",
                    static_cast<int>(request->GetTaskActionErrorType()));
            CPresenceController::GetInstance()->ReqAllBuddiesOnTimer();
            return;
        }
        // The contacts are taken from the address book while still initialising.
        ReqAddressbookList();
        // From here on pushes are accepted; it comes after the address-book request and before the
        // presence request, so the answers find the contacts in place and are not dropped.
        m_bIniting = false;
        // The model stays locked until this timer expires, so the changes that follow the sign-in
        // reach the viewers in one refresh instead of many.
        m_timerSettle.SetTimer(kSettleMs, nullptr, this, static_cast<MsgHandler>(&CPresenceModel::OnTimeOut));
        ReqAllPresence();
        ReqChangPresence(PRESENCE_TYPE_ONLINE);
        return;
    }

    for (NS_TA::PresenceRequestContact& fetched : request->GetPresenceList()) {
        auto stored = m_mapContacts.find(fetched.strContactID);
        // The contact may have gone from the model since its card was requested; the result is
        // then discarded.
        if (stored == m_mapContacts.end()) continue;
        if (!fetched.strCard.empty()) ParseCardData(stored->second, fetched.strCard);
        stored->second.bCardPending = fetched.bCardPending;
        // The change map holds copies, so an entry waiting there has to be replaced or the viewers
        // would get the contact without its card. A contact that is not waiting is not added;
        // PRESENCE_LIST_CHANGED announces the new cards.
        if (m_mapChange.count(stored->first)) PresenceMap_Put(m_mapChange, stored->second);
    }
    CPresenceController::GetInstance()->RefreshViewerPresence();
    notify(PRESENCE_LIST_CHANGED);
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Card Init over\n");
}

int CPresenceModel::OnTimeOut(ORV_MsgQueueHelper::msgObject&) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceModel::OnTimeOut\n");
    // An expiry handled after RefreshAllInfo has killed the timer must not lift the lock of the
    // new sign-in.
    if (m_timerSettle.IsTimerRuning()) {
        m_timerSettle.KillTimer();
        // Has to precede the refresh, which returns at once while the model is locked.
        m_bLocked = false;
        CPresenceController::GetInstance()->RefreshViewerPresence();
    }
    return 1;
}

void CPresenceModel::ReqAllPresence() {
    char* answer = nullptr;
    int length = 0;
    m_csConnection.Lock();
    // Only the result code is used; the answer's text is freed unread, and it may still be null,
    // which free() accepts.
    const int rc = xmpp_request(m_pConn, XMPP_REQ_ALL_PRESENCE, &answer, &length);
    m_csConnection.Unlock();
    if (rc != 0) app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Request all presence error!\n");
    else app_log(PRESENCE_LOG_MODULE, LOGSINK_DETAIL, "Request  all presence success!\n");
    free(answer);
}

int CPresenceModel::ReqChangPresence(int type) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceModel::ReqChangPresence eType = [%d]\n", type);
    if (type == PRESENCE_TYPE_NONE) return 0;
    if (!IsConnected()) {
        // The old connection is closed before the same object is opened again. This is also the
        // way back after going offline, which closes it.
        xmpp_close(m_pConn);
        if (xmpp_open(m_pConn, m_pConnInfo) != 0) {
            app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "connect error\n");
            return 0;
        }
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "connect succ\n");
        // A new connection knows nothing of the contacts' states, so they are requested again, as
        // after a sign-in.
        ReqAllPresence();
    }
    char* answer = nullptr;
    int length = 0;
    const int rc = xmpp_request(m_pConn, XMPP_REQ_OWN_PRESENCE, &answer, &length, type);
    free(answer);
    if (rc != 0) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "ReqChangeStatus error!\n");
        return 0;
    }
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "ReqChangeStatus suc!\n");
    m_objLocal.eType = type;  // what is published is the own presence from now on
    if (type == PRESENCE_TYPE_OFFLINE) {
        NotifyOwnChanged();
        // Only after the offline presence has been sent. With the connection closed no push can
        // report the contacts any more, so they are marked offline here.
        xmpp_close(m_pConn);
        for (auto& entry : m_mapContacts) {
            // Contacts already offline are not reported as changed: with types 0, 5 and 2, two
            // entries go into the change map. The controller hands them to the viewers afterwards.
            if (entry.second.eType == PRESENCE_TYPE_OFFLINE) continue;
            entry.second.eType = PRESENCE_TYPE_OFFLINE;
            PresenceMap_Put(m_mapChange, entry.second);
        }
    }
    return 1;
}

void CPresenceModel::NotifyOwnChanged() { notify_text(PRESENCE_INFO_CHANGED, m_strUserId); }

void CPresenceModel::AddCommonData(bool keepType, PresenceInfo& contact) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceModel::AddCommonData\n");
    auto stored = m_mapContacts.find(contact.strContactID);
    if (stored == m_mapContacts.end()) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Nonexistence, Contact(%s)\n", Shown(contact.strContactID));
        // An id that is not among the contacts is used only when it is the user's own; other
        // strangers are dropped.
        if (IsUserJID(contact.strContactID)) SetUserPresenceData(contact);
        return;
    }
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "Exist Contact\n");
    // Decides which half of the stored record survives. With keepType the new avatar and
    // attributes are taken and the type stays: a stored 2 wins over an incoming -1. Without it the
    // new type is taken, and the avatar and attributes stay. The name is always the stored one.
    // `contact` itself is altered, so the caller sees the merged result.
    if (keepType) {
        contact.eType = stored->second.eType;
    } else {
        contact.strAvatar = stored->second.strAvatar;
        contact.listAttr = stored->second.listAttr;
    }
    contact.strName = stored->second.strName;
    stored->second = contact;
    stored->second.strStatus = contact.strStatus;  // the assignment keeps the old status text
    PresenceMap_Put(m_mapChange, stored->second);
}

void CPresenceModel::SetUserPresenceData(const PresenceInfo& contact) {
    app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "CPresenceModel::SetUserPresenceData\n");
    // The avatar is not taken over; the own record keeps the one it has. The notification goes out
    // on every call, even when no value differs.
    m_objLocal.strName = contact.strName;
    m_objLocal.listAttr = contact.listAttr;
    m_objLocal.eType = contact.eType;
    m_objLocal.strContactID = contact.strContactID;
    m_objLocal.strSignature = contact.strSignature;
    m_objLocal.strStatus = contact.strStatus;
    NotifyOwnChanged();
}

void CPresenceModel::GetMenuList(std::list<std::string>& list) const {
    list.clear();
    // This fixed entry comes first even when there are no groups; groups without a name are left
    // out.
    list.push_back(kAllBuddies);
    for (const GroupItem& group : m_listGroups)
        if (!group.strName.empty()) list.push_back(group.strName);
}

bool CPresenceModel::GetListByGroupName(std::list<PresenceInfo>& list, int& total, const std::string& groupName,
                                        int begin, int count) {
    // A negative range is refused before anything is changed. Results are appended to `list`,
    // which is not cleared, and `total` is set only when the group is found.
    if (begin < 0 || count < 0) return false;
    m_csGroups.Lock();
    bool found = false;
    for (const GroupItem& group : m_listGroups) {
        if (group.strName != groupName) continue;
        found = true;
        // Counts every member id, including those with no stored contact, so the list can be
        // shorter than the total.
        total = static_cast<int>(group.listMembers.size());
        const bool whole = begin == 0 && count == 0;
        int position = 0;
        for (const std::string& id : group.listMembers) {
            // Subtracting avoids the overflow that begin + count could cause. Begin 2 with count 3
            // takes positions 2, 3 and 4; 0 with 0 takes the whole group, but 5 with 0 takes
            // nothing.
            const bool inside = whole || (position >= begin && position - begin < count);
            // Advanced before the skips, so a page is a range of positions in the group and a
            // missing contact does not shift the next page.
            ++position;
            if (!inside) continue;
            auto stored = m_mapContacts.find(id);
            if (stored != m_mapContacts.end()) list.push_back(stored->second);
        }
        break;
    }
    m_csGroups.Unlock();
    return found;
}

bool CPresenceModel::IsFavoriteContact(const std::string& id) const {
    for (const GroupItem& group : m_listGroups)
        if (group.strName == kFavouriteGroup)
            for (const std::string& member : group.listMembers)
                if (member == id) return true;
    return false;
}

int CPresenceModel::Push(MSGID id, const char* stanza, int length) {
    CPresenceModel* model = g_model.load();
    // Dropped rather than queued: the contacts are being rebuilt, and the sign-in callback
    // requests all presence once the flag is cleared.
    if (model && model->m_bIniting.load()) {
        app_log(PRESENCE_LOG_MODULE, LOGSINK_NORMAL, "is in Inin!\n");
        return 0;
    }
    if (!stanza || length <= 0 || length > kMaxStanza) return 0;
    // Asks Exists() instead of GetInstance(), so a push never creates the controller. The stanza
    // is not parsed here but posted as a message, which the controller's OnMessage handles.
    if (CPresenceController::Exists()) OrvMsgHandler_NotifyAppEx(false, id, 0, 0, length, stanza);
    return 0;
}

// The two callbacks differ only in the message id, which decides whether the controller treats the
// stanza as a roster push or as presence.
int CPresenceModel::push_handler(const char* stanza, int length) { return Push(PRESENCE_PUSH, stanza, length); }

int CPresenceModel::push_handler_presence(const char* stanza, int length) {
    return Push(PRESENCE_PUSH_PRESENCE, stanza, length);
}
