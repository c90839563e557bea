// System controls of the simulated board: watchdog, reboot and boot environment, all recorded.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "boardctl.h"
#include "boardctl_internal.h"
#include "platform_settings.h"

namespace {

using boardctl_detail::number_field;
using boardctl_detail::record;
using boardctl_detail::text_field;
namespace key = boardx::key;

// Turns watchdog, reboot and environment calls into state values and journal entries. State is
// updated before the call is recorded, and a reboot request may then end the process, so both are
// done by that time. Environment names and values are checked first, and a refused one leaves no
// entry.
constexpr std::size_t kMaxNameLength = 63;

bool valid_name(const char* name) {
    // The null test has to come first, as the others read the text.
    if (name == nullptr || *name == '\0' || std::strlen(name) > kMaxNameLength) return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
    return true;
}

// Writes only a value that changes, so that regular feeding does not rewrite every value.
void update_state(const char* name, const std::string& value) {
    // state_get also returns defaults, so a value equal to the default is not written when the
    // file lacks it.
    if (boardx::state_get(name) != value) boardx::state_set(name, value);
}

}  // namespace

extern "C" {

int feed_watch_dog(int interval) {
    boardctl_detail::increment_state(key::kWatchdogFeeds);
    update_state(key::kWatchdogInterval, std::to_string(interval));
    // Feeding after close_watch_dog marks the watchdog as open again.
    update_state(key::kWatchdogClosed, "0");
    record("feed_watch_dog", {number_field("interval", interval)});
    return 0;
}

int close_watch_dog(void) {
    boardx::state_set(key::kWatchdogClosed, "1");
    record("close_watch_dog", {});
    return 0;
}

int sysreboot(int mode) {
    boardctl_detail::increment_state(key::kRebootRequests);
    boardx::state_set(key::kRebootMode, std::to_string(mode));
    record("sysreboot", {number_field("mode", mode)});
    // Without the setting the request is just recorded and the call returns 0.
    if (platform_settings::get(boardx::kStateSection, "reboot", "record") == "exit") {
        std::fprintf(stderr, "simulated reboot\n");
        // _exit does not flush stdio buffers, so all output streams are flushed here.
        std::fflush(nullptr);
        _exit(BOARDCTL_REBOOT_EXIT_STATUS);
    }
    return 0;
}

int userenv_set(const char* name, const char* value) {
    if (!valid_name(name) || value == nullptr || std::strpbrk(value, "\r\n") != nullptr) return -1;
    if (!boardctl_detail::write_state(boardx::kUserEnvSection, name, value)) return -1;
    record("userenv_set", {text_field("name", name), text_field("value", value)});
    return 0;
}

}  // extern "C"
