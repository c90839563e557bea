// The session list, its focus and the questions about the set of calls (see SessionManager.h).
#include "SessionManager.h"

#include <algorithm>

#include "ActionURInterface.h"
#include "AutoRedialRoutine.h"
#include "BackLightInterface.h"
#include "BeTransferredSession.h"
#include "CallInfo.h"
#include "CommonFunctions.h"
#include "ConnectingRoutine.h"
#include "DialRoutine.h"
#include "DssKeyInterface.h"
#include "DsskeyBindManager.h"
#include "FinishedRoutine.h"
#include "LocalConfSession.h"
#include "MulticastPage.h"
#include "NetworkConfRoutine.h"
#include "RingingRoutine.h"
#include "SingleSession.h"
#include "TalkLog.h"
#include "TalkRoutine.h"
#include "TalklogicManager.h"
#include "VoiceChannelInterface.h"
#include "XmlBrowserInterface.h"
#include "knobstore.h"
#include "orv_trace.h"

namespace {

// More parties than this refuse a new session.
constexpr int kMaxSessionParties = 5;
// A local conference holds at most this many parties.
constexpr int kMaxConferenceParties = 2;

// The state last reported by SendSessionStatusChangeURL.
bool g_idle = true;

// A null session gives null, because dynamic_cast passes null through. RoutineOf and RecordOf rest
// on this, so they can be handed m_pFocusedSession while nothing has the focus.
CSingleSession* Single(CBaseSession* session) { return dynamic_cast<CSingleSession*>(session); }

// Null when the session is null, is no CSingleSession, has no routine, or has one of another
// class. A routine class derived from Routine matches too, so a caller that needs one exact state
// must compare GetRoutineState() instead, as GetAutoRedialSessionNum does.
template <class Routine>
Routine* RoutineOf(CBaseSession* session) {
    CSingleSession* single = Single(session);
    return single ? dynamic_cast<Routine*>(single->GetRoutine()) : nullptr;
}

// The record stays the session's own affair: callers here only read it or call it while the
// session is listed, and they must expect null for sessions that are no CSingleSession.
CCallInfo* RecordOf(CBaseSession* session) {
    CSingleSession* single = Single(session);
    return single ? single->GetCallInfo() : nullptr;
}

}  // namespace

CSessionManager* CSessionManager::GetInstance() {
    static CSessionManager manager;
    return &manager;
}

// ---- The list ----

int CSessionManager::GetSessionListSize(bool visibleOnly) const {
    if (!visibleOnly) return static_cast<int>(m_listSession.size());
    return static_cast<int>(std::count_if(m_listSession.begin(), m_listSession.end(),
                                          [](const CBaseSession* session) { return !session->IsHide(); }));
}

// Both numbers are recounted from the list rather than stepped up and down, so a missed change is
// repaired by the next call. The two atomics are stored one after the other; a reader on another
// thread can see a new first number beside an old second one.
void CSessionManager::UpdateSessionCounts() {
    m_iVisibleSessions = GetSessionListSize(true);
    m_iAutoRedialSessions = GetAutoRedialSessionNum();
}

// Compares pointers only and never follows the one it is given.
bool CSessionManager::IsListed(const CBaseSession* session) const {
    return std::find(m_listSession.begin(), m_listSession.end(), session) != m_listSession.end();
}

// Takes ownership on success, but false has two meanings for the caller's pointer: a session that
// was listed already stays alive in the list, while one refused by the limit has been deleted and
// must not be touched again. The focus is left as it was; giving it to the new session is the
// caller's step.
bool CSessionManager::AddSession(CBaseSession* session, const CBaseSession* after) {
    if (session == nullptr) return false;
    if (IsListed(session)) {
        TALK_LOG(LOGSINK_WARNING, "[TALK][CSessionManager::AddSession] Session [ID:%d] is listed already\n",
                 session->GetSessionID());
        return false;
    }
    // These two classes gather calls that are counted already, so the limit does not apply to
    // them. EstablishLocalConf depends on that when it adds its conference to a full list.
    const bool group = dynamic_cast<CLocalConfSession*>(session) || dynamic_cast<CBeTransferredSession*>(session);
    if (!group && IsMaxSessionNum()) {
        orvErrorMessage(false, "SessionManager.cpp", 64, "[TALK] Current Sessionlist is more than MAX_SESSION_NUM!");
        delete session;
        return false;
    }
    // Both sizes are taken before the insertion, because the conditions below ask what the list
    // was like without the new session.
    const int visible = GetSessionListSize(true);
    const int total = GetSessionListSize(false);
    if (total == 1)
        if (CSingleSession* only = Single(m_listSession.front())) only->StopHoldButUnstopSession();
    TALK_LOG(LOGSINK_NORMAL, "[TALK][CSessionManager::AddSession] Add pSession [ID:%d]\n", session->GetSessionID());
    auto place = std::find(m_listSession.begin(), m_listSession.end(), after);
    if (after != nullptr && place != m_listSession.end())
        m_listSession.insert(std::next(place), session);
    else
        m_listSession.push_back(session);
    UpdateSessionCounts();
    // Runs for the first visible session and again when a lone session gets company; with two or
    // more sessions listed and one of them visible it is skipped. The voice channel is switched
    // only from CHANNEL_IDLE, so a channel that is already in use is kept.
    if (visible == 0 || total == 1) {
        if (voice_GetCurrentChannel() == CHANNEL_IDLE) voice_SwitchChannel(CHANNEL_AUTO);
        backlight_RegisterEvent(BACK_LIGHT_TALK, true);
    }
    return true;
}

