// The session-to-key binding and the call lamps of the keys (see DsskeyBindManager.h).
#include "DsskeyBindManager.h"

#include <algorithm>

#include "Account.h"
#include "AccountManager.h"
#include "BeTransferredSession.h"
#include "DssKeyInterface.h"
#include "LocalConfSession.h"
#include "SessionManager.h"
#include "TalkLog.h"
#include "orv_msg.h"

namespace {

// Lamps of a session's keys.
constexpr int kLightOff = 0;
constexpr int kLightInUse = 1;
constexpr int kLightRinging = 9;
// Passed to LightCtrl; kLineUsedByCall has the same number but goes to UpdateLineStatus.
constexpr int kLightHeld = 10;
// The refresh runs one tick after the last change.
constexpr int kRefreshInterval = 1;
// The line status a key with a bound session shows.
constexpr LINE_STATE kLineUsedByCall = static_cast<LINE_STATE>(10);
// The bridged-line type whose line-key lamp the shared call appearance drives.
constexpr int kSharedCallAppearance = 1;

}  // namespace

CDsskeyBindManager* CDsskeyBindManager::GetInstance() {
    static CDsskeyBindManager manager;
    return &manager;
}

// The refresh timer runs exactly while ids are pending: queuing a session starts it and the tick
// empties the list and stops it. So an empty list needs no kill.
CDsskeyBindManager::~CDsskeyBindManager() {
    if (!m_vecPending.empty()) timerKillThreadTimer(RefreshTimerId());
}

// Compares addresses only and never reads the session.
std::list<CDsskeyBindManager::Binding>::iterator CDsskeyBindManager::FindBySession(const CBaseSession* session) {
    return std::find_if(m_listBind.begin(), m_listBind.end(),
                        [session](const Binding& binding) { return binding.first == session; });
}

// The key must not be null, since null would match an entry whose other slot is empty. The callers
// check this first.
std::list<CDsskeyBindManager::Binding>::iterator CDsskeyBindManager::FindByDsskey(const CDssKeyBindSession* key) {
    return std::find_if(m_listBind.begin(), m_listBind.end(), [key](const Binding& binding) {
        return binding.second.pLineKey == key || binding.second.pOtherKey == key;
    });
}

// A session has one entry with a slot for a line key and a slot for another key. A slot in use is
// never overwritten: the call fails and the old key stays, so it has to be unbound or exchanged
// first.
bool CDsskeyBindManager::AddBinder(CBaseSession* session, CDssKeyBindSession* key, bool asLineKey) {
    if (session == nullptr || key == nullptr) {
        TALK_LOG(LOGSINK_NORMAL, "Dsskey:: AddBinder failed, object is null\n");
        return false;
    }
    auto found = FindBySession(session);
    if (found == m_listBind.end()) {
        DsskeyBindData keys;
        (asLineKey ? keys.pLineKey : keys.pOtherKey) = key;
        m_listBind.emplace_back(session, keys);
        return true;
    }
    // A reference to the slot inside the list entry, so the assignment below changes the stored
    // binding and not a copy.
    CDssKeyBindSession*& slot = asLineKey ? found->second.pLineKey : found->second.pOtherKey;
    if (slot != nullptr) {
        TALK_LOG(LOGSINK_WARNING, "Dsskey:: AddBinder failed, dsskey is already exist\n");
        return false;
    }
    slot = key;
    return true;
}

// Binds the session to a line key of the account that has no call yet. False when the account has
// no such key left or the session already has a line key.
bool CDsskeyBindManager::AddBinder(CBaseSession* session, CAccount* account) {
    if (session == nullptr || account == nullptr) return false;
    CDssKeyBindSession* key = CDssKeyManager::GetInstance()->GetUnboundLineDsskey(account);
    return key != nullptr && AddBinder(session, key, true);
}

CDssKey* CDsskeyBindManager::GetDsskeyBySession(CBaseSession* session, bool lineKey) {
    if (session == nullptr) return nullptr;
    auto found = FindBySession(session);
    if (found == m_listBind.end()) return nullptr;
    return lineKey ? found->second.pLineKey : found->second.pOtherKey;
}

CBaseSession* CDsskeyBindManager::GetSessionByDsskey(CDssKeyBindSession* key) {
    if (key == nullptr) return nullptr;
    auto found = FindByDsskey(key);
    return found != m_listBind.end() ? found->first : nullptr;
}

// Finds the line key a session shows through the session that hosts it. In a conference only the
// member whose id the conference has recorded gets the key: with id 5 recorded, session 5 gets it
// and session 6 gets null. A host that is neither a conference nor a transferred session gives
// null.
CDssKey* CDsskeyBindManager::GetHostDsskeyBySession(CBaseSession* session) {
    if (session == nullptr) return nullptr;
    CBaseSession* host = session->GetTopestHostSession();
    if (auto* conference = dynamic_cast<CLocalConfSession*>(host)) {
        if (conference->GetBindDsskeySessionID() != session->GetSessionID()) return nullptr;
        return GetDsskeyBySession(conference, true);
    }
    if (dynamic_cast<CBeTransferredSession*>(host) != nullptr) return GetDsskeyBySession(host, true);
    return nullptr;
}

