#pragma once
// Placeholders of the transfer library's set-up and of the distinctive-ring reload, which the
// worker-thread manager calls. Each does nothing until its module replaces it; tests route them
// to recording doubles through TaskAction_stub_hooks().
struct TaskAction_stub_hooks_t {
    void (*init_download_lib)(const char* certDir, const char* serverCert);
    void (*reload_distinct_ring)();
};

// The placeholders' table; TaskAction_stub_reset_hooks puts the do-nothing forms back.
TaskAction_stub_hooks_t* TaskAction_stub_hooks();
void TaskAction_stub_reset_hooks();