// The order matters: the focus is dropped first, the line key is looked up while the session still
// exists, the session leaves the list and is deleted, and only then are key, focus and idle state
// settled from what remains. An unlisted session is not deleted, yet the later steps still run and
// the result is true.
bool CSessionManager::DeleteSession(CBaseSession* session, bool restoreIdle) {
    if (session == nullptr) return false;
    TALK_LOG(LOGSINK_NORMAL, "[TALK][CSessionManager::DeleteSession] start\n");
    int returnFocusTo = -1;
    if (session == m_pFocusedSession) {
        m_pFocusedSession = nullptr;
        m_iFocusedIndex = -1;  // no position is focused until the next focus
        // Read now because the session is gone by the time the focus is given away. It is the id
        // of the session that had the focus before this one, or stays -1 when the deleted session
        // was not focused.
        returnFocusTo = session->GetLastSessionID();
    }
    CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
    CDssKey* lineKey = binding->GetDsskeyBySession(session, true);
    auto place = std::find(m_listSession.begin(), m_listSession.end(), session);
    if (place != m_listSession.end()) {
        TALK_LOG(LOGSINK_NORMAL, "[TALK][CSessionManager::DeleteSession] delete pSession [ID:%d]\n",
                 session->GetSessionID());
        session->BeforeDelSession();
        // BeforeDelSession can change the key bindings, so a session without a key before it is
        // asked once more while its pointer is still valid.
        if (lineKey == nullptr) lineKey = binding->GetDsskeyBySession(session, true);
        // A host dissolved by the session's leave may have handed it the focus again.
        if (session == m_pFocusedSession) {
            m_pFocusedSession = nullptr;
            m_iFocusedIndex = -1;
        }
        // Searched again instead of using `place`, since BeforeDelSession may have changed the
        // list in the meantime.
        m_listSession.erase(std::find(m_listSession.begin(), m_listSession.end(), session));
        UpdateSessionCounts();
        // A session never keeps a host that is gone.
        for (CBaseSession* remaining : m_listSession)
            if (remaining->GetHostSession() == session) remaining->SetHostSession(nullptr);
        // From here on the pointer is dangling; the steps below work only with lineKey and
        // returnFocusTo.
        delete session;
    }
    CTalklogicManager* talk = CTalklogicManager::GetInstance();
    if (GetSessionListSize(true) > 0) {
        // The cast gives null for a missing key or one that is no line key, and ReBindLineDsskey
        // then does nothing.
        ReBindLineDsskey(dynamic_cast<CDssKeyLine*>(lineKey));
        // Skipped when another session holds the focus, be it that the deleted one never had it or
        // that a step above moved it. Otherwise the previous holder gets it back if it is still
        // listed and may take it.
        if (m_pFocusedSession == nullptr) ResetFocusedByLastSessionID(returnFocusTo, nullptr);
        if (m_pFocusedSession != nullptr) m_pFocusedSession->RefreshSession();
        talk->SetLight(nullptr);
    } else {
        // Hidden sessions can still be listed when no visible one is left. The ids are reset only
        // when the list is really empty, because GetSession returns the first match and needs ids
        // that differ.
        if (m_listSession.empty()) CBaseSession::MyResetSessionID();
        // Without restoreIdle the voice channel, the light, the backlight and the browser stay as
        // they are, and the caller has to settle them.
        if (restoreIdle) {
            voice_SwitchChannel(CHANNEL_IDLE);
            talk->SetLight(nullptr);
            backlight_RegisterEvent(BACK_LIGHT_TALK, false);
            xmlbrowser_HideXmlBrowser(false);
            voice_CloseEHS();
        }
        if (dsskey_IsNeedUpdateBlfList()) dsskey_QueryBlfList();
    }
    // Has to follow the removal, as it compares the list as it now stands with the state last
    // reported.
    SendSessionStatusChangeURL(nullptr);
    CMulticastPage::GetInstance()->RestartWaitPage();
    TALK_LOG(LOGSINK_NORMAL, "[TALK][CSessionManager::DeleteSession] end\n");
    return true;
}

