#pragma once
// Placeholders of the call logic's own operations that are not built yet: the talk-logic manager's
// contact and directory look-ups, lamps, notices and redraws; the session-to-key binding; the
// multicast paging that the session manager restarts; and the media stop of a routine. Until then
// there is no name, no look-up, no bound key and nothing happens. Tests route them to recording
// doubles through talk_stub_hooks().
#include <string>

class CAccount;
class CBaseSession;
class CCallInfo;
class CDssKey;
class CDssKeyBindSession;
class CSingleSession;
struct PAGING_PARAM_T;

struct talk_stub_hooks_t {
    // CTalklogicManager
    std::string (*get_name_from_contact)(const char* number, bool searchRemote);
    bool (*search_from_ldap)(CSingleSession* session);
    void (*set_light)(CBaseSession* session);
    void (*show_info)(int code);
    void (*update_wnd)(int reason);
    // CDsskeyBindManager
    bool (*add_binder)(CBaseSession* session, CDssKeyBindSession* key, bool asLineKey);
    bool (*add_binder_by_account)(CBaseSession* session, CAccount* account);
    CDssKey* (*get_dsskey_by_session)(CBaseSession* session, bool lineKey);
    bool (*delete_bind_by_session)(CBaseSession* session);
    bool (*modify_session)(CBaseSession* from, CBaseSession* to);
    void (*process_after_bind)(CBaseSession* session);
    // CMulticastPage
    void (*restart_wait_page)();
    bool (*start_paging_talk)(PAGING_PARAM_T* page);
    // CBaseRoutine::StopTalk: stops (or with holdOnly holds) the media of the call
    void (*stop_talk)(CCallInfo* callInfo, bool holdOnly);
};

// The placeholders' table; talk_stub_reset_hooks puts the placeholder forms back.
talk_stub_hooks_t* talk_stub_hooks();
void talk_stub_reset_hooks();
