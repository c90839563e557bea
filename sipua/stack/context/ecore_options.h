#pragma once
// Numbered options of a stack instance, the account-info table they fill, the User-Agent text
// and the private-address test. Options live in the calling thread's stack context.

constexpr int ECORE_ACCOUNT_INFO_ENTRIES = 10;
constexpr int ECORE_SERVER_ENTRIES = 3;
// Text options keep at most this many characters.
constexpr int ECORE_OPTION_TEXT_MAX = 255;

// One account-info entry (option 12, port learning); an empty proxy marks a free slot.
struct ecore_account_info_t {
    char proxy[1024];
    char nat_address[256];
    int nat_port;
};

// The transport setting of an account server, as the account file gives it.
enum ecore_transport_setting_t {
    ECORE_TRANSPORT_UDP = 0,
    ECORE_TRANSPORT_TCP = 1,
    ECORE_TRANSPORT_TLS = 2,
    ECORE_TRANSPORT_DNS_NAPTR = 3,  // chosen by the NAPTR records of the server's domain, listened to as UDP
};

// One of the account's SIP servers (option 23).
struct ecore_server_entry_t {
    char host[256];
    int port;
    int transport;  // ecore_transport_setting_t
    int expires;
    int reserved1;
    int reserved2;
    int failback_mode;
    int retry_count;  // retransmissions before the next destination is tried
    int failback_timeout;
    int reregister;
    int reserved3;
};

// The first block of options, in the order the context keeps them.
struct ecore_options_t {
    int keepalive_interval;    // 1: milliseconds; at least 1 sends NAT keep-alives
    int learn_port;            // 2
    int http_port;             // 3
    char http_proxy[256];      // 4
    char outbound_proxy[256];  // 5: "host port" of the next hop, empty for none
    int drop_101;              // 6: never send a 101 response while on
    int rport;                 // 7
    int option13;              // 13: stored only
    int rfc4475;               // 16
    char ipv4_probe[256];      // 8: target of the outgoing IPv4 interface probe
    char ipv6_probe[256];      // 11
    char event_package[256];   // 10
};

// The second block of options.
struct ecore_options2_t {
    int server_type;      // 15
    int option17;         // 17: stored only
    int cancel_timer;     // 21: seconds
    int reply_to_source;  // 19
    int compact_header;   // 20
};

// Stores one option of the calling thread's context; value points to an int, a text or a
// record as the option needs. 0 when set; -2 for an unknown number, a NULL value of an int
// option or an unusable account-info record; -1 when option 12 finds no free slot.
int ecore_set_option(int option, const void* value);

// Replaces the context's User-Agent text with a copy; the copy, NULL when memory is short.
char* ecore_set_user_agent(const char* text);

// 0 for a private or link-local IPv4 address text (192.168, 10., 172.16. to 172.31., 169.254),
// 1 otherwise.
int ecore_is_public_address(const char* address);