void CSessionManager::ExitAllSession(CBaseSession* except) {
    // Each session is ended once, by id, so that one that stays listed cannot hold the walk.
    std::vector<int> ids;
    for (CBaseSession* session : m_listSession)
        if (session != except) ids.push_back(session->GetSessionID());
    for (int id : ids) {
        // Ending one session can delete others, for instance a host with its parties. A stored
        // pointer could then dangle, whereas a stale id just finds nothing.
        CBaseSession* session = GetSession(id);
        if (session != nullptr && session != except) session->ExitSession(true, true);
    }
}

// Works in two passes like ExitAllSession, first collecting ids and then looking each one up
// again.
template <class Routine>
void CSessionManager::ExitSession() {
    std::vector<int> ids;
    for (CBaseSession* session : m_listSession)
        if (RoutineOf<Routine>(session) != nullptr) ids.push_back(session->GetSessionID());
    for (int id : ids) {
        CBaseSession* session = GetSession(id);
        // The routine is tested a second time because ending an earlier session may have moved
        // this one on to another routine, and then it must not be ended.
        if (session != nullptr && RoutineOf<Routine>(session) != nullptr) session->ExitSession(true, true);
    }
}

// The template body is in this source file, so other files can link only against the classes
// instantiated here. A call with a further routine class needs its own line.
template void CSessionManager::ExitSession<CFinishedRoutine>();
template void CSessionManager::ExitSession<CAutoRedialRoutine>();
template void CSessionManager::ExitSession<CDialRoutine>();

// ---- Focus ----

int CSessionManager::GetFocusedSessionID() const { return m_pFocusedSession ? m_pFocusedSession->GetSessionID() : -1; }

// The null test makes IsFocusedSession(-1) false when nothing is focused, although
// GetFocusedSessionID() returns -1 in that case.
bool CSessionManager::IsFocusedSession(int sessionId) const {
    return m_pFocusedSession != nullptr && m_pFocusedSession->GetSessionID() == sessionId;
}

// The old session hears of its loss while it is still the focused one; the new session hears of
// its gain when m_pFocusedSession already points to it. Storing the previous holder builds the way
// back: if B takes the focus from A and is deleted later, DeleteSession reads A's id from B and
// returns the focus to A.
void CSessionManager::FocusListed(CBaseSession* session, int index) {
    CBaseSession* previous = m_pFocusedSession;
    if (previous != nullptr) previous->OnFocusEvent(false);
    session->SetLastSessionID(previous);
    m_pFocusedSession = session;
    session->OnFocusEvent(true);
    CTalklogicManager::GetInstance()->SetLight(nullptr);
    m_iFocusedIndex = index;
}

// Refuses null and the session that is focused already, so callers that may choose the current one
// compare first. True does not prove that `session` has the focus: for an unlisted one the choice
// passes to SetFirstUnhideSessionFocused.
bool CSessionManager::SetFocusSession(CBaseSession* session) {
    if (session == nullptr || session == m_pFocusedSession) {
        orvErrorMessage(false, "SessionManager.cpp", 337, "[TALK] pSession == NULL || m_pFocusedSession == pSession");
        return false;
    }
    int index = 0;
    for (CBaseSession* listed : m_listSession) {
        if (listed == session) {
            FocusListed(session, index);
            return true;
        }
        ++index;
    }
    if (m_pFocusedSession != nullptr) m_pFocusedSession->OnFocusEvent(false);
    TALK_LOG(LOGSINK_NORMAL, "[Error] not find pSession in sessionlist!\n");
    SetFirstUnhideSessionFocused();
    return true;
}

// The index counts every listed session, hidden ones included, unlike
// GetFocusedIndexOfUnhideSession. In a list of a hidden A followed by a visible B, B is 1 here and
// 0 there.
bool CSessionManager::SetFocusSession(int index) {
    if (index < 0 || index >= GetSessionListSize(false) || index == m_iFocusedIndex) return false;
    CBaseSession* session = *std::next(m_listSession.begin(), index);
    if (session->IsAllowToSetAsFocused())
        FocusListed(session, index);
    else
        SetFirstUnhideSessionFocused();
    return true;
}

// False both for an unknown id and for the session that has the focus already.
bool CSessionManager::SetFocusSessionByID(int sessionId) {
    CBaseSession* session = GetSession(sessionId);
    return session != nullptr && SetFocusSession(session);
}

void CSessionManager::SetFirstUnhideSessionFocused() {
    for (CBaseSession* session : m_listSession) {
        if (!session->IsAllowToSetAsFocused()) continue;
        TALK_LOG(LOGSINK_NORMAL, "[SetFirstUnhideSessionFocused] got it!\n");
        // Keeps the current holder without calling SetFocusSession, which would log an error for
        // it. If no session may take the focus, the loop ends and nothing changes.
        if (session != m_pFocusedSession) SetFocusSession(session);
        return;
    }
}

