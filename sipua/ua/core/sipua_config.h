#pragma once
// Phone-wide settings of the SIP program: the settings table, the process-wide phone context
// that holds them with the version, MAC and User-Agent texts, and the programmable-key table.
#include <atomic>
#include <cstddef>

#include "msg/core_msg_services.h"
#include "stack/ecore_ua_services.h"

struct _HPROFILE_;
struct core_mutex_t;

// Ids of the rows of the settings table (1..49).
enum sipua_cfg_id {
    SIPUA_CFG_NGN = 1,
    SIPUA_CFG_DELAY_TO_RUN = 2,
    SIPUA_CFG_REG_SURGE_PREVENTION = 3,
    SIPUA_CFG_CHECK_AUTOP_RESULT = 4,
    SIPUA_CFG_UI_SYNC_TIME = 5,
    SIPUA_CFG_FIRMWARE_VERSION = 6,
    SIPUA_CFG_ROM_VERSION = 7,
    SIPUA_CFG_HARDWARE = 8,
    SIPUA_CFG_USER_AGENT = 9,
    SIPUA_CFG_MAC_TO_UA = 10,
    SIPUA_CFG_LOCK = 11,
    SIPUA_CFG_TRUST_CERTIFICATES = 12,
    SIPUA_CFG_CN_VALIDATION = 13,
    SIPUA_CFG_CA_CERT = 14,
    SIPUA_CFG_DEV_CERT = 15,
    SIPUA_CFG_VLAN_ENABLE = 16,
    SIPUA_CFG_VLAN_ID = 17,
    SIPUA_CFG_LOG_LEVEL = 18,
    SIPUA_CFG_ENLOCK = 19,
    SIPUA_CFG_VAD = 20,
    SIPUA_CFG_USE_23_AS_POUND = 21,
    SIPUA_CFG_RFC2543_HOLD = 22,
    SIPUA_CFG_HANDLE_INC_RFC2543_HOLD = 23,
    SIPUA_CFG_REFER_BY_AUTO_BUILD = 24,
    SIPUA_CFG_DISP_IN_CALL_TO_INFO = 25,
    SIPUA_CFG_OUTBOUND_IN_DIALOG = 26,
    SIPUA_CFG_TLS_PORT_RANDOM = 27,
    SIPUA_CFG_SEND_RESPONSE_BY_REQUEST = 28,
    SIPUA_CFG_SUBSCRIBE_INTERCOM = 29,
    SIPUA_CFG_HANGUP_AFTER_TRANSFER = 30,
    SIPUA_CFG_BLF_LIST_USE_FILE = 31,
    SIPUA_CFG_NOTIFY_REBOOT = 32,
    SIPUA_CFG_ONLY_REGISTER_PBX = 33,
    SIPUA_CFG_EMERGENCY_NUMBERS = 34,
    SIPUA_CFG_ENABLE_DIRECT_IP = 35,
    SIPUA_CFG_DIRECT_IP_ACCOUNT = 36,
    SIPUA_CFG_MIN_RTP_PORT = 37,
    SIPUA_CFG_MAX_RTP_PORT = 38,
    SIPUA_CFG_CALLPARK_WITHOUT_BLF = 39,
    SIPUA_CFG_TRANSFER_NO_CHECK_STATE = 40,
    SIPUA_CFG_VOICE_ENCRYPT_TYPE = 41,
    SIPUA_CFG_UTMOST_NEG = 42,
    SIPUA_CFG_NEG_PRIORITY = 43,
    SIPUA_CFG_CALL_PREVIEW_OPTIONAL = 44,
    SIPUA_CFG_FEATURE_KEY_SYNC = 45,
    SIPUA_CFG_PRODUCT_NAME = 46,
    SIPUA_CFG_LISTEN_ADAPTIVE = 47,
    SIPUA_CFG_BLF_PICKUP_INDICATION = 48,
    SIPUA_CFG_SIP_THREAD_PRIORITY = 49,
};

// ---- Settings table ----------------------------------------------------------------------------

// The row's integer (the default text read as a number when the file or key is missing); -1 with
// a log line for an unknown id.
int sipua_cfg_get_int(int id);
// The row's text into out (size bytes with the NUL); an empty text with a log line for an unknown
// id. 0, or -1 for an unknown id or a bad argument.
int sipua_cfg_get_string(int id, char* out, std::size_t size);
// The row's file path into out; 0, or -1 for an unknown id or a bad argument.
int sipua_cfg_get_file(int id, char* out, std::size_t size);

