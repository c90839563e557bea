#pragma once
// Placeholders of the action-URL flat functions until the action-URL sender is built: the
// service is not running, so nothing is sent and the answer is false. Tests route them to
// recording doubles through actionur_stub_hooks().
#include "ActionURInterface.h"

struct actionur_stub_hooks_t {
    bool (*send_url_and_data)(int event, const ActionUrlData& data);
    bool (*init)();
    void (*final)();
    int (*send_url)(int event);
};

// The placeholders' table; actionur_stub_reset_hooks puts the placeholder forms back.
actionur_stub_hooks_t* actionur_stub_hooks();
void actionur_stub_reset_hooks();
