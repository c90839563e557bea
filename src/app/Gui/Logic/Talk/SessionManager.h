#pragma once
// The one keeper of the phone's call sessions: the list in display order (which owns them), the
// focus, the admission limit, hold-all, the local conference, and the lookups and questions about
// the set of calls. A session enters through AddSession and leaves through DeleteSession, which
// deletes it. Main thread only; callers hold no iterator of the list across a call that can delete
// sessions.
//
// Terms: a session is visible when it is not hidden; top-level when it has no host; the party count
// is the number of visible sessions with each visible local conference counted by its parties.
#include <atomic>
#include <list>
#include <string>
#include <vector>

#include "TalkData.h"
#include "TalkTypes.h"

class CBaseRoutine;
class CBaseSession;
class CCallInfo;
class CDssKeyLine;
class CSingleSession;

class CSessionManager {
public:
    static CSessionManager* GetInstance();
    void Init() {}
    void Uninit() {}

    // ---- The list ----
    std::list<CBaseSession*>& GetSessionList() { return m_listSession; }
    int GetSessionListSize(bool visibleOnly) const;
    // The numbers of visible sessions and of sessions redialling automatically, for any thread:
    // recounted on the main thread whenever the list, a session's visibility or its routine
    // changes (UpdateSessionCounts).
    int GetVisibleSessionCount() const { return m_iVisibleSessions.load(); }
    int GetAutoRedialSessionCount() const { return m_iAutoRedialSessions.load(); }
    void UpdateSessionCounts();
    // Inserts the session behind `after` (at the end without one, or when `after` is not listed).
    // A session other than a local conference or a being-transferred session is refused, and
    // deleted, while the party count is above 5.
    bool AddSession(CBaseSession* session, const CBaseSession* after);
    // Deletes a listed session (after its BeforeDelSession), moves the focus and, when no visible
    // session remains, restores the idle state (with restoreIdle).
    bool DeleteSession(CBaseSession* session, bool restoreIdle);
    // Ends every session but `except`, each once.
    void ExitAllSession(CBaseSession* except);
    // Ends every single session whose routine is a Routine (CFinishedRoutine, CAutoRedialRoutine,
    // CDialRoutine), each once.
    template <class Routine>
    void ExitSession();

    // ---- Focus ----
    CBaseSession* GetFocusedSession() const { return m_pFocusedSession; }
    int GetFocusedSessionID() const;
    bool IsFocusedSession(int sessionId) const;
    bool SetFocusSession(CBaseSession* session);
    bool SetFocusSession(int index);
    bool SetFocusSessionByID(int sessionId);
    void SetFirstUnhideSessionFocused();
    // The first talking, ringing or dialling session, else the first talk session, else the first
    // other one (sessions that may take the focus, but `except`).
    void ResetFocusedSession(CBaseSession* except);
    void ResetFocusedByLastSessionID(int sessionId, CBaseSession* except);
    int GetFocusedIndexOfUnhideSession() const;
    bool ProcessBeforeSwitchSession();

    // ---- Hold ----
    void HoldAllSession(CBaseSession* except);
    bool UnHoldSessionByID(int sessionId);
    bool IsAllSessionHold() const;
    bool IsAllOtherSessionHold(int sessionId) const;

    // ---- Lookups ----
    CBaseSession* GetSession(int sessionId) const;
    CBaseSession* GetSessionByCallID(int callId) const;
    CBaseRoutine* FindRoutineByCallID(int callId) const;
    CBaseRoutine* FindRoutineByCallInfo(const CCallInfo* callInfo) const;
    CSingleSession* GetFirstIncomingCallSession() const;
    CSingleSession* GetFirstSessionByBLAAccount(int accountId) const;
    CSingleSession* GetSessionByBLAIndex(int accountId, int index) const;
    CCallInfo* GetBaseSessionCallInfo(CBaseSession* session) const;
    bool GetIncomingCallName(std::string& name) const;
    // The ids of the visible sessions; the focused one's position among them (0 when it is not).
    int GetAllSessionID(std::vector<int>& ids) const;
    // The talk screens' records of the visible sessions iStart .. iStart + iCount - 1 (-1: to the
    // end); valid until the next call.
    std::list<DataLogic2UI>* GetSessionData(int iStart, int iCount);

    // ---- Questions ----
    // A visible single session other than `except` has a Routine (CTalkRoutine, CConnectingRoutine,
    // CRingingRoutine, CNetworkConfRoutine), derived ones included; with topLevelOnly, hosted
    // sessions do not count.
    template <class Routine>
    bool IsSessionExist(CBaseSession* except, bool topLevelOnly) const;
    bool IsTalkingSessionExist() const;
    bool IsOnlyBeTransferInRingback(CBaseSession* session) const;
    bool IsUnignoredRingSessionExist(CSingleSession* except) const;
    bool IsAllSessionRinging() const;
    int GetAutoRedialSessionNum() const;
    bool IsIntercomCallExist() const;
    int GetSRTPSessionNum() const;
    int GetCodecSessionNum(const char* codec) const;
    // -1 when a conference may be set up; 1 for a "g722" call, 2 for an SRTP call among more than
    // two sessions (2 wins).
    int GetConferenceErrorCode() const;
    bool IsAllowCreateLocalConf() const;
    bool IsMaxSessionNum() const;
    bool IsExistRingSessionInVideoConf() const;
    bool IsCallWaitingToneTimerExistBefore(CSingleSession* session) const;
    bool IsNeedPlayCallWaitingTone() const;
    bool IsAllowCreateNewCall() const;
    bool BeHavePageOutCall() const;
    bool IsAllowTranTo(CBaseSession* a, CBaseSession* b) const;

    // ---- Other operations ----
    void ShowSessionAddToConf();
    void ReBindLineDsskey(CDssKeyLine* key);
    bool RestartOtherTalkPaging(int sessionId);
    // Sends AUBusyToIdle or AUIdleToBusy when the phone turns idle (no visible session, or only
    // ringing ones) or busy.
    void SendSessionStatusChangeURL(CCallInfo* callInfo);
    // Makes the other top-level sessions parties of a local conference placed behind `session`.
    bool EstablishLocalConf(CBaseSession* session);

private:
    CSessionManager() = default;
    CSessionManager(const CSessionManager&) = delete;
    CSessionManager& operator=(const CSessionManager&) = delete;

    // Gives the focus to the listed session at `index`.
    void FocusListed(CBaseSession* session, int index);
    // The party count of the given sessions (a local conference by its parties).
    int PartyCount(bool topLevelOnly) const;
    bool IsListed(const CBaseSession* session) const;

    std::list<CBaseSession*> m_listSession;
    std::atomic<int> m_iVisibleSessions{0};
    std::atomic<int> m_iAutoRedialSessions{0};
    CBaseSession* m_pFocusedSession = nullptr;
    int m_iFocusedIndex = -1;
    std::list<DataLogic2UI> m_listSessionData;
};
