#pragma once
// Placeholders of the functions of the programmable keys until the library is built: the key
// manager is not built: nothing starts, no busy-lamp-field list waits for an update, no key holds
// meet-me digits or a free line key, and no line status is shown; a line key serves its own
// account and no key status changes, and no forward lamp is relit.
// The keys found by their absolute index are the line keys of the line-key file, loaded into one
// module when an index is first asked for and kept for the program's life; without the file there
// are none:
//   /config/data/linekey.xml   (the key file of CDssKeyModule; key index = absolute index)
// No expansion module is attached (the model DMT_NON, no module) unless a test sets them with
// dsskeyx_set_exp_modules.
// Tests route them to recording doubles through dsskey_stub_hooks().
#include "DssKeyInterface.h"

struct dsskey_stub_hooks_t {
    void (*init)();
    bool (*is_need_update_blf_list)();
    int (*query_blf_list)();
    int (*get_real_bind_account)(const CDssKeyLine* key);
    void (*update_line_status)(CDssKeyLine* key, LINE_STATE state);
    CDssKeyBindSession* (*get_unbound_line_dsskey)(CAccount* account);
    std::string (*get_auto_dtmf)(const CDssKeyMeetMeConference* key);
    CDssKey* (*get_dsskey_by_key_index)(int index);
    void (*update_status)(DSSKEYINFO key, int status);
    void (*update_fwd_light)();
};

// The placeholders' table; dsskey_stub_reset_hooks puts the placeholder forms back.
dsskey_stub_hooks_t* dsskey_stub_hooks();
void dsskey_stub_reset_hooks();

// The expansion-module helper: the model of the modules attached.
class CEXPHelper {
public:
    static DSSKEY_MODULE_TYPE GetCurrentEXPType() { return m_eCurrentEXPType; }

private:
    friend void dsskeyx_set_exp_modules(DSSKEY_MODULE_TYPE type, int count);
    static DSSKEY_MODULE_TYPE m_eCurrentEXPType;
};
CEXPHelper* GetEXPHelperInstance();

// Tests: the model and number of the modules taken as attached.
void dsskeyx_set_exp_modules(DSSKEY_MODULE_TYPE type, int count);