// One pass finds all three ranks: a session of the first rank wins at once, while the first of
// each lower rank is remembered. With a held talk session, then a finished one, then a ringing
// one, the ringing one gets the focus although it is last; without it, the held talk session does.
void CSessionManager::ResetFocusedSession(CBaseSession* except) {
    if (m_listSession.empty()) return;
    // The session chosen may have the focus already: it keeps it.
    const auto focus = [this](CBaseSession* chosen) {
        if (chosen != m_pFocusedSession) SetFocusSession(chosen);
    };
    CBaseSession* firstTalk = nullptr;
    CBaseSession* firstOther = nullptr;
    for (CBaseSession* session : m_listSession) {
        if (session == except || !session->IsAllowToSetAsFocused()) continue;
        if (session->IsInTalking() || session->IsRingingSession() || session->IsDialSession()) {
            focus(session);
            return;
        }
        if (firstTalk == nullptr && session->IsTalkSession()) firstTalk = session;
        if (firstOther == nullptr) firstOther = session;
    }
    // The last resort does not know `except`, so the excepted session can still receive the focus
    // when it is the only one allowed to.
    if (firstTalk != nullptr)
        focus(firstTalk);
    else if (firstOther != nullptr)
        focus(firstOther);
    else
        SetFirstUnhideSessionFocused();
}

// `except` matters only for the fallback; a session named by the id is taken even if it is the
// excepted one.
void CSessionManager::ResetFocusedByLastSessionID(int sessionId, CBaseSession* except) {
    CBaseSession* session = GetSession(sessionId);
    if (session != nullptr && session->IsAllowToSetAsFocused())
        SetFocusSession(session);
    else
        ResetFocusedSession(except);
}

// -1 without a focused session. If the focused session is hidden, the walk runs through and the
// result is the number of visible sessions, one past the last valid position: 3 for three visible
// ones.
int CSessionManager::GetFocusedIndexOfUnhideSession() const {
    if (m_pFocusedSession == nullptr) return -1;
    int index = 0;
    for (CBaseSession* session : m_listSession) {
        if (session->IsHide()) continue;
        if (session == m_pFocusedSession) return index;
        ++index;
    }
    return index;
}

// True tells the caller that the focused session could not simply lose the focus and was asked to
// end; false means there was nothing to do.
bool CSessionManager::ProcessBeforeSwitchSession() {
    if (m_pFocusedSession == nullptr || m_pFocusedSession->CanBeSetAsNoFocused()) return false;
    m_pFocusedSession->ExitSession(true, true);
    return true;
}

// ---- Hold ----

void CSessionManager::HoldAllSession(CBaseSession* except) {
    if (m_listSession.empty()) return;
    // A party is replaced by its outermost host. Otherwise excepting one party would still put its
    // whole conference on hold, because the loop compares top-level sessions only.
    if (except != nullptr && except->GetTopestHostSession() != nullptr) except = except->GetTopestHostSession();
    // HoldSession may rearrange the list, so the walk uses a copy. The copy holds plain pointers,
    // which means a hold must not delete a session that is still to come.
    const std::vector<CBaseSession*> sessions(m_listSession.begin(), m_listSession.end());
    for (CBaseSession* session : sessions)
        if (session != except && session->GetHostSession() == nullptr) session->HoldSession(true, HOLD_ORDINARY, false);
}

// False for an unknown id and for a session that is not on hold, so true means that a resume was
// requested, not that it has finished.
bool CSessionManager::UnHoldSessionByID(int sessionId) {
    CBaseSession* session = GetSession(sessionId);
    if (session == nullptr || !session->IsInHold()) return false;
    session->HoldSession(false, HOLD_ORDINARY, false);
    return true;
}

// -1 serves as an id that excludes no session.
bool CSessionManager::IsAllSessionHold() const { return !m_listSession.empty() && IsAllOtherSessionHold(-1); }

// Hidden sessions are passed over, and a visible one that is no CSingleSession counts as not held.
// If nothing is left to judge, as when the given session is the only one, the answer is true; only
// an empty list gives false.
bool CSessionManager::IsAllOtherSessionHold(int sessionId) const {
    if (m_listSession.empty()) return false;
    for (CBaseSession* session : m_listSession) {
        if (session->IsHide() || session->GetSessionID() == sessionId) continue;
        if (Single(session) == nullptr || !session->IsTalkSession() || !session->IsInHold()) return false;
    }
    return true;
}

// ---- Lookups ----

CBaseSession* CSessionManager::GetSession(int sessionId) const {
    for (CBaseSession* session : m_listSession)
        if (session->GetSessionID() == sessionId) return session;
    return nullptr;
}

// Hosted sessions are skipped and top-level ones are asked for the call, so for a call inside a
// conference the caller gets the host and not the party. FindRoutineByCallID does walk the
// parties.
CBaseSession* CSessionManager::GetSessionByCallID(int callId) const {
    for (CBaseSession* session : m_listSession)
        if (session->GetHostSession() == nullptr && session->GetSessionByCallID(callId) != nullptr) return session;
    return nullptr;
}