bool CDsskeyBindManager::DeleteBindBySession(CBaseSession* session) {
    if (session == nullptr) return false;
    TALK_LOG(LOGSINK_NORMAL, "CDsskeyBindManager::DeleteBindBySession\n");
    auto found = FindBySession(session);
    if (found == m_listBind.end()) return false;
    // The keys are copied and the entry erased before the keys are told. A key that asks the
    // manager during ProcessUnbindDsskey then finds no binding, and no iterator is held across the
    // call.
    const DsskeyBindData keys = found->second;
    m_listBind.erase(found);
    if (keys.pLineKey != nullptr) keys.pLineKey->ProcessUnbindDsskey();
    if (keys.pOtherKey != nullptr) keys.pOtherKey->ProcessUnbindDsskey();
    return true;
}

// Removes the session's whole entry, whichever slot held the key, so a key in the other slot loses
// its session too. Only the given key is told, and only if it is a line key; DeleteBindBySession
// tells both.
bool CDsskeyBindManager::DeleteBindByDsskey(CDssKeyBindSession* key) {
    if (key == nullptr) return false;
    auto found = FindByDsskey(key);
    if (found == m_listBind.end()) return false;
    m_listBind.erase(found);
    if (dynamic_cast<CDssKeyLine*>(key) != nullptr) key->ProcessUnbindDsskey();
    return true;
}

// Hands both keys to another session without unbinding them. No lamp refresh is queued here, so
// the lamps follow once ProcessAfterBind is called for the new session.
bool CDsskeyBindManager::ModifySession(CBaseSession* from, CBaseSession* to) {
    if (from == nullptr || to == nullptr) return false;
    auto found = FindBySession(from);
    if (found == m_listBind.end()) return false;
    const DsskeyBindData keys = found->second;
    m_listBind.erase(found);
    m_listBind.emplace_back(to, keys);
    return true;
}

// The new key takes the slot the old one had, and the key in the other slot stays. The last
// argument is ignored, and neither key is told.
bool CDsskeyBindManager::ModifyDsskey(CDssKeyBindSession* from, CDssKeyBindSession* to, bool) {
    if (from == nullptr || to == nullptr) return false;
    auto found = FindByDsskey(from);
    if (found == m_listBind.end()) return false;
    Binding moved = *found;
    (moved.second.pLineKey == from ? moved.second.pLineKey : moved.second.pOtherKey) = to;
    m_listBind.erase(found);
    m_listBind.push_back(moved);
    return true;
}

void CDsskeyBindManager::ProcessAfterBind(CBaseSession* session) {
    if (session == nullptr) return;
    // The id is kept rather than the pointer, because the session may be gone by the next tick.
    // The same id may be queued twice; its lamps are then just set twice.
    m_vecPending.push_back(session->GetSessionID());
    timerSetThreadTimer(RefreshTimerId(), kRefreshInterval);
}

void CDsskeyBindManager::ProcessAfterBind() {
    // A change made while the lamps are set waits for the next tick.
    std::vector<int> due;
    due.swap(m_vecPending);
    // Stopped before the loop: a change made during the loop starts the timer again, and a kill
    // after the loop would lose that refresh.
    timerKillThreadTimer(RefreshTimerId());
    CSessionManager* sessions = CSessionManager::GetInstance();
    for (int id : due) {
        CBaseSession* session = sessions->GetSession(id);
        if (session == nullptr) continue;
        // Looked up only now, so the lamps follow the keys bound at the tick, even if they were
        // exchanged or unbound after the change was queued.
        auto found = FindBySession(session);
        if (found != m_listBind.end()) RefreshLamps(session, found->second);
    }
}

// Picks one lamp state for both keys: 10 for a held talk session, 9 with the page flag for a
// ringing one, 1 for anything else. A hidden session turns its keys off instead.
void CDsskeyBindManager::RefreshLamps(CBaseSession* session, const DsskeyBindData& keys) {
    int light = kLightInUse;
    bool pageFlag = false;
    if (session->IsTalkSession() && session->IsInHold()) {
        light = kLightHeld;
    } else if (session->IsRingingSession()) {
        light = kLightRinging;
        pageFlag = true;
    }
    const bool hidden = session->IsHide();
    if (CDssKeyBindSession* key = keys.pLineKey) {
        if (hidden) {
            key->LightCtrl(kLightOff, false);
        } else {
            auto* line = dynamic_cast<CDssKeyLine*>(key);
            CAccount* account =
                line ? CAccountManager::GetInstance()->GetAccountByAccountId(line->GetRealBindAccount()) : nullptr;
            // For a shared call appearance the lamp is left alone, as it would otherwise be
            // overwritten here. It is also left alone when the key is no line key or its account
            // is not found.
            if (account != nullptr && account->GetBLAType() != kSharedCallAppearance) {
                TALK_LOG(LOGSINK_NORMAL, "dsskeyUI_TurnOnLight iDssKeyID=%d eLight=%d\n", key->GetDsskeyID(), light);
                key->LightCtrl(light, pageFlag);
            }
            // Set even when the lamp was left alone, so the key still shows that a call uses the
            // line.
            if (line != nullptr) line->UpdateLineStatus(kLineUsedByCall);
        }
    }
    // A key whose status is controlled remotely is not lit from here, yet a hidden session still
    // turns it off because that test comes first.
    if (CDssKeyBindSession* key = keys.pOtherKey) {
        if (hidden)
            key->LightCtrl(kLightOff, false);
        else if (!key->IsStatusCtrlByRemote())
            key->LightCtrl(light, pageFlag);
    }
}

// False for a timer that is not the refresh timer, with nothing changed.
bool CDsskeyBindManager::OnTimer(TIMER_ID id) {
    if (id != RefreshTimerId()) return false;
    ProcessAfterBind();
    return true;
}
