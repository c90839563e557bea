#pragma once
// Version of the SIP program and readers of the phone's firmware and hardware version.
#include <cstddef>

#define SIPUA_VERSION "7.0.0.22"
#define SIPUA_BUILD_TYPE "Release"

// "(<Mon dd yyyy>,<hh:mm:ss>)" of the build.
const char* sipua_ver_build_stamp();

// The value of `key` after the line "[section]" of a simple ini file (see the source for the
// exact rules): 0 and the value cut to size - 1 characters, or -1.
int sipua_ver_read_ini_value(const char* path, const char* section, const char* key, char* out, std::size_t size);

// The hardware version text ("23.0.0.1"): from /proc/hwversion, else from the display and then
// the keypad driver. 0 and the text, or -1 when none gave a version that does not begin with "0".
int sipua_ver_get_hw_version(char* out, std::size_t size);
// The first number of the hardware version; -1 when it cannot be read.
int sipua_ver_get_hw_major();
// The device family code 0..8 of the hardware major number (4 when unknown or unreadable).
int sipua_ver_get_phone_type();

// Runs one driver request on a device (its logical path) into a 32-byte buffer; 0 on success.
// The default opens the device through the file-system root; tests replace it.
typedef int (*sipua_ver_device_ioctl_fn)(const char* device, unsigned long request, char* buffer);
void sipua_ver_set_device_ioctl(sipua_ver_device_ioctl_fn ioctl_fn);  // null restores the default
