#pragma once
// Board control: network and device queries and controls of the phone's board.
//
// This build runs on a simulated board: every call reads the board's state from
// /run/board/state.ini (section [board]; keys in boardctl_sim.h) through the platform path root,
// with [board] of the platform settings and built-in values as defaults. Nothing reaches the
// host: the clock, the watchdog, the backlight, the boot environment and reboots are simulated
// and recorded (state file and journal, boardctl_sim.h).
//
// Text results: functions returning `const char*` give a buffer of the calling thread that stays
// valid until that thread calls the same function again. The address queries fill a text of the
// caller (any string type assignable from a C string, or a char array) and empty it when the
// board has no such address.
#include <stddef.h>
#include <string.h>
#include <time.h>

#include <string>

extern "C" {

// The status that sysreboot ends the process with when [board] reboot=exit is set, after
// writing "simulated reboot" to standard error.
enum { BOARDCTL_REBOOT_EXIT_STATUS = 90 };

// The model code that GetPhoneType reports by default: this phone's.
enum { BOARDCTL_PHONE_TYPE_MERLIN = 36 };

// The address family argument of netGetLocalIP; netGetNetworkMode answers with the same numbers.
enum netIPFamily { IPv4 = 0, IPv6 = 1 };

// 1 or 0.
int netIsNetworkReady(void);
int netIsCableConnected(void);
int netIsIPConflictting(void);

// The IPv4 and IPv6 status numbers of the network monitor.
int netGetNetworkSta(void);
int netGetIPv6Status(void);

// The IP family the network runs in (IPv4 or IPv6); the WAN port's IPv4 type (0 DHCP, 1 PPPoE,
// 2 static); its IPv6 type (0 DHCP, 1 static).
int netGetNetworkMode(void);
int netGetNetworkType(void);
int netGetIPv6Type(void);

// The MAC address as six upper-case hexadecimal byte pairs joined by `separator`, or not joined
// when `separator` is 0: '-' gives "02-A0-C9-00-00-00", 0 gives "02A0C9000000". `flag` selects
// the phone's own port with 0, the only port there is; another flag, or a MAC that does not read
// as six bytes, gives the empty text.
const char* netGetMACText(char separator, int flag);

// Address checks. netIsValidIP: a dotted-quad IPv4 address (four decimal numbers 0 to 255,
// no leading zeros), optionally followed by ":" and a port number 1 to 65535, as a dialled
// direct-IP target carries one. netIsValidIPV6: an IPv6 address literal alone, without
// brackets, port or zone. Host names, empty and null texts are neither. 1 or 0.
int netIsValidIP(const char* text);
int netIsValidIPV6(const char* text);

// The local time in seconds since the epoch: the host's clock plus the board's clock offset.
time_t netGetLocalTime(void);
// Sets the board's clock to a local calendar time (full year, month 1 to 12, day of month, hour,
// minute, second), as the user typed it: only the simulated offset changes, the host clock stays.
// 0, or -1 for a date that does not exist or lies outside 1970 to 2037 (the 32-bit clock of the
// target), which changes nothing.
int netSetLocalTime(int year, int month, int day, int hour, int minute, int second);

// The display backlight in percent, 0 to 100; 0, or -1 for a value outside (nothing recorded).
int dev_set_backlight_level(int percent);

// The hardware version text of /proc/hwversion up to the first line end or apostrophe (the same
// file the SIP program reads), empty when there is none; the hardware type text (the model name).
const char* str_dev_get_hardware_version(void);
const char* dev_get_hardware_type(void);

// One request on a device file: opens `device` (devport.h), issues the request and closes it.
// The request's result, or -1 with errno.
int dev_ioctl(const char* device, unsigned long request, void* arg);

// Feeds the watchdog with the interval number as given (1 to 15, not milliseconds); stops it.
// Recorded; 0.
int feed_watch_dog(int interval);
int close_watch_dog(void);

// Asks for a restart in mode `mode` (1: normal). Recorded; returns 0 unless [board] reboot=exit,
// which ends the process with BOARDCTL_REBOOT_EXIT_STATUS instead.
int sysreboot(int mode);

// The phone's model code.
int GetPhoneType(void);

// Sets a boot-environment variable ("NeedSync", "bWebUpgrade", "BOOTMODE", ...): 0 on success,
// -1 for a null or empty name, a name of other characters than letters, digits and '_' or
// longer than 63, or a value holding a line break.
int userenv_set(const char* name, const char* value);

}  // extern "C"

