#pragma once
// What the SIP program needs of the system beyond plain sockets: the account's listening
// sockets, the directory scan with a wildcard, the local addresses, MAC, hardware version and
// model name, the fatal check, the STUN mapping of a call's RTP ports and the set-up of a
// direct-IP account.
#include <sys/socket.h>

#include <dirent.h>

#include "stack/ecore_ua_services.h"
#include "stack/transport/stun.h"

struct sipua_local_addr_t;

// Calls into other modules, so that tests can replace each: the RTP port allocator of the
// utilities, the plug-and-play subscription of the account services. A call's ports are kept in
// its record.
struct sipua_port_hooks_t {
    int (*next_rtp_port)();                   // the RTP port allocator
    int (*random_free_port)(int family, int lowest, int highest);  // a free port lowest .. highest - 1
    void (*report_line_state)(int state);     // the registration layer's line state report
    void (*pnp_subscribe)();                  // the plug-and-play subscription
    int (*stun_port_mapped)(const stun_address_t* server, int local_port, stun_address_t* mapped);
};
sipua_port_hooks_t* sipua_port_hooks();
// Puts the hooks back to the program's own.
void sipua_port_reset();

// Opens the calling account's listening sockets from the configured port on (transport 0 UDP,
// 1 TCP, 2 TLS, 3 chosen by DNS, listening like UDP); the port used, or the negative result
// of the last try when none of 30 succeeded. "ListenAdaptive", "TlsPortRandom" and the
// direct-IP account come from the phone context.
int sipua_port_listen(int family, int port, int transport);

// 1 when the name matches the pattern with one "*", else 0.
int sipua_port_match_pattern(const char* pattern, const char* name);

struct sipua_port_dir_t;
// The scan of the directory of a path pattern ("dir/file*pattern") and its first match; NULL
// when nothing matches.
sipua_port_dir_t* sipua_port_dir_open(const char* path_pattern, dirent** first);
// 0 and the next match, -1 at the end.
int sipua_port_dir_next(sipua_port_dir_t* scan, dirent** entry);
void sipua_port_dir_close(sipua_port_dir_t* scan);

// The local addresses from the network interfaces; 0, -1 when there is none.
int sipua_port_get_local_addr(sipua_local_addr_t* out);
// The MAC text of the phone (SIPUA_PORT_MAC_TEXT_SIZE bytes) with or without colons; 0, -1 when
// no interface answered.
constexpr int SIPUA_PORT_MAC_TEXT_SIZE = 18;
int sipua_port_get_mac_text(char* out, int with_colons);
// The hardware version text (at least 21 bytes); 0, -1 for no buffer.
int sipua_port_get_hw_version_text(char* out);
// The model name (at least 64 bytes); 0.
int sipua_port_get_model_name(char* out);
// The address (at least 48 bytes) and port text (at least 6) of an IPv4 or IPv6 address; 0, -1.
int sipua_port_addr_to_text(const sockaddr* address, char* text, char* port);

// The RTP port to announce for the call's media (0 audio, 1 video).
int sipua_port_stun_map_rtp_port(int call_id, int media);

// Sets up the calling worker's direct-IP account; 0.
int sipua_port_direct_ip_setup();