// The routine still belongs to its session, so the pointer is good only until that session changes
// its routine or is deleted.
CBaseRoutine* CSessionManager::FindRoutineByCallID(int callId) const {
    for (CBaseSession* session : m_listSession) {
        CSingleSession* single = Single(session);
        if (single == nullptr || single->GetRoutine() == nullptr || !single->GetRoutine()->BeHaveThisCallID(callId))
            continue;
        TALK_LOG(LOGSINK_NORMAL, "[TALK][CSessionManager::FindRoutineByCallID] Routine Found!\n");
        return single->GetRoutine();
    }
    return nullptr;
}

CBaseRoutine* CSessionManager::FindRoutineByCallInfo(const CCallInfo* callInfo) const {
    // Without this test a null argument would match the first session that has a routine but no
    // record.
    if (callInfo == nullptr) return nullptr;
    for (CBaseSession* session : m_listSession) {
        CSingleSession* single = Single(session);
        if (single == nullptr || single->GetRoutine() == nullptr || single->GetCallInfo() != callInfo) continue;
        TALK_LOG(LOGSINK_NORMAL, "[TALK][CSessionManager::FindRoutineByCallInfo] Routine Found!\n");
        return single->GetRoutine();
    }
    return nullptr;
}

CSingleSession* CSessionManager::GetFirstIncomingCallSession() const {
    for (CBaseSession* session : m_listSession)
        if (RoutineOf<CRingingRoutine>(session) != nullptr) return Single(session);
    return nullptr;
}

// A record may have no account yet, so m_pAccount is tested before GetAccountID is called.
CSingleSession* CSessionManager::GetFirstSessionByBLAAccount(int accountId) const {
    for (CBaseSession* session : m_listSession) {
        CCallInfo* callInfo = RecordOf(session);
        if (callInfo != nullptr && callInfo->m_pAccount != nullptr && callInfo->GetAccountID() == accountId)
            return Single(session);
    }
    return nullptr;
}

CSingleSession* CSessionManager::GetSessionByBLAIndex(int accountId, int index) const {
    for (CBaseSession* session : m_listSession) {
        CCallInfo* callInfo = RecordOf(session);
        if (callInfo != nullptr && callInfo->m_pAccount != nullptr && callInfo->GetAccountID() == accountId &&
            callInfo->m_iBLAIndex == index)
            return Single(session);
    }
    return nullptr;
}

// Goes further than RecordOf: a being-transferred session in talk answers with the record of its
// sub call. The SRTP and codec counts use this so that such calls are not missed.
CCallInfo* CSessionManager::GetBaseSessionCallInfo(CBaseSession* session) const {
    if (CSingleSession* single = Single(session)) return single->GetCallInfo();
    CBeTransferredSession* transferred = dynamic_cast<CBeTransferredSession*>(session);
    return transferred != nullptr && transferred->IsTalkSession() ? transferred->GetCallInfoAsSub() : nullptr;
}

bool CSessionManager::GetIncomingCallName(std::string& name) const {
    CSingleSession* ringing = GetFirstIncomingCallSession();
    CCallInfo* callInfo = ringing ? ringing->GetCallInfo() : nullptr;
    if (callInfo == nullptr) return false;
    // The number stands in for an empty display name. On the false return above, `name` keeps what
    // the caller had in it.
    name = callInfo->m_tRemoteInfo.strDisplayName.empty() ? callInfo->m_tRemoteInfo.strNumber
                                                           : callInfo->m_tRemoteInfo.strDisplayName;
    return true;
}

// 0 can mean that the first visible session is focused, or that the focused one is hidden or
// missing; a caller that must tell these apart checks the focus itself.
int CSessionManager::GetAllSessionID(std::vector<int>& ids) const {
    ids.clear();
    int focusedAt = 0;
    for (CBaseSession* session : m_listSession) {
        if (session->IsHide()) continue;
        if (session == m_pFocusedSession) focusedAt = static_cast<int>(ids.size());
        ids.push_back(session->GetSessionID());
    }
    return focusedAt;
}

std::list<DataLogic2UI>* CSessionManager::GetSessionData(int iStart, int iCount) {
    m_listSessionData.clear();
    const int visible = GetSessionListSize(true);
    // The sum is formed in long long so that a large iCount cannot overflow int. With 3 visible
    // sessions, start 1 and count 5 the count becomes 2, giving positions 1 and 2.
    if (iCount == -1 || static_cast<long long>(iStart) + iCount > visible) iCount = visible - iStart;
    // Tested after the count is cut, since a start beyond the end makes it negative: start 5 of 3
    // gives -2. Each such case returns the emptied list, never null.
    if (iStart < 0 || iCount < 0 || iStart >= visible) return &m_listSessionData;
    int number = 0;
    for (CBaseSession* session : m_listSession) {
        if (session->IsHide()) continue;
        if (number >= iStart && number < iStart + iCount) {
            DataLogic2UI data;
            session->SetDataLogicToUI(data);
            m_listSessionData.push_back(data);
        }
        ++number;
    }
    return &m_listSessionData;
}

