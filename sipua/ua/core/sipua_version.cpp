// Version of the SIP program and readers of the phone's firmware and hardware version.
#include "ua/core/sipua_version.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "msg/records.h"
#include "rootfs.h"

namespace {

// Reads the hardware version text, takes its first number and turns that into a device family
// code, each step calling the one before. The text comes from a proc file or, failing that, from a
// driver request made through a replaceable function pointer. Major number 23 alone also needs the
// firmware version, which the ini reader fetches. Nothing is cached, so each call reads the
// sources again.
constexpr int kHwVersionBytes = 32;
constexpr unsigned long kVersionRequest = 22;  // "read the hardware version" of both drivers
constexpr int kIniLine = 128;

int default_device_ioctl(const char* device, unsigned long request, char* buffer) {
    const int fd = rootfs_open(device, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int result = ioctl(fd, request, buffer);
    close(fd);
    return result < 0 ? -1 : 0;
}

// Atomic because the setter may swap the function while another thread is reading a version.
std::atomic<sipua_ver_device_ioctl_fn> g_device_ioctl{default_device_ioctl};

// The drivers asked in turn when /proc/hwversion gives no version.
const char* const kVersionDevices[] = {"/dev/lcd0", "/dev/keypad0"};

bool usable_version(const char* text) { return text[0] != '\0' && text[0] != '0'; }

// Blanks, tabs, CR and LF at the end go.
void trim_end(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && std::strchr(" \t\r\n", text[length - 1]) != nullptr) text[--length] = '\0';
}

// True for a "[section]" line without a "#" before the "[".
bool is_section_line(const char* line, const char* section) {
    const char* open = std::strchr(line, '[');
    if (open == nullptr) return false;
    const char* hash = std::strchr(line, '#');
    if (hash != nullptr && hash < open) return false;
    const char* close = std::strchr(open + 1, ']');
    const std::size_t length = std::strlen(section);
    // The lengths must match too, so "[version2]" (8 characters) is not taken for "version" (7).
    return close != nullptr && static_cast<std::size_t>(close - open - 1) == length &&
           std::strncmp(open + 1, section, length) == 0;
}

}  // namespace

// Both macros are fixed when this source is compiled, so the stamp moves only when this source is
// built again.
const char* sipua_ver_build_stamp() { return "(" __DATE__ "," __TIME__ ")"; }

void sipua_ver_set_device_ioctl(sipua_ver_device_ioctl_fn ioctl_fn) {
    g_device_ioctl = ioctl_fn != nullptr ? ioctl_fn : default_device_ioctl;
}

int sipua_ver_read_ini_value(const char* path, const char* section, const char* key, char* out, std::size_t size) {
    if (path == nullptr || section == nullptr || key == nullptr || out == nullptr || size == 0)
        return CORE_UNDEFINED_ERROR;
    FILE* file = rootfs_fopen(path, "r");
    if (file == nullptr) {
        std::printf("file open error:%s\n", std::strerror(errno));
        return CORE_UNDEFINED_ERROR;
    }
    // Holds 128 characters and the terminator; a longer line arrives in pieces, each handled as a
    // line of its own.
    char line[kIniLine + 1];
    bool in_section = false;
    int result = -1;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (!in_section) {
            in_section = is_section_line(line, section);
            continue;
        }
        // The key may stand anywhere before an "="; the search does not stop at the next section.
        const char* found = std::strstr(line, key);
        const char* equals = found != nullptr ? std::strchr(found + std::strlen(key), '=') : nullptr;
        if (equals == nullptr) continue;
        const char* value = equals + 1;
        while (*value == ' ' || *value == '\t') ++value;
        std::snprintf(out, size, "%s", value);
        trim_end(out);
        // The first match ends the search, and an empty value counts as found.
        result = 0;
        break;
    }
    std::fclose(file);
    return result;
}

int sipua_ver_get_hw_version(char* out, std::size_t size) {
    if (out == nullptr || size == 0) return CORE_UNDEFINED_ERROR;
    char text[kHwVersionBytes + 1] = {};
    const int fd = rootfs_open("/proc/hwversion", O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        // At most 32 of the 33 zeroed bytes are filled, so the text stays terminated.
        const ssize_t got = read(fd, text, kHwVersionBytes);
        if (got <= 0) text[0] = '\0';
        close(fd);
    }
    if (!usable_version(text)) {
        for (const char* device : kVersionDevices) {
            // Clears what the proc file or a failed driver left, so it cannot mix with the next
            // answer.
            std::memset(text, 0, sizeof text);
            // The keypad driver is asked only when the request to the display fails; the text
            // itself is judged after the loop.
            if (g_device_ioctl.load()(device, kVersionRequest, text) == 0) break;
        }
        // A driver may fill all 32 bytes without a terminator.
        text[kHwVersionBytes] = '\0';
    }
    if (!usable_version(text)) return CORE_UNDEFINED_ERROR;
    std::snprintf(out, size, "%s", text);
    return 0;
}

int sipua_ver_get_hw_major() {
    char text[kHwVersionBytes + 1];
    int numbers[4] = {-1, -1, -1, -1};
    if (sipua_ver_get_hw_version(text, sizeof text) != 0) return -1;
    if (std::sscanf(text, "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]) < 1) return -1;
    return numbers[0];
}

int sipua_ver_get_phone_type() {
    const int major = sipua_ver_get_hw_major();
    switch (major) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
        case 12: case 13: case 14: case 15: case 17: return 0;
        case 21: case 22: case 27: return 1;
        case 10: case 11: return 2;
        case 23: {
            char firmware[64] = {};
            int numbers[4] = {-1, -1, -1, -1};
            if (sipua_ver_read_ini_value("/phone/version", "version", "FIRMWARE_VERSION", firmware, sizeof firmware) == 0 &&
                std::sscanf(firmware, "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]) >= 2 &&
                numbers[0] == 23 && numbers[1] >= 50)
                return 4;
            return 3;
        }
        case 25: return 5;
        case 28: case 29: case 36: return 6;
        case 31: return 7;
        case 34: return 8;
        // The -1 of an unreadable version ends here as well, so callers cannot tell it from an
        // unlisted major number.
        default: return 4;
    }
}