// One open settings file through which several rows of that file are read.
struct sipua_cfg_file_t {
    _HPROFILE_* profile;
    char path[101];
};
// Closes what the handle still holds and opens its path; 0, or -1 without a path or when the
// file cannot be read.
int sipua_cfg_file_open(sipua_cfg_file_t* handle);
void sipua_cfg_file_close(sipua_cfg_file_t* handle);
// Like the plain getters, through the handle when the row lies in the handle's file.
int sipua_cfg_file_get_int(int id, const sipua_cfg_file_t* handle);
int sipua_cfg_file_get_string(int id, const sipua_cfg_file_t* handle, char* out, std::size_t size);

// "/config/user/voip/".
const char* sipua_cfg_account_dir();

// Overrides the answer of sipua_cfg_use_23_as_pound (-1: the phone context's value again);
// tests only.
void sipua_cfg_set_use_23_as_pound(int value);

// ---- Programmable-key table -------------------------------------------------------------------

constexpr int SIPUA_KEY_MEMORY_KEYS = 30;
constexpr int SIPUA_KEY_MODULE_KEYS = 40;
constexpr int SIPUA_KEY_MAX_MODULES = 6;
constexpr unsigned char SIPUA_KEY_STATUS_FRESH = 3;

// One status byte per key position, posted as PHONE_MSG_BLF_STATUS_UPDATE.
struct sipua_key_status_table {
    unsigned char status[SIPUA_KEY_MEMORY_KEYS + SIPUA_KEY_MODULE_KEYS * SIPUA_KEY_MAX_MODULES];
};

struct sipua_key_entry_t {
    unsigned type;          // "DKtype"
    int line;               // account index, -1 for a key that is not configured
    char* value;            // monitored URI or number, null when not set
    char* pickup_call_id;   // call-id of the monitored call (directed pickup)
    char* pickup_target;    // its remote target URI
    unsigned flag;          // "flag"
};

// Position p < 30 is memory key p + 1; position 30 + 40 * m + k is key k of module m.
struct sipua_key_table_t {
    unsigned char ext_count;  // expansion modules, 0..6
    sipua_key_status_table status;
    unsigned count;           // 30 + 40 * ext_count
    sipua_key_entry_t* entries;
};

// A fresh table (every status byte 3, no key configured) for the current module count: the
// phone context's table's count, or the drivers' when there is no table. 0, -2 without `out`,
// or -4 when memory runs out.
int sipua_cfg_key_table_create(sipua_key_table_t** out);
// Fills the entries from the key configuration; 0, or -2 for a table below 30 positions.
int sipua_cfg_key_table_read(sipua_key_table_t* table);
void sipua_cfg_key_table_free(sipua_key_table_t* table);
// Start-up: reads the configuration into the phone context's table and posts the status table.
void sipua_cfg_load_key_table();
// Builds a new table, keeps the status of unchanged keys, swaps it in and posts the changes of
// subscriptions to the workers of the keys' accounts.
void sipua_cfg_reload_key_table();
// Starts the subscriptions that the calling worker's account's keys need.
void sipua_cfg_update_key_subscriptions(int account);
// The module count kept in the table; set: 0, or -1 without a table or for a negative count
// (counts above 6 are kept as 6). get: -1 without a table.
int sipua_cfg_set_ext_count(int count);
int sipua_cfg_get_ext_count();
// The number of expansion modules reported by the drivers, 0..6.
int sipua_cfg_read_ext_count();
// 1 when keys of the type subscribe the busy-lamp field: 16 and 48; 10 unless CallParkWithoutBLF;
// 14 when bSubscribeIntercom.
int sipua_cfg_key_type_needs_blf(unsigned type);
// 1 for the key types whose value names a target: 10, 14, 16, 48, 54 and 55.
int sipua_cfg_key_type_has_target(unsigned type);

// ---- Phone context ----------------------------------------------------------------------------