// ---- Questions ----

template <class Routine>
bool CSessionManager::IsSessionExist(CBaseSession* except, bool topLevelOnly) const {
    // Hidden sessions do not count here, though they do in IsTalkingSessionExist and
    // IsUnignoredRingSessionExist.
    for (CBaseSession* session : m_listSession) {
        if (session == except || session->IsHide()) continue;
        if (topLevelOnly && session->GetHostSession() != nullptr) continue;
        if (RoutineOf<Routine>(session) != nullptr) return true;
    }
    return false;
}

// As with ExitSession, only the routine classes instantiated here can be asked for from other
// files.
template bool CSessionManager::IsSessionExist<CTalkRoutine>(CBaseSession*, bool) const;
template bool CSessionManager::IsSessionExist<CConnectingRoutine>(CBaseSession*, bool) const;
template bool CSessionManager::IsSessionExist<CRingingRoutine>(CBaseSession*, bool) const;
template bool CSessionManager::IsSessionExist<CNetworkConfRoutine>(CBaseSession*, bool) const;

bool CSessionManager::IsTalkingSessionExist() const {
    return std::any_of(m_listSession.begin(), m_listSession.end(),
                       [](CBaseSession* session) { return session->IsInTalking(); });
}

// The first session other than `session` decides alone, since the loop returns on it. A hosted one
// is judged by its host; the answer is true when that is a being-transferred session without a
// current talk.
bool CSessionManager::IsOnlyBeTransferInRingback(CBaseSession* session) const {
    for (CBaseSession* other : m_listSession) {
        if (other == session) continue;
        CBaseSession* shown = other->GetHostSession() ? other->GetHostSession() : other;
        CBeTransferredSession* transferred = dynamic_cast<CBeTransferredSession*>(shown);
        return transferred != nullptr && !transferred->IsCurrentTalk();
    }
    return false;
}

bool CSessionManager::IsUnignoredRingSessionExist(CSingleSession* except) const {
    for (CBaseSession* session : m_listSession) {
        if (session == except) continue;
        CRingingRoutine* ringing = RoutineOf<CRingingRoutine>(session);
        if (ringing != nullptr && !ringing->IsIgnored()) return true;
    }
    return false;
}

// Hidden sessions do not spoil the answer, so a list of hidden sessions alone also gives true. An
// empty list gives false.
bool CSessionManager::IsAllSessionRinging() const {
    if (m_listSession.empty()) return false;
    return std::all_of(m_listSession.begin(), m_listSession.end(), [](CBaseSession* session) {
        return session->IsHide() || RoutineOf<CRingingRoutine>(session) != nullptr;
    });
}

// Compares the exact state, so a routine derived from the auto-redial class would count only if it
// reports ROUTINE_AUTO_REDIAL.
int CSessionManager::GetAutoRedialSessionNum() const {
    return static_cast<int>(std::count_if(m_listSession.begin(), m_listSession.end(), [](CBaseSession* session) {
        CSingleSession* single = Single(session);
        return single != nullptr && single->GetRoutine() != nullptr &&
               single->GetRoutine()->GetRoutineState() == ROUTINE_AUTO_REDIAL;
    }));
}

bool CSessionManager::IsIntercomCallExist() const {
    return std::any_of(m_listSession.begin(), m_listSession.end(), [](CBaseSession* session) {
        CCallInfo* callInfo = RecordOf(session);
        return callInfo != nullptr && callInfo->m_bIntercom;
    });
}

// A call counts only when an SRTP option is set for both encoding and decoding.
int CSessionManager::GetSRTPSessionNum() const {
    int count = 0;
    for (CBaseSession* session : m_listSession) {
        CCallInfo* callInfo = GetBaseSessionCallInfo(session);
        if (callInfo != nullptr && callInfo->m_tVPMParam.szAudioSRTPEncodeOption[0] != '\0' &&
            callInfo->m_tVPMParam.szAudioSRTPDecodeOption[0] != '\0')
            ++count;
    }
    return count;
}

int CSessionManager::GetCodecSessionNum(const char* codec) const {
    if (codec == nullptr) return 0;
    int count = 0;
    for (CBaseSession* session : m_listSession) {
        CCallInfo* callInfo = GetBaseSessionCallInfo(session);
        if (callInfo != nullptr && IsSameTextNoCase(RecordText(callInfo->m_tVPMParam.szAudioEncCodecName), codec))
            ++count;
    }
    return count;
}

// With up to two sessions the calls are not examined at all. The size includes hidden and hosted
// sessions, so the parties of an existing conference help to reach three. EstablishLocalConf
// passes a result other than -1 to ShowInfo.
int CSessionManager::GetConferenceErrorCode() const {
    if (GetSessionListSize(false) <= 2) return -1;
    if (GetSRTPSessionNum() > 0) return 2;
    if (GetCodecSessionNum("g722") > 0) return 1;
    return -1;
}

