#pragma once
// The per-account record of an account worker (LineContext) and the reader of the account file
// "sipAccount<N>.cfg" that fills it. Text fields hold a terminated text of at most their size
// less one.
#include <cstdint>

#include "stack/transport/stun.h"

struct _HPROFILE_;

// One enabled codec of the account, in offer order.
struct sipua_codec_entry_t {
    int enabled;
    char name[20];             // as offered in SDP
    char configured_name[20];  // the name as written in the file when it was shortened
    int priority;              // lowest first
    int payload_type;
    int flag;  // 1 for every entry read
    int rate;  // Hz
    int media_kind;  // 0 audio, 1 video
    char parameters[204];
    sipua_codec_entry_t* next;
};

// A registrar server or outbound proxy; an empty host ends a list of them.
struct sipua_server_entry_t {
    char host[256];
    int port;
    int transport;  // ecore_transport_setting_t: UDP, TCP, TLS or DNS NAPTR
    int expires;
    int address_kind;    // 1 IPv4 literal, 2 IPv6 literal, 0 a name
    int address_family;  // 2 or 10
    int failback_mode;
    int retry_count;
    int failback_timeout;
    int reregister;
    int unregister_on_reboot_mark;
};

constexpr int SIPUA_REGISTRAR_ENTRIES = 3;
constexpr int SIPUA_OUTBOUND_ENTRIES = 2;

struct sipua_nat_settings_t {
    int traversal;  // 0 none, 1 STUN
    char stun_server[100];
    uint16_t stun_port;
    int keepalive_type;         // EnableUDPUpdate
    int keepalive_interval_ms;  // UDPUpdateTime in ms
    int rport;
};

struct sipua_dtmf_settings_t {
    int inband_transfer;
    int payload;
    int tone_length;
    int inband_volume;
    int info_type;
    int info_type_oem;
};

struct sipua_timer_settings_t {
    int t1;  // ms
    int t2;
    int t4;
};

struct sipua_blf_settings_t {
    char list_uri[100];
    int period;
    int event;
    int oem_type;
};

struct sipua_sms_settings_t {
    int server_type;
    char server[256];
};

// The public IPv4 address and port of the SIP port (family 2), the local ones until STUN
// answers; host byte order.
struct sipua_sip_address_t {
    int family;
    uint16_t port;
    uint32_t ipv4;
};

constexpr int SIPUA_PROVISIONING_URL_SIZE = 512;

// A hoteling guest: user id and password, each a terminated text of its field.
constexpr int SIPUA_HOTELING_FIELD_SIZE = 100;
struct sipua_hoteling_credentials_t {
    char user[SIPUA_HOTELING_FIELD_SIZE];
    char password[SIPUA_HOTELING_FIELD_SIZE];
};

// A call kept for the call-information INFO after the stack has forgotten it.
constexpr int SIPUA_SAVED_CALLS = 10;
constexpr int SIPUA_SAVED_CALL_TEXT_SIZE = 128;
enum sipua_saved_call_state_t {
    SIPUA_SAVED_CALL_IN_USE = 0,
    SIPUA_SAVED_CALL_STALE = 1,  // the call is gone and was looked up once
};
struct sipua_saved_call_t {
    int32_t state;    // sipua_saved_call_state_t
    int32_t call_id;  // 0: free
    char call_id_text[SIPUA_SAVED_CALL_TEXT_SIZE];
    char remote_number[SIPUA_SAVED_CALL_TEXT_SIZE];
};

struct LineContext {
    // Identity and credentials.
    int line_id;
    int active;
    char display_name[100];
    char user_name[100];
    char auth_name[100];
    char password[100];
    char signal_encode_key[64];
    int signal_encode;

    // Current server and outbound proxies.
    char server_host[512];
    uint16_t server_port;
    uint16_t listen_port;  // SIPListenPort
    int server_expires;
    int server_type;
    int failback_pending;
    char outbound_copy_host[256];
    uint16_t outbound_copy_port;
    int unregister_on_reboot;
    uint16_t power_on_registration;
    uint16_t acd_status;
    int use_outbound;             // effective
    int use_outbound_configured;  // as read
    char outbound_host[512];
    uint16_t outbound_port;
    char backup_outbound_host[512];
    uint16_t backup_outbound_port;