namespace boardctl_detail {

enum class Address {
    WanIP, LanIP, LocalIPv4, LocalIPv6,
    WanNetmaskIPv4, WanGatewayIPv4, WanPrimaryDNSIPv4, WanSecondaryDNSIPv4,
    WanPrefixIPv6, WanNetmaskIPv6, WanGatewayIPv6, WanPrimaryDNSIPv6, WanSecondaryDNSIPv6,
};

// The address, empty when the board has none.
std::string address(Address which);

template <class Text>
int fill(Text& text, const std::string& value) {
    text = value.c_str();
    return value.empty() ? 0 : 1;
}

template <size_t N>
int fill(char (&text)[N], const std::string& value) {
    static_assert(N > 0, "no room for the text");
    const size_t length = value.size() < N - 1 ? value.size() : N - 1;
    memcpy(text, value.data(), length);
    text[length] = '\0';
    return value.empty() ? 0 : 1;
}

}  // namespace boardctl_detail

// Address queries: fill `text` with the address, 1 when there is one, else empty it and give 0.
// netGetWanIP: the WAN address of the family the network runs in; netGetLocalIP: that of the
// family given; netGetLanIP: the PC port's (router mode). The IPv6 prefix is a length ("64").
#define BOARDCTL_ADDRESS_QUERY(name, which)                                          \
    template <class Text>                                                            \
    int name(Text& text) {                                                           \
        return boardctl_detail::fill(text, boardctl_detail::address(which));         \
    }
BOARDCTL_ADDRESS_QUERY(netGetWanIP, boardctl_detail::Address::WanIP)
BOARDCTL_ADDRESS_QUERY(netGetLanIP, boardctl_detail::Address::LanIP)
BOARDCTL_ADDRESS_QUERY(netGetLocalIPv4, boardctl_detail::Address::LocalIPv4)
BOARDCTL_ADDRESS_QUERY(netGetLocalIPv6, boardctl_detail::Address::LocalIPv6)
BOARDCTL_ADDRESS_QUERY(netGetWanNetmaskIPv4, boardctl_detail::Address::WanNetmaskIPv4)
BOARDCTL_ADDRESS_QUERY(netGetWanGatewayIPv4, boardctl_detail::Address::WanGatewayIPv4)
BOARDCTL_ADDRESS_QUERY(netGetWanPrimaryDNSIPv4, boardctl_detail::Address::WanPrimaryDNSIPv4)
BOARDCTL_ADDRESS_QUERY(netGetWanSecondaryDNSIPv4, boardctl_detail::Address::WanSecondaryDNSIPv4)
BOARDCTL_ADDRESS_QUERY(netGetWanPrefixIPv6, boardctl_detail::Address::WanPrefixIPv6)
BOARDCTL_ADDRESS_QUERY(netGetWanNetmaskIPv6, boardctl_detail::Address::WanNetmaskIPv6)
BOARDCTL_ADDRESS_QUERY(netGetWanGatewayIPv6, boardctl_detail::Address::WanGatewayIPv6)
BOARDCTL_ADDRESS_QUERY(netGetWanPrimaryDNSIPv6, boardctl_detail::Address::WanPrimaryDNSIPv6)
BOARDCTL_ADDRESS_QUERY(netGetWanSecondaryDNSIPv6, boardctl_detail::Address::WanSecondaryDNSIPv6)
#undef BOARDCTL_ADDRESS_QUERY

// Another family than IPv4 or IPv6 gives the empty text.
template <class Text>
int netGetLocalIP(Text& text, int family) {
    using boardctl_detail::Address;
    if (family != IPv4 && family != IPv6) return boardctl_detail::fill(text, std::string());
    return boardctl_detail::fill(text, boardctl_detail::address(family == IPv6 ? Address::LocalIPv6 : Address::LocalIPv4));
}