// The flag chooses between two filters and does not narrow one: with true, hosted sessions are
// left out but hidden ones count; with false, hidden ones are left out but visible hosted ones
// count. A visible conference of 2 whose parties are hidden, plus one visible call, makes 2 + 1 =
// 3 either way.
int CSessionManager::PartyCount(bool topLevelOnly) const {
    int count = 0;
    for (CBaseSession* session : m_listSession) {
        if (topLevelOnly ? session->GetHostSession() != nullptr : session->IsHide()) continue;
        CLocalConfSession* conference = dynamic_cast<CLocalConfSession*>(session);
        count += conference ? conference->GetCountOfConfParty() : 1;
    }
    return count;
}

// One top-level session that refuses is enough for false. Two plain calls count 2 and pass; a
// conference of 2 and a further call count 3 and do not. An empty list passes, so callers bring a
// session of their own.
bool CSessionManager::IsAllowCreateLocalConf() const {
    for (CBaseSession* session : m_listSession)
        if (session->GetHostSession() == nullptr && !session->IsAllowAddToConf()) return false;
    return PartyCount(true) <= kMaxConferenceParties;
}

// The comparison is strict: at 5 parties a sixth is still admitted, and from 6 on a new one is
// refused.
bool CSessionManager::IsMaxSessionNum() const { return PartyCount(false) > kMaxSessionParties; }

bool CSessionManager::IsExistRingSessionInVideoConf() const {
    // A ringing routine can be found only for a non-null session, so this test also guards the use
    // of m_pFocusedSession below.
    if (RoutineOf<CRingingRoutine>(m_pFocusedSession) == nullptr) return false;
    // The last session id names the holder of the focus before the ringing call took it, which is
    // where the conference is looked for.
    CLocalConfSession* conference = dynamic_cast<CLocalConfSession*>(GetSession(m_pFocusedSession->GetLastSessionID()));
    return conference != nullptr && conference->GetConfType() == 1 && conference->IsOneSessionTalkingAtLeast();
}

// Only sessions listed ahead of `session` are examined. If `session` is not in the list, the walk
// covers all of it.
bool CSessionManager::IsCallWaitingToneTimerExistBefore(CSingleSession* session) const {
    for (CBaseSession* before : m_listSession) {
        if (before == session) return false;
        CRingingRoutine* ringing = RoutineOf<CRingingRoutine>(before);
        if (ringing != nullptr && ringing->BeTimerCallWaitingTone()) return true;
    }
    return false;
}

bool CSessionManager::IsNeedPlayCallWaitingTone() const {
    return configParser_GetConfigInt("CallWaitingToneSwitch") != 0 && m_pFocusedSession != nullptr &&
           m_pFocusedSession->IsTalkSession();
}

// A focused dial session or a ringing one being forwarded permits a new call whatever else goes
// on. Otherwise a visible top-level session that is connecting blocks it; hidden or hosted ones do
// not.
bool CSessionManager::IsAllowCreateNewCall() const {
    if (RoutineOf<CDialRoutine>(m_pFocusedSession) != nullptr) return true;
    CRingingRoutine* ringing = RoutineOf<CRingingRoutine>(m_pFocusedSession);
    if (ringing != nullptr && ringing->IsInFWD()) return true;
    return !IsSessionExist<CConnectingRoutine>(nullptr, true);
}

bool CSessionManager::BeHavePageOutCall() const {
    return std::any_of(m_listSession.begin(), m_listSession.end(), [](CBaseSession* session) {
        CSingleSession* single = Single(session);
        return single != nullptr && single->BePageOut();
    });
}

// Both sessions must be top-level, agree to a transfer and have a record. The accounts are
// compared by pointer, so they must be the same account object.
bool CSessionManager::IsAllowTranTo(CBaseSession* a, CBaseSession* b) const {
    if (a == nullptr || b == nullptr || a == b) return false;
    if (a->GetHostSession() != nullptr || b->GetHostSession() != nullptr) return false;
    if (!a->BeAllowTransferTo() || !b->BeAllowTransferTo()) return false;
    CCallInfo* recordA = a->GetCallInfoAsSub();
    CCallInfo* recordB = b->GetCallInfoAsSub();
    return recordA != nullptr && recordB != nullptr && recordA->m_pAccount == recordB->m_pAccount;
}

// ---- Other operations ----

void CSessionManager::ShowSessionAddToConf() {
    for (CBaseSession* session : m_listSession) {
        CCallInfo* callInfo = RecordOf(session);
        if (session->IsHide() && callInfo != nullptr && callInfo->m_bInNetworkConf) session->SetHide(false);
    }
}

