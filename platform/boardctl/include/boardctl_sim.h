#pragma once
// The simulated board behind boardctl.h, for the board simulator (tools/boardsim) and tests:
// its state file and keys, and the journal of the calls it records. Not part of the board's
// interface.
//
// State: section [board] of /run/board/state.ini (a logical path under the platform root), one
// key per value; a key missing there takes [board] of the platform settings (platform.ini or
// PHONE_BOARD_<KEY>), else its built-in value. The boot environment is section [userenv] of the
// same file. Every board call reads the file again, so a change made by another process counts
// from the next call on. Writes go through the ini layer (one locked atomic replace per key); a
// count increment is not atomic between processes, only within one.
//
// Journal: every recorded call (backlight, watchdog, reboot, boot environment, clock) is kept in
// memory, the newest kJournalLimit entries, and with [log] journal=1 also appended as one JSON
// line to /run/journal/boardctl.jsonl, e.g. {"call":"feed_watch_dog","interval":3,"mono_ms":81234}.
// Every entry ends with the field "mono_ms": the monotonic clock (CLOCK_MONOTONIC, the same for
// every process of the host) in milliseconds when the call was made.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace boardx {

inline constexpr const char* kStateFile = "/run/board/state.ini";
inline constexpr const char* kStateSection = "board";
inline constexpr const char* kUserEnvSection = "userenv";
inline constexpr const char* kJournalFile = "/run/journal/boardctl.jsonl";
inline constexpr std::size_t kJournalLimit = 4096;
inline constexpr const char* kJournalTimeField = "mono_ms";

// The state keys.
namespace key {
inline constexpr const char* kMac = "mac";                      // "02:00:7f:00:01:01"; ':' or '-' or none
inline constexpr const char* kHardwareType = "hardware_type";   // model name text
inline constexpr const char* kPhoneType = "phone_type";         // model code
inline constexpr const char* kNetworkReady = "network_ready";   // 1 or 0
inline constexpr const char* kCableConnected = "cable_connected";
inline constexpr const char* kIpConflict = "ip_conflict";
inline constexpr const char* kIpv4Status = "ipv4_status";
inline constexpr const char* kIpv6Status = "ipv6_status";
inline constexpr const char* kNetworkMode = "network_mode";     // 0 IPv4, 1 IPv6
inline constexpr const char* kNetworkType = "network_type";     // 0 DHCP, 1 PPPoE, 2 static
inline constexpr const char* kIpv6Type = "ipv6_type";           // 0 DHCP, 1 static
inline constexpr const char* kIpv4 = "ipv4";
inline constexpr const char* kIpv4Netmask = "ipv4_netmask";
inline constexpr const char* kIpv4Gateway = "ipv4_gateway";
inline constexpr const char* kIpv4Dns1 = "ipv4_dns1";
inline constexpr const char* kIpv4Dns2 = "ipv4_dns2";
inline constexpr const char* kIpv6 = "ipv6";
inline constexpr const char* kIpv6Prefix = "ipv6_prefix";       // prefix length, "64"
inline constexpr const char* kIpv6Netmask = "ipv6_netmask";
inline constexpr const char* kIpv6Gateway = "ipv6_gateway";
inline constexpr const char* kIpv6Dns1 = "ipv6_dns1";
inline constexpr const char* kIpv6Dns2 = "ipv6_dns2";
inline constexpr const char* kLanIp = "lan_ip";
inline constexpr const char* kClockOffset = "clock_offset";     // seconds added to the host clock
inline constexpr const char* kBacklight = "backlight";          // last level set, percent
inline constexpr const char* kWatchdogFeeds = "watchdog_feeds"; // feeds so far
inline constexpr const char* kWatchdogInterval = "watchdog_interval";  // last interval fed
inline constexpr const char* kWatchdogClosed = "watchdog_closed";      // 1 after close_watch_dog
inline constexpr const char* kRebootRequests = "reboot_requests";
inline constexpr const char* kRebootMode = "reboot_mode";       // mode of the last request
}  // namespace key

struct StateKey {
    const char* name;
    const char* builtin;  // the value without state file and platform setting
};

// Every state key with its built-in value.
const std::vector<StateKey>& state_keys();
bool is_state_key(std::string_view name);

// The current value of a state key (see above); empty for an unknown key.
std::string state_get(std::string_view name);
// The value read as a number; a value that is not one gives the built-in value's number.
long long state_get_int(std::string_view name);
// Stores a value in the state file. False for an unknown key, a value holding a line break, or
// when the file cannot be written.
bool state_set(std::string_view name, std::string_view value);

// A boot-environment variable as userenv_set stored it; empty when unset.
std::string userenv_get(std::string_view name);

struct JournalField {
    std::string name;
    std::string value;
    bool number = false;  // written to JSON without quotes
};

struct JournalEntry {
    std::string call;  // the board function, "feed_watch_dog"
    std::vector<JournalField> fields;

    // The value of a field, empty when the entry has none of that name.
    std::string field(std::string_view name) const;
    // The entry as one JSON line without the line end.
    std::string json() const;
};

std::vector<JournalEntry> journal();
void clear_journal();

}  // namespace boardx
