#pragma once
// Test doubles of the SIP program's services that the message library and the stack call
// (logger, compact-name switch, bUse23AsPound, account index). Link phone_test_sipua_fakes
// instead of the real user-agent core and steer them from the test.
#include <string>
#include <vector>

namespace support {

struct log_line {
    int module;
    int level;
    std::string text;
};

// Lines logged through slog_print since the last clear, text formatted and cut like the logger.
std::vector<log_line> logged_lines();
void clear_log();
// True when some logged text contains the fragment.
bool log_contains(const std::string& fragment);

void set_compact_headers(int on);
void set_use_23_as_pound(int value);
void set_line_index(int index);
// Puts all doubles back to their defaults (long names, pound kept, no account, empty log).
void reset_sipua_fakes();

}  // namespace support