// Offers the freed key to the sessions of its account in list order until one accepts. A hosted
// session passes the offer to its outermost host, so that the key stands for the conference and
// not for one party.
void CSessionManager::ReBindLineDsskey(CDssKeyLine* key) {
    if (key == nullptr) return;
    const int account = key->GetRealBindAccount();
    CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
    CBaseSession* tried = nullptr;
    for (CBaseSession* session : m_listSession) {
        CCallInfo* callInfo = RecordOf(session);
        if (callInfo == nullptr || callInfo->m_pAccount == nullptr || callInfo->GetAccountID() != account) continue;
        tried = session;
        CBaseSession* top = session->GetTopestHostSession();
        if (binding->AddBinder(top ? top : session, key, true)) break;
    }
    // Gets the last session that was tried, even if no binding was accepted, and null when no
    // session uses the key's account.
    binding->ProcessAfterBind(tried);
}

bool CSessionManager::RestartOtherTalkPaging(int sessionId) {
    for (CBaseSession* session : m_listSession) {
        if (session->GetSessionID() == sessionId || session->GetSessionState() != SESSION_TALKING) continue;
        CSingleSession* single = Single(session);
        CCallInfo* callInfo = single ? single->GetCallInfo() : nullptr;
        // callInfo is non-null only if `single` is, so the first test also covers the call on
        // `single`.
        if (callInfo == nullptr || !single->BeMulticastPage() || callInfo->m_eTalkState != TS_TALK) continue;
        TALK_LOG(LOGSINK_NORMAL, "Restart Other TalkPaging CallID[%d]\n", callInfo->m_iCallId);
        // At most one page is restarted, the first in list order that qualifies.
        CMulticastPage::GetInstance()->StartPagingTalk(callInfo->m_pPagingParam);
        return true;
    }
    return false;
}

// Reports changes only, so it may be called after any change of the list. Starting from idle, a
// first call that only rings sends nothing; once it is answered AUIdleToBusy goes out, and after
// its deletion AUBusyToIdle. callInfo matters only for the turn to busy, where the record sends
// the URL itself.
void CSessionManager::SendSessionStatusChangeURL(CCallInfo* callInfo) {
    const bool idle = GetSessionListSize(true) == 0 || IsAllSessionRinging();
    if (idle == g_idle) return;
    g_idle = idle;
    if (idle)
        ActionUR_SendUrl(AUBusyToIdle);
    else if (callInfo != nullptr)
        callInfo->SendActionURL(AUIdleToBusy, nullptr);
    else
        ActionUR_SendUrl(AUIdleToBusy);
}

// All refusals come before the first change, so a false from the checks leaves sessions, hosts and
// key bindings untouched. After them the order is: conference listed, parties hosted, keys moved,
// conference started, focus given.
bool CSessionManager::EstablishLocalConf(CBaseSession* session) {
    if (session == nullptr || !IsAllowCreateLocalConf()) return false;
    // With exactly two sessions the records themselves are checked; any other size goes through
    // the error code, which is also shown to the user.
    if (GetSessionListSize(false) == 2) {
        CBaseSession* other = session->GetAnotherSession();
        if (Single(other) != nullptr && (RecordOf(other) == nullptr || session->GetCallInfoAsSub() == nullptr))
            return false;
    } else {
        const int error = GetConferenceErrorCode();
        if (error != -1) {
            CTalklogicManager::GetInstance()->ShowInfo(error);
            return false;
        }
    }
    CLocalConfSession* conference = nullptr;
    // An existing conference is reused and takes in the new parties. The cast result is assigned
    // on each round, so the pointer is null again if no listed session is a conference.
    for (CBaseSession* listed : m_listSession)
        if ((conference = dynamic_cast<CLocalConfSession*>(listed)) != nullptr) break;
    if (conference == nullptr) {
        conference = new CLocalConfSession;
        if (!AddSession(conference, session)) return false;
    }
    CDsskeyBindManager* binding = CDsskeyBindManager::GetInstance();
    // Copied after the conference was added, so that the steps below do not depend on list
    // iterators.
    const std::vector<CBaseSession*> sessions(m_listSession.begin(), m_listSession.end());
    for (CBaseSession* party : sessions) {
        if (party == conference || party->GetHostSession() != nullptr) continue;
        party->SetHostSession(conference);
        // The conference inherits one key, that of the first party that has one; the other
        // bindings are removed. If A and B both have a key, A's moves to the conference and B's is
        // dropped. If only B has one, A has nothing to give and B's moves.
        if (binding->GetDsskeyBySession(conference, true) == nullptr &&
            binding->GetDsskeyBySession(party, true) != nullptr) {
            binding->ModifySession(party, conference);
            conference->SetBindDsskeySession(party->GetSessionID());
        } else {
            binding->DeleteBindBySession(party);
        }
    }
    // Called once the parties have their host and the key has moved, so the conference starts with
    // its members in place.
    conference->AfterSessionCreate();
    SetFocusSession(conference);
    binding->ProcessAfterBind(conference);
    return true;
}
