#pragma once
// Placeholders of the screen objects until they are built: a finished load creates no screen
// object (parse records go back to the loader, which frees them), nothing is stacked, so there is
// nothing to delete, act on or show, and no timer is a status message's. Tests route them to
// recording doubles through xmlbrowser_stub_hooks().
#include "XmlBrowserTypes.h"

struct xmlbrowser_stub_hooks_t {
    bool (*on_load_file)(int option, int id, void* data);
    void (*delete_all_element)();
    bool (*on_action)(int id, XB_ACTION_TYPE action, void* data);
    bool (*get_to_ui_data)(XMLLogicToUIData& data);
    bool (*status_on_timer)(unsigned id);
};

// The placeholders' table; xmlbrowser_stub_reset_hooks puts the placeholder forms back.
xmlbrowser_stub_hooks_t* xmlbrowser_stub_hooks();
void xmlbrowser_stub_reset_hooks();