    // Account switches.
    int early_media;
    int share_line;
    int bla_subscribe_period;
    int bla_state;      // bridged-line seize state (sipua_bla_seize_state_t)
    int bla_x_line_id;  // bridged-line appearance of the seize, 0 at start
    char bla_number[100];
    int register_line;
    int register_mac;
    int subscribe_mwi_expire;
    int subscribe_acd_expire;
    int subscribe_gcs;
    int subscribe_gcs_expire;
    int reg_expires_overlap;
    int sub_expires_overlap;
    int subscribe_cc_expire;
    int sip_trust_ctrl;
    int out_dialog_blf;
    int sub_fail_retry_interval;
    int reg_fail_retry_interval;
    int refer_to_brackets;
    int refer_to_use_contact;
    int deactive_retry_register;
    int forking;
    int full_sdp_answer;
    int force_200ok_with_sdp;
    int dialoginfo_callpickup;
    int user_equal_phone;
    int precondition;
    int rel_100;
    int subscribe_register;
    int subscribe_mwi;
    int rereg_auth;
    int call_id_no_ip;
    int subscribe_mwi_to_vm;
    int anonymous_call;
    int reject_anonymous_call;
    int direct_ip;
    int ptime;
    int cid_source;
    int cp_source;
    int cid_check;
    int mwi_check;
    int srv_ttl_timer;
    int cancel_timer;
    int cid_source_ppi;
    int cid_source_privacy;
    int callee_id_by_info;
    int session_timer;
    int session_expires;
    int session_refresher;
    int session_min_se;
    char conf_uri[512];
    int conf_type;
    char proxy_require[512];
    int music_on_hold_type;
    char music_server_uri[256];
    char voice_mail[32];
    int srtp_encryption;
    int srtp_algorithm;
    int transport;
    int dns_srv_type;
    int naptr_build;
    int dns_cache_type;
    int static_cache_pri;
    int rfc4475;
    int disable_alert_info_url;
    int picture_info;
    int zolv_reg;
    int multi_dialog_blf;
    int compact_header;
    int pcma_neg_vad;
    int call_id_type;
    int init_register_auth;
    int hoteling;
    int refer_event_header;
    int redundancy_with_reg_fail;
    int redundancy_type;
    int server_index;
    int fallback_timeout;
    sipua_server_entry_t registrars[SIPUA_REGISTRAR_ENTRIES];
    sipua_server_entry_t outbounds[SIPUA_OUTBOUND_ENTRIES];
    int domain_server;
    char domain_name[512];
    int allow_caller_refresh_remote_id;
    int broadworks_callpark;
    int unreg_send_notify_deactive;
    int blf_notify_parse_type;
    int local_codec_priority;
    int internal_message_sync;
    int srtp_offer;
    int mwi_parse_terminated;

    // Section blocks.
    sipua_nat_settings_t nat;
    sipua_codec_entry_t codecs;  // head; its next starts the list
    sipua_dtmf_settings_t dtmf;
    sipua_timer_settings_t timers;
    int sdp_bandwidth[3];
    sipua_blf_settings_t blf;
    sipua_sms_settings_t sms;

    // Runtime state.
    int line_state;  // LINE_STATE, -1 at creation
    int address_family;
    uint16_t listen_port_in_use;
    int public_family;  // public media / SIP address learned by STUN
    uint16_t public_port;
    char public_address[64];
    int server_granted_expires;  // -1 none
    char associated_identity[100];
    int reg_timeout_count;        // consecutive REGISTER time-outs tolerated while registered
    int server_switched;          // 1 after a rotation to another server, until the retry timer
    int feature_key_sub_result;   // answered to line-state queries while registered
    int sca_private_hold;         // 1 while a private hold of the shared line is being sent
    stun_address_t stun_server_address;
    stun_address_t stun_answer;  // last successful binding of the SIP port; family 0 = none
    sipua_sip_address_t mapped_sip_address;
    char provisioning_url[SIPUA_PROVISIONING_URL_SIZE];  // from a plug-and-play NOTIFY
    char pnp_call_id[128];   // of the last plug-and-play SUBSCRIBE, which its NOTIFY must match
    char pnp_from_tag[64];
    int cc_monitoring;  // call completion watches cc_monitored_user
    char cc_monitored_user[100];
    // The hoteling guest last logged on, kept to answer the server's challenge; wiped when
    // replaced and when the record is freed.
    sipua_hoteling_credentials_t hoteling_credentials;
    sipua_saved_call_t saved_calls[SIPUA_SAVED_CALLS];  // oldest first
};

// Reads "<account dir>sipAccount<index>.cfg" into the record. The sum of the section readers'
// results (0 when all succeeded), 0 also when the file cannot be opened (nothing read); -1 with
// "[%03d] lac param err" for a negative index or a NULL record.
int sipua_cfg_load_account(int index, LineContext* line);

// Section readers: with a path they open and close the file themselves, with a handle they read
// from it. 0; -1 when the file cannot be opened, or (with a log line) when both are missing or
// the destination is NULL.
int sipua_cfg_read_codec_entry(_HPROFILE_* file, const char* path, int number, sipua_codec_entry_t* entry);
int sipua_cfg_read_codec_list(_HPROFILE_* file, const char* path, sipua_codec_entry_t* head);
int sipua_cfg_read_account(_HPROFILE_* file, const char* path, LineContext* line);
int sipua_cfg_read_servers(_HPROFILE_* file, const char* path, LineContext* line);
int sipua_cfg_read_blf(_HPROFILE_* file, const char* path, sipua_blf_settings_t* blf);
int sipua_cfg_read_dtmf(_HPROFILE_* file, const char* path, sipua_dtmf_settings_t* dtmf);
int sipua_cfg_read_nat(_HPROFILE_* file, const char* path, sipua_nat_settings_t* nat);
int sipua_cfg_read_timers(_HPROFILE_* file, const char* path, sipua_timer_settings_t* timers);
int sipua_cfg_read_sms(_HPROFILE_* file, const char* path, sipua_sms_settings_t* sms);

// Frees every entry behind the head (the head stays); 0, -1 and "[%03d] cf param err" for NULL.
int sipua_cfg_codec_list_free(sipua_codec_entry_t* head);

// The directory of the account files, "/config/user/voip/" (a logical path).
const char* sipua_cfg_account_file_dir();
