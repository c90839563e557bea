#pragma once
// Board simulator operations, for the boardsim command and for tests: each changes the simulated
// board's state (boardctl_sim.h) and, where the board's network monitor would, tells every queue
// of the root with a broadcast, or the watchdog thread with a post. The results of the
// broadcasts are the number of queues reached, -1 when the state could not be changed.
#include <string>

#include "orv_msg.h"

namespace boardsim {

// The messages of the board's network monitor and watchdog control.
inline constexpr MSGID SYS_MSG_NETWORK_STATUS = 0x2001;
inline constexpr MSGID SYS_MSG_IP_CHANGED = 0x2002;
inline constexpr MSGID SYS_MSG_CABLE_CONNECTED = 0x2003;
inline constexpr MSGID SYS_MSG_CABLE_DISCONNECTED = 0x2004;
inline constexpr MSGID SYS_MSG_IP_CONFLICT = 0x2005;
inline constexpr MSGID SYS_MSG_TIMEZONE_CHANGED = 0x2011;
inline constexpr MSGID WATCHDOG_MSG_CLOSE = 0x2001A;
inline constexpr const char* kWatchdogQueue = "app_WatchDog";

}  // namespace boardsim

// The cable plugged in or pulled: SYS_MSG_CABLE_CONNECTED or SYS_MSG_CABLE_DISCONNECTED.
int boardsim_cable(bool connected);
// The network ready or not: SYS_MSG_NETWORK_STATUS.
int boardsim_network(bool ready);
// A new WAN address (IPv4, or IPv6 when it is one): SYS_MSG_IP_CHANGED; -1 for a text that is
// neither.
int boardsim_ip(const std::string& address);
// An address conflict report: the conflict flag is set for a wParam other than 0, and
// SYS_MSG_IP_CONFLICT carries wParam and lParam as given.
int boardsim_ip_conflict(long long wparam, long long lparam);
// The time zone changed: SYS_MSG_TIMEZONE_CHANGED.
int boardsim_timezone_changed();
// WATCHDOG_MSG_CLOSE posted to "app_WatchDog": 1 posted, 0 when no such queue lives.
int boardsim_close_watchdog();

// One state value, without telling anyone; false for an unknown key or a value that cannot be
// stored.
bool boardsim_set(const std::string& key, const std::string& value);
// Writes /proc/hwversion (the text and a line end), which the SIP program and boardctl read.
bool boardsim_write_hwversion(const std::string& text);
