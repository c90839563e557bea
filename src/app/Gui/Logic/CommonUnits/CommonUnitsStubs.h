#pragma once
// Placeholders of the functions of the common units until the library is built: none of the units
// exists, so nothing starts, stops, is read or is stored, and every remote-control request may be
// carried out at once (as with consent requests switched off); without the path hider a path stays
// as it is, no number counts as an emergency number (incoming or outgoing) and no text matches a
// provisioning code; no status is shown and no Bluetooth headset rings. Tests route them to recording doubles through
// commonunits_stub_hooks().
#include "CommonUnitsInterface.h"

struct commonunits_stub_hooks_t {
    void (*init)();
    void (*final)();
    void (*turn_off_status_mgr)();
    void (*turn_on_status_mgr)();
    void (*set_default_icon)(ECommonUnitsDefaultIconType eType, const std::string& strPath);
    void (*bluetooth_init)();
    bool (*access_process)(void* msg);
    void (*autop_code_init)();
    std::string (*hide_to_real)(std::string& path, PHFileType type);
    bool (*is_incoming_emergency)(const char* number);
    bool (*is_emergency_number)(const std::string& number);
    int (*match_autop_prefix)(const std::string& text);
    void (*add_status)(int id, const std::string& text);
    void (*remove_status)(int id);
    bool (*hs_play_ring)();
    bool (*hs_stop_ring)();
};

// The placeholders' table; commonunits_stub_reset_hooks puts the placeholder forms back.
commonunits_stub_hooks_t* commonunits_stub_hooks();
void commonunits_stub_reset_hooks();
