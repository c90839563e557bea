// The call logic's entries for the programmable keys, exported for them to find at run time
// (DssKeyTalkSeam.h): the keys are linked below the call logic and do not link it.
#include "BaseSession.h"
#include "ConnectingRoutine.h"
#include "DssKeyTalkSeam.h"
#include "DsskeyBindManager.h"
#include "MulticastPage.h"
#include "SessionManager.h"
#include "TalkInterface.h"
#include "TalklogicManager.h"

namespace {

// These thin wrappers give the key library plain function pointers into the session, bind and
// talk-logic managers. They look each manager up on every call and keep no state. The focused
// session handed out here may be null, while the wrappers that take a session use it unchecked, so
// the caller must test it first.
CBaseSession* focused_session() { return CSessionManager::GetInstance()->GetFocusedSession(); }
bool allow_new_call() { return CSessionManager::GetInstance()->IsAllowCreateNewCall(); }
bool before_switch_session() { return CSessionManager::GetInstance()->ProcessBeforeSwitchSession(); }
CBaseSession* session_by_key(CDssKeyBindSession* key) { return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(key); }

// A key that stands in two bindings leaves both: no binding may keep a key that is gone.
void unbind_destroyed_key(CDssKeyBindSession* key) {
    // Each pass asks for one more deletion and the loop ends at the first false. A key in two
    // bindings therefore takes two true answers and then a false one.
    while (CDsskeyBindManager::GetInstance()->DeleteBindByDsskey(key)) {
    }
}

bool no_bind_key(CBaseSession* session, CDssKey* key, bool& redraw) { return session->ProcessNoBindDsskey(key, redraw); }
bool focus_session_key(CBaseSession* session, CDssKeyBindSession* key, bool& redraw) {
    return session->ProcessFocusSessionInDsskey(key, redraw);
}
bool unfocus_session_key(CBaseSession* session, CDssKeyBindSession* key, bool& redraw) {
    return session->ProcessUnFocusSessionInDsskey(key, redraw);
}
// The cast to void* picks the key overload of talkLogic_CallOut, which casts straight back to
// CDssKeyBindSession*. The pointer must have exactly that type before it is erased.
bool call_out(CDssKeyBindSession* key) { return talkLogic_CallOut(static_cast<void*>(key)); }
bool session_exist(bool ignoreAutoRedial) { return talkLogic_SessionExist(ignoreAutoRedial); }
void update_wnd() { CTalklogicManager::GetInstance()->UpdateWnd(0); }
void enter_dial_ui(CDssKeyBindSession* key) { talkLogic_EnterDialUI(static_cast<void*>(key)); }
// Unlike enter_dial_ui, which redraws through talkLogic_EnterDialUI, this returns the manager's
// answer and leaves the redraw to the caller, who has update_wnd for it.
bool open_key_dial_ui(CDssKeyBindSession* key) {
    return CTalklogicManager::GetInstance()->EnterDialUI(key, std::string());
}
bool call_out_by_sca_line(int account, int index) { return talkLogic_CallOutBySCALine(account, index); }
bool connecting_session_exist() {
    return CSessionManager::GetInstance()->IsSessionExist<CConnectingRoutine>(nullptr, false);
}
void hold_session(CBaseSession* session, bool hold) { session->HoldSession(hold, static_cast<HOLD_TYPE>(0), false); }
// No redraw follows here, in contrast to talkLogic_ExitFocusSession.
void exit_session(CBaseSession* session) { session->ExitSession(true, true); }
bool dsskey_action(CBaseSession* session, int action) {
    return CTalklogicManager::GetInstance()->ProcessDsskeyAction(session, action, 0, 0, nullptr);
}
bool call_out_number(const std::string& number) { return talkLogic_CallOut(number, "", -1, nullptr); }
// The key type crosses the library border as a plain int and is cast back unchecked, so it must be
// a DssKey_Type value.
bool set_record(CBaseSession* session, int keyIndex, int type) {
    return session->SetRecord(keyIndex, static_cast<DssKey_Type>(type));
}
void enter_dial_number(const std::string& number) { talkLogic_EnterDialUI(number, -1, 0); }
void call_return() { talkLogic_CallReturn(); }
// An empty code opens the entry screen; any other is retrieved at once.
void enter_retrieve_park(const std::string& code, int account) {
    talkLogic_EnterRetrieveParkUI(ORV_StringHelper::chReferenceStringT<char>(code.c_str()), account);
}
bool is_multicast_address(const std::string& address) { return CMulticastPage::GetInstance()->BeMulticastIP(address); }
int call_paging_out(const std::string& name, const std::string& address, CDssKeyBindSession* key) {
    return talkLogic_CallPagingOut(name, address, key);
}
bool page_going_out() { return CSessionManager::GetInstance()->BeHavePageOutCall(); }

// The table is filled by position, so its order must match the fields of dsskeyx_talk_t.
// Neighbours with the same signature, such as focus_session_key and unfocus_session_key, could be
// swapped without a compile error.
constexpr dsskeyx_talk_t kEntries = {focused_session,   allow_new_call,    before_switch_session, session_by_key,
                                     unbind_destroyed_key, no_bind_key,    focus_session_key,     unfocus_session_key,
                                     call_out,          session_exist,     update_wnd,            enter_dial_ui,
                                     open_key_dial_ui,  call_out_by_sca_line, connecting_session_exist, hold_session,
                                     exit_session,      dsskey_action,     call_out_number,       set_record,
                                     enter_dial_number, call_return,       enter_retrieve_park,   is_multicast_address,
                                     call_paging_out,   page_going_out};

}  // namespace

// C linkage and default visibility keep this name findable by a run-time symbol look-up. The table
// has static storage, so the pointer stays valid while the library is loaded and must not be
// freed.
extern "C" __attribute__((visibility("default"))) const dsskeyx_talk_t* dsskeyx_talk() { return &kEntries; }
