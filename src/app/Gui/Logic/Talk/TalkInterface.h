#pragma once
// The call logic's flat functions for the other libraries and the talk screens: short adapters over
// the talk-logic manager, the session manager and the focused session's routine. Main thread only.
#include <string>

#include "CallOutParam.h"
#include "ORVLib/_chBaseClass.h"
#include "TalkData.h"
#include "TalkTypes.h"

class CDssKeyBindSession;
class CSipPicAction;

// ---- Focus ----
// The focused session's id, -1 without one.
int talkLogic_GetFocusedSessionID();
bool talkLogic_GetMuteStatus();
// Moves the focus to the next (or previous) visible session, wrapping round.
void talkLogic_SwitchFocusSession(bool bNext);
// Focuses the session of the id; false with fewer than two visible sessions, for the focused one,
// or when nothing changed.
bool talkLogic_SetFocusSessionByID(int iSessionID);
// Ends the focused session's call and redraws.
void talkLogic_ExitFocusSession();

// ---- The talk screens ----
// A user action for the session; the manager's answer (true only when a key is not to be passed on).
bool talkLogic_UIEvent(int iSessionID, TALK_ACTION_TYPE action, unsigned int wParam, int lParam, void* pExtra);
// The session's SESSION_STATE; 0 when no session has the id.
int talkLogic_GetSessionStateBySessionID(int iSessionID);
bool talkLogic_GetDataByAccountBlaIndex(int iAccountID, int iIndex, DataLogic2UI& data);
// The display name or number of the first incoming call.
bool talkLogic_GetIncomingCallNum(std::string& number);

// ---- Status ----
bool talkLogic_IsSessionCallIncoming();
// Answers the focused ringing call; whether one was answered.
bool talkLogic_AcceptIncomingCall();
bool talkLogic_IsSessionPlayingRing();
// The focused single session talks; true without a focused single session.
bool talkLogic_IsSessionInTalking();
// Some visible session talks.
bool talkLogic_IsInTalk();
bool talkLogic_IsAllSessionRinging();
// A visible session exists (with bIgnoreAutoRedial: one that is no auto-redial session).
bool talkLogic_SessionExist(bool bIgnoreAutoRedial);
// The remote number and host of the call's record; false without one.
bool talkLogic_GetRemoteInfoByCallID(int iCallID, std::string& number, std::string& host);
// For the voice channel's choice of tones: whether a call talks and whether early media plays.
void talkLogic_GetTalkAndColorRingbackStatus(bool& bTalk, bool& bColorRingback);
// Whether the focused dialling screen plays the key's tone.
bool talkLogic_IsPlayKeyDTMF(int key);

// ---- Transfers ----
void talkLogic_AttendedTransfer(const std::string& number);
void talkLogic_BlindTransfer(const std::string& number);

// ---- Calls ----
// Places a call to the number (shown with the name) on the account (-1: the manager chooses),
// with the options or null; whether it was started.
bool talkLogic_CallOut(const std::string& number, const std::string& name, int iAccountID, CallOut_Param* param);
// Places the call of a programmable key (a CDssKeyBindSession); whether it was started.
bool talkLogic_CallOut(void* key);
bool talkLogic_CallOutBySCALine(int iAccountID, int iIndex);
// Calls the last caller back ("CallReturnNumber") on the account it came in on, if still there.
void talkLogic_CallReturn();

// ---- Dialling screens ----
// Opens a dialling screen with the number (only the user part of a SIP URI) on the account.
void talkLogic_EnterDialUI(const std::string& number, int iAccountID, TALK_CALLOUT_TYPE type);
// Opens the dialling screen of a programmable key (a CDssKeyBindSession).
void talkLogic_EnterDialUI(void* key);
// Opens the pre-dial screen started with the key on the account (-1: the manager chooses), then
// redraws the talk window; whether the screen opened.
bool talkLogic_EnterPredialUI(int key, int iAccountID);
// Retrieves the park of a code at once, or opens the screen that asks for one.
void talkLogic_EnterRetrieveParkUI(const ORV_StringHelper::chReferenceStringT<char>& code, int iAccountID);
// A hook or channel key pressed outside the talk window; true when it opened a dialling screen.
bool talkLogic_OnKeyPress(int key);

// ---- Multicast paging ----
// Replays the wait list of pages; 1.
int talkLogic_RestartWaitPaging();
int talkLogic_PagingTalkSwitch(int iCallID, bool bStart);
int talkLogic_CallPagingOut(const std::string& name, const std::string& address, CDssKeyBindSession* key);

// ---- Caller pictures ----
// A caller-picture download job from the URL into the local path, with one reference; null for a
// null text or a local path that is not a file directly under /tmp. Releases one reference (null:
// nothing).
CSipPicAction* talklogic_CreateSipPicAction(const char* pLocalPath, const char* pRemoteURL);
void talklogic_DestroySipPicAction(CSipPicAction* action);

// The entries of the control socket's call commands, which the talk screens find at run time
// (uistub_talk.h): keys, entry text, dial, answer and hang-up through the functions above.
struct uistub_talk_control_t;
extern "C" const uistub_talk_control_t* uistub_talk_control(void);
