#pragma once
// What the keys ask of the libraries above them, which link the keys, so the keys do not link
// them: both are found at run time among the program's libraries.
// - The call logic exports one table of entries; the keys answer as without a call logic (no
//   session, nothing placed) while it is not there.
//     extern "C" const dsskeyx_talk_t* dsskeyx_talk(void);
// - The voice channel's voice_GetEHSIndex(): the expansion port of a wireless-headset adapter.
#include <string>

class CBaseSession;
class CDssKey;
class CDssKeyBindSession;

struct dsskeyx_talk_t {
    // CSessionManager: the focused session (null: none), whether a new call may start, and the
    // end of a focused session that may not lose the focus (whether one was ended).
    CBaseSession* (*focused_session)();
    bool (*allow_new_call)();
    bool (*before_switch_session)();
    // CDsskeyBindManager: the session bound to the key (null: none); the removal of every
    // binding of a key being destroyed.
    CBaseSession* (*session_by_key)(CDssKeyBindSession* key);
    void (*unbind_destroyed_key)(CDssKeyBindSession* key);
    // The session's handling of a pressed key: without a bound session, as the focused bound
    // session, as a bound session in the background; whether it was handled (redraw may be cleared).
    bool (*no_bind_key)(CBaseSession* session, CDssKey* key, bool& redraw);
    bool (*focus_session_key)(CBaseSession* session, CDssKeyBindSession* key, bool& redraw);
    bool (*unfocus_session_key)(CBaseSession* session, CDssKeyBindSession* key, bool& redraw);
    // talkLogic_CallOut(key), talkLogic_SessionExist(ignoreAutoRedial) and
    // CTalklogicManager::UpdateWnd(0).
    bool (*call_out)(CDssKeyBindSession* key);
    bool (*session_exist)(bool ignoreAutoRedial);
    void (*update_wnd)();
    // talkLogic_EnterDialUI(key) (the screen opened and the talk window redrawn), and
    // CTalklogicManager::EnterDialUI(key, "") alone (whether a screen opened).
    void (*enter_dial_ui)(CDssKeyBindSession* key);
    bool (*open_key_dial_ui)(CDssKeyBindSession* key);
    // talkLogic_CallOutBySCALine(account, appearance index): whether the call was started.
    bool (*call_out_by_sca_line)(int account, int index);
    // Whether any session is placing a call (CSessionManager::IsSessionExist<CConnectingRoutine>).
    bool (*connecting_session_exist)();
    // HoldSession(hold, HOLD_TYPE 0, false) and ExitSession(true, true) on the session.
    void (*hold_session)(CBaseSession* session, bool hold);
    void (*exit_session)(CBaseSession* session);
    // CTalklogicManager::ProcessDsskeyAction(session, action, 0, 0, null): whether it was handled.
    bool (*dsskey_action)(CBaseSession* session, int action);
    // talkLogic_CallOut(number, "", -1, null): whether the call was started.
    bool (*call_out_number)(const std::string& number);
    // SetRecord(absolute key index, key type) on the session.
    bool (*set_record)(CBaseSession* session, int keyIndex, int type);
    // talkLogic_EnterDialUI(number, -1, 0), talkLogic_CallReturn() and
    // talkLogic_EnterRetrieveParkUI(code, account).
    void (*enter_dial_number)(const std::string& number);
    void (*call_return)();
    void (*enter_retrieve_park)(const std::string& code, int account);
    // CMulticastPage::BeMulticastIP(address), talkLogic_CallPagingOut(name, address, key) and
    // CSessionManager::BeHavePageOutCall().
    bool (*is_multicast_address)(const std::string& address);
    int (*call_paging_out)(const std::string& name, const std::string& address, CDssKeyBindSession* key);
    bool (*page_going_out)();
};

constexpr char DSSKEYX_TALK[] = "dsskeyx_talk";
typedef const dsskeyx_talk_t* (*dsskeyx_talk_fn)();

// The call logic's table, looked up once; null while the program has no call logic.
const dsskeyx_talk_t* dsskey_talk();

// The expansion port that carries a wireless-headset adapter (voice_GetEHSIndex of the voice
// channel); -1 without one, and while the program has no voice channel.
int dsskey_ehs_index();
