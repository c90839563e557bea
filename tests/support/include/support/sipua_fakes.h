#pragma once
// Steering of the SIP program's services that the message library and the stack call. The real
// logger records every line here (phone_test_slog_capture). With the stack and the user agent
// (phone_test_sipua_fakes) the setters go through the real functions: compact names and the
// account index are the calling thread's stack-context fields, bUse23AsPound goes through its
// test setter. With the message library alone (phone_test_msg_services) they answer what the
// library asks of the layers above it.
#include <string>
#include <vector>

namespace support {

struct log_line {
    int module;
    int level;
    std::string text;
};

// Routes every line of every module at every level into the record, without echo, and clears
// it; done once when the program starts.
void capture_log();
// Lines logged through slog_print since the last clear, text formatted and cut like the logger.
std::vector<log_line> logged_lines();
void clear_log();
// True when some logged text contains the fragment.
bool log_contains(const std::string& fragment);

// Compact header names of the calling thread (its bound context's, the doubles' own when none).
void set_compact_headers(int on);
void set_use_23_as_pound(int value);
// The calling thread's account index. With the stack: binds a zeroed stack context owned by the
// doubles to the calling thread, with that index; a test that binds its own context afterwards
// sets the index there.
void set_line_index(int index);
// Also writes every logged text to stderr (death tests read it there).
void set_log_echo(bool on);
// Puts all doubles back to their defaults (long names, pound kept, account index -1 in the
// doubles' context of the calling thread, empty log, no echo).
void reset_sipua_fakes();

}  // namespace support
