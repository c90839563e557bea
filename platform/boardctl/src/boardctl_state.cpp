// The simulated board's state file: key table, reads with their defaults, and writes.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "boardctl_internal.h"
#include "orv_profile.h"
#include "platform_settings.h"
#include "rootfs.h"

namespace {

using boardx::StateKey;
namespace key = boardx::key;

// Reads and writes the board's values in a profile file, taking board names only from the key
// table. A read hands the file lookup a fallback, which is the platform setting or, behind that,
// the built-in default. Numbers are parsed from the same text on demand. User environment values
// live in a section of their own and skip the key table.
constexpr const char* kStateDir = "/run/board";
constexpr std::size_t kValueBytes = 512;

// The default MAC is the one tests/support/netns-run gives the test namespace's "eth0", so that
// the SIP program reading the interface and the phone application reading the board agree. It
// is locally administered and not the factory-test address 02-A0-C9-00-00-00.
const std::vector<StateKey> kKeys = {
    {key::kMac, "02:00:7f:00:01:01"},
    {key::kHardwareType, "Merlin"},
    {key::kPhoneType, "36"},
    {key::kNetworkReady, "1"},
    {key::kCableConnected, "1"},
    {key::kIpConflict, "0"},
    {key::kIpv4Status, "1"},
    {key::kIpv6Status, "0"},
    {key::kNetworkMode, "0"},
    {key::kNetworkType, "0"},
    {key::kIpv6Type, "0"},
    {key::kIpv4, "127.0.1.1"},
    {key::kIpv4Netmask, "255.255.255.255"},
    {key::kIpv4Gateway, "127.0.0.1"},
    {key::kIpv4Dns1, "127.0.0.1"},
    {key::kIpv4Dns2, ""},
    {key::kIpv6, ""},
    {key::kIpv6Prefix, ""},
    {key::kIpv6Netmask, ""},
    {key::kIpv6Gateway, ""},
    {key::kIpv6Dns1, ""},
    {key::kIpv6Dns2, ""},
    {key::kLanIp, ""},
    {key::kClockOffset, "0"},
    {key::kBacklight, "100"},
    {key::kWatchdogFeeds, "0"},
    {key::kWatchdogInterval, "0"},
    {key::kWatchdogClosed, "0"},
    {key::kRebootRequests, "0"},
    {key::kRebootMode, ""},
};

// The pointer stays valid because the table is constant; null marks an unknown name, which callers
// also use as a membership test.
const StateKey* find_key(std::string_view name) {
    for (const StateKey& entry : kKeys)
        if (name == entry.name) return &entry;
    return nullptr;
}

bool parse_number(const std::string& text, long long& value) {
    // strtoll would stop at once on an empty text with end at the terminator, which would pass for
    // a valid 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old error would make a good
    // number fail.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be used: "12x" stops at 'x' and is refused, as is a number too large for
    // long long.
    return errno == 0 && *end == '\0';
}

std::string read_state(const char* section, const std::string& name, const std::string& fallback) {
    char value[kValueBytes];
    orvGetProfileString(boardx::kStateFile, section, name.c_str(), value, sizeof value, fallback.c_str());
    return value;
}

}  // namespace

namespace boardx {

const std::vector<StateKey>& state_keys() { return kKeys; }

bool is_state_key(std::string_view name) { return find_key(name) != nullptr; }

std::string state_get(std::string_view name) {
    const StateKey* entry = find_key(name);
    if (entry == nullptr) return {};
    // Worked out before the file is read, because the lookup takes it as its default.
    const std::string fallback = platform_settings::get(kStateSection, name, entry->builtin);
    return read_state(kStateSection, std::string(name), fallback);
}

long long state_get_int(std::string_view name) {
    const StateKey* entry = find_key(name);
    if (entry == nullptr) return 0;
    long long value = 0;
    // A value that is no number gives way to the built-in one: "abc" stored for the phone type
    // yields 36.
    if (parse_number(state_get(name), value)) return value;
    // A failed parse can leave a partial number in value, such as 2 from the default MAC, so 0 is
    // returned explicitly.
    return parse_number(entry->builtin, value) ? value : 0;
}

bool state_set(std::string_view name, std::string_view value) {
    // An unknown name is refused before the directory or file is touched.
    return find_key(name) != nullptr && boardctl_detail::write_state(kStateSection, name, value);
}

std::string userenv_get(std::string_view name) { return read_state(kUserEnvSection, std::string(name), ""); }

}  // namespace boardx

namespace boardctl_detail {

bool write_state(const char* section, std::string_view name, std::string_view value) {
    // A line break would carry the value over into another line of the profile file.
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;
    // The directory must exist before the file can be created in it.
    if (rootfs_mkdir_p(kStateDir, 0755) != 0) return false;
    // The views need not end in a NUL, so both are copied into strings for the C interface.
    return orvSetProfileString(boardx::kStateFile, section, std::string(name).c_str(), std::string(value).c_str()) != 0;
}

}  // namespace boardctl_detail