// An integer that a reload rewrites while the workers read it.
class sipua_cfg_int {
public:
    operator int() const { return value_.load(std::memory_order_relaxed); }
    sipua_cfg_int& operator=(int value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<int> value_{0};
};

constexpr int SIPUA_CFG_EMERGENCY_SIZE = 304;
constexpr int SIPUA_CFG_USER_AGENT_SIZE = 100;
constexpr int SIPUA_CFG_VERSION_SIZE = 20;

struct PhoneContext {
    sipua_cfg_int ngn;
    sipua_cfg_int phone_lock;
    sipua_cfg_int trust_certificates;
    sipua_cfg_int cn_validation;
    sipua_cfg_int ca_cert;
    sipua_cfg_int dev_cert;
    sipua_cfg_int log_level;
    sipua_cfg_int vlan_enable;
    sipua_cfg_int vlan_id;
    int firmware_variant;  // third firmware number when in 1..254, else 0
    sipua_cfg_int enlock;
    sipua_cfg_int vad;
    sipua_cfg_int use_23_as_pound;
    sipua_cfg_int rfc2543_hold;
    sipua_cfg_int callpark_without_blf;
    sipua_cfg_int transfer_no_check_state;
    sipua_cfg_int handle_inc_rfc2543_hold;
    sipua_cfg_int refer_by_auto_build;
    sipua_cfg_int disp_in_call_to_info;
    sipua_cfg_int outbound_in_dialog;
    sipua_cfg_int tls_port_random;
    sipua_cfg_int send_response_by_request;
    sipua_cfg_int subscribe_intercom;
    sipua_cfg_int hangup_after_transfer;
    sipua_cfg_int blf_list_use_file;
    sipua_cfg_int notify_reboot;
    sipua_cfg_int only_register_pbx;
    char emergency_numbers[SIPUA_CFG_EMERGENCY_SIZE];  // under `mutex`: sipua_phone_context_get_emergency
    // Written by the first load only.
    char user_agent[SIPUA_CFG_USER_AGENT_SIZE];
    char firmware_version[SIPUA_CFG_VERSION_SIZE];
    char hardware_version[SIPUA_CFG_VERSION_SIZE];
    char mac[SIPUA_CFG_VERSION_SIZE];           // "%02x:%02x:%02x:%02x:%02x:%02x"
    char mac_no_colon[SIPUA_CFG_VERSION_SIZE];  // "%02x%02x%02x%02x%02x%02x"
    int firmware_numbers[4];
    sipua_cfg_int direct_ip_allowed;
    sipua_cfg_int direct_ip_account;
    sipua_cfg_int startup_complete;
    sipua_cfg_int voice_encrypt_type;
    sipua_cfg_int utmost_neg;     // a byte
    sipua_cfg_int neg_priority;   // a byte
    sipua_cfg_int call_preview_optional;
    sipua_cfg_int blf_pickup_indication;
    sipua_cfg_int listen_adaptive;
    sipua_cfg_int sip_thread_priority;
    sipua_cfg_int min_rtp_port;   // 16 bits
    sipua_cfg_int max_rtp_port;   // 16 bits
    sipua_key_table_t* key_table;  // read, walked and swapped under the global lock
    core_mutex_t* mutex;
};

// The phone context, loading it first when there is none; null when it cannot be made.
PhoneContext* sipua_phone_context_get();
// First load, or a reload that re-reads the settings but keeps versions, MAC, User-Agent and
// key table.
void sipua_phone_context_load();
// Copies the emergency numbers under the phone-context mutex; 0, or -1 without a context or a
// bad argument.
int sipua_phone_context_get_emergency(char* out, std::size_t size);
// Frees the context and its key table so that the next use loads anew; tests only (the
// program keeps its context until it ends).
void sipua_phone_context_discard();

// ---- Calls into other modules, replaceable by tests --------------------------------------------

struct sipua_cfg_hooks_t {
    int (*get_hw_version_text)(char* out, std::size_t size);  // /proc/hwversion and the drivers
    int (*get_mac_text)(char* out, int with_colons);  // SIPUA_PORT_MAC_TEXT_SIZE bytes; 0, -1 without one
    void (*set_rtp_range)(int lowest, int highest);
    void (*global_lock)(const char* file, int line);
    void (*global_unlock)();
    // A driver request on a device (logical path): the ioctl's result, -1 when the device
    // cannot be opened.
    int (*device_ioctl)(const char* device, unsigned long request, void* arg);
    void (*sleep_ms)(int ms);
};
sipua_cfg_hooks_t* sipua_cfg_hooks();
void sipua_cfg_reset_hooks();

// ---- Setting getters (sipua_config_settings.cpp) ----------------------------------------------
// Per account from the calling thread's line context (the value after "without": no context),
// phone-wide from the phone context, loaded on first use (0 when it cannot be made). The getters
// the stack reads are declared in stack/ecore_ua_services.h.

// Tests only: force a TLS switch (-1 gives the decision back to the phone context).
void sipua_cfg_set_trust_certificates(int value);
void sipua_cfg_set_cn_validation(int value);
int sipua_cfg_get_outbound_in_dialog();  // bUseOutBoundInDialog; without a phone context: 0
// Tests only: force the in-dialog switch (-1 gives the decision back to the phone context).
void sipua_cfg_set_outbound_in_dialog(int value);
