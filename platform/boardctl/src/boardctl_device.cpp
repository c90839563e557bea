// Device queries and controls of the simulated board: backlight, hardware version and type,
// phone model code and one-shot device requests.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "boardctl.h"
#include "boardctl_internal.h"
#include "devport.h"
#include "rootfs.h"

namespace {

// Answers the board's device calls from the state store, the hardware version file and device
// nodes. Text results point to thread-local buffers, so a returned text lasts until the same
// thread calls the same function again.
constexpr const char* kHardwareVersionFile = "/proc/hwversion";
constexpr std::size_t kTextBytes = 64;

}  // namespace

extern "C" {

int dev_set_backlight_level(int percent) {
    if (percent < 0 || percent > 100) return -1;
    boardx::state_set(boardx::key::kBacklight, std::to_string(percent));
    boardctl_detail::record("dev_set_backlight_level", {boardctl_detail::number_field("percent", percent)});
    return 0;
}

const char* str_dev_get_hardware_version(void) {
    thread_local char text[kTextBytes];
    text[0] = '\0';
    const int fd = rootfs_open(kHardwareVersionFile, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return text;
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    // read gives 0 at the end of the file and -1 on failure; both end the text at index 0. The
    // terminator has to be in place before strcspn scans the buffer.
    text[got > 0 ? got : 0] = '\0';
    // Cuts at the first line break or single quote, so "V2'x" becomes "V2".
    text[std::strcspn(text, "\r\n'")] = '\0';
    return text;
}

const char* dev_get_hardware_type(void) {
    thread_local char text[kTextBytes];
    const std::string value = boardx::state_get(boardx::key::kHardwareType);
    boardctl_detail::fill(text, value);
    return text;
}

int GetPhoneType(void) { return static_cast<int>(boardx::state_get_int(boardx::key::kPhoneType)); }

int dev_ioctl(const char* device, unsigned long request, void* arg) {
    const int fd = devOpen(device, O_RDWR);
    if (fd < 0) return -1;
    const int result = devIoctl(fd, request, arg);
    // Closing can change errno, so the value left by devIoctl is carried across devClose for the
    // caller.
    const int saved = errno;
    devClose(fd);
    errno = saved;
    return result;
}

}  // extern "C"
