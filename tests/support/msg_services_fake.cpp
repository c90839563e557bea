// What the message library asks of the layers above, for the programs that link it alone (its
// tests and fuzzers): compact names and the account index per thread, bUse23AsPound for the
// process, each set by the test.
#include <atomic>

#include "msg/core_msg_services.h"
#include "slog/slog.h"
#include "support/sipua_fakes.h"

namespace {

thread_local int t_compact_headers = 0;
thread_local int t_line_index = -1;
std::atomic<int> g_use_23_as_pound{-1};  // -1: the default, 1

int thread_line_index() { return t_line_index; }

const bool g_source_installed = (slog_set_line_index_source(thread_line_index), true);

}  // namespace

int sipua_util_is_compact_header() { return t_compact_headers != 0 ? 1 : 0; }

int sipua_cfg_use_23_as_pound() {
    const int value = g_use_23_as_pound.load();
    return value >= 0 ? value : 1;
}

namespace support {

void set_compact_headers(int on) { t_compact_headers = on; }
void set_use_23_as_pound(int value) { g_use_23_as_pound = value < 0 ? -1 : value; }
void set_line_index(int index) {
    (void)g_source_installed;
    t_line_index = index;
}

void reset_sipua_fakes() {
    capture_log();
    g_use_23_as_pound = -1;
    t_line_index = -1;
    t_compact_headers = 0;
}

}  // namespace support
