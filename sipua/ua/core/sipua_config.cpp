// Phone-wide settings: the settings table, the phone context and the programmable-key table.
#include "ua/core/sipua_config.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "orv_msg.h"
#include "orv_profile.h"
#include "rootfs.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/engine/core_port.h"
#include "ua/core/sipua_msg_ids.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_blf_api.h"
#include "ua/sub/sipua_gcs_api.h"
#include "ua/sub/sipua_notify_api.h"
#include "ua/sub/sipua_sub_api.h"

// Reads the phone's settings from its configuration files, keeps them in one shared context, and
// keeps the programmable-key table in step with the key files. A setting is looked up by id in a
// constant table giving its file, section, key and default; sipua_phone_context_load fills the
// context that way and rereads the settings on later calls. The context creates an empty key
// table, which sipua_cfg_load_key_table then fills. A key reload builds a second table, compares
// and swaps the two under the global lock, and posts the differences to the account workers.
// Device access, locking and sleeping go through g_hooks.
static_assert(sizeof(sipua_key_status_table) == SIPUA_KEY_STATUS_TABLE_SIZE, "status table record");

namespace {

// The fallback is kept as text so that one row serves both kinds of reader: string getters pass it
// on, integer getters convert it with atoi, where an empty text gives 0.
struct cfg_row {
    int id;
    const char* key;
    const char* section;
    const char* file;
    const char* fallback;
};

constexpr const char* kPhoneVersion = "/phone/version";
constexpr const char* kVersionIni = "/config/version.ini";
constexpr const char* kSystemIni = "/config/system/system.ini";
constexpr const char* kUserIni = "/config/user/user.ini";
constexpr const char* kKeyIni = "/config/user/ziRazod.ini";
constexpr const char* kAccountDir = "/config/user/voip/";

// Driver requests of the module count: the display's, and the expansion driver's "hops online"
// with its 36-byte record (hop, command, flags, screen, row, column, length, value at 16, ...).
constexpr unsigned long kLcdModuleCount = 40;
constexpr unsigned long kExpHopsOnline = 0x40045A31;
constexpr int kExpRecordSize = 36;
constexpr int kExpRecordValue = 16;

// The phone-wide settings, in table order.
constexpr cfg_row phone_cfg_talbe[] = {
    {6, "FIRMWARE_VERSION", "version", kPhoneVersion, ""},
    {7, "strRomVersion", "Version", kVersionIni, ""},
    {8, "strHardware", "Version", kVersionIni, ""},
    {18, "nLogLevel", "sipServerOptions", kSystemIni, "-1"},
    {11, "Lock", "PhoneSetting", kUserIni, "0"},
    // A phone never configured checks its TLS servers' certificates and names; a stored 0 turns
    // either check off.
    {12, "TrustCertificates", "https", kSystemIni, "1"},
    {13, "CNValidation", "https", kSystemIni, "1"},
    {14, "CaCert", "https", kSystemIni, "1"},
    {15, "DevCert", "https", kSystemIni, "1"},
    {19, "EnLock", "PhoneSetting", kUserIni, "0"},
    {28, "SendResponseByRequest", "sipServerOptions", kSystemIni, "1"},
    {21, "bUse23AsPound", "sipServerOptions", kSystemIni, "1"},
    {22, "bRFC2543Hold", "sipServerOptions", kSystemIni, "0"},
    {23, "HandleIncRFC2543Hold", "sipServerOptions", kSystemIni, "1"},
    {26, "bUseOutBoundInDialog", "sipServerOptions", kSystemIni, "1"},
    {39, "CallParkWithoutBLF", "sipServerOptions", kSystemIni, "0"},
    {40, "TransferNoCheckState", "sipServerOptions", kSystemIni, "0"},
    {27, "TlsPortRandom", "sipServerOptions", kSystemIni, "1"},
    {33, "bOnlyRegisterTormelPBX", "sipServerOptions", kSystemIni, "0"},
    {32, "iNotifyReboot", "sipServerOptions", kSystemIni, "0"},
    {31, "bBLFListUseFile", "sipServerOptions", kSystemIni, "0"},
    {29, "bSubscribeIntercom", "sipServerOptions", kSystemIni, "0"},
    {30, "bHangUpAfterSuccessTrans", "Transfer", kUserIni, "1"},
    {24, "ReferByHeaderAutoBuild", "sipServerOptions", kSystemIni, "0"},
    {25, "DispInCallToInfo", "sipServerOptions", kSystemIni, "0"},
    {41, "VoiceEncryptType", "sipServerOptions", kSystemIni, "0"},
    {42, "UtmostNeg", "sipServerOptions", kSystemIni, "1"},
    {43, "NegPriority", "sipServerOptions", kSystemIni, "0"},
    {44, "CallPreviewOptional", "sipServerOptions", kSystemIni, "1"},
    {16, "bEnable", "vlan", kSystemIni, "0"},
    {17, "nID", "vlan", kSystemIni, "0"},
    {37, "MinRTPPort", "RTPPORT", kSystemIni, "11780"},
    {38, "MaxRTPPort", "RTPPORT", kSystemIni, "11800"},
    {35, "bEnableDirectIP", "Features", kUserIni, "1"},
    {20, "VAD", "Profile", kSystemIni, "0"},
    {34, "strNumberList", "Emergency", kUserIni, ""},
    {1, "ngn", "NGN", kKeyIni, "0"},
    {2, "iSOLDelayToRun", "REGSURGE", kSystemIni, "0"},
    {3, "RegSurgePrevention", "REGSURGE", kSystemIni, "0"},
    {4, "CheckAutopResultBeforRegister", "REGSURGE", kSystemIni, "0"},
    {5, "UIThreadSyncTime", "REGSURGE", kSystemIni, "60"},
    {9, "UserAgent", "general", "/config/user/voip/sipAccount0.cfg", ""},
    {10, "tagMACtoUA", "sipServerOptions", kSystemIni, "0"},
    {45, "bBroadsoftFeatureKeySync", "Features", kUserIni, "0"},
    {46, "ProductName", "PhoneSetting", kUserIni, ""},
    {36, "enable", "account", "/config/user/voip/sipAccount6.cfg", "0"},
    {47, "ListenAdaptive", "sipServerOptions", kSystemIni, "0"},
    {48, "Indication_BLFPickup", "Pickup", kUserIni, "0"},
    {49, "SIPThreadPriority", "sipServerOptions", kSystemIni, "0"},
};
static_assert(sizeof phone_cfg_talbe / sizeof phone_cfg_talbe[0] == 49, "49 phone-wide settings");

// Ids are compared one by one, so the rows need no particular order and an id is not an array
// index. The first match wins, so ids must stay unique.
const cfg_row* find_row(int id) {
    for (const cfg_row& row : phone_cfg_talbe)
        if (row.id == id) return &row;
    return nullptr;
}

// An open handle is used just for rows of the very same file path. Other rows make the getters
// read by path instead, so a caller may pass one handle for settings of several files.
bool handle_serves(const sipua_cfg_file_t* handle, const cfg_row& row) {
    return handle != nullptr && handle->profile != nullptr && std::strcmp(handle->path, row.file) == 0;
}

// ---- The program's own hooks ---------------------------------------------------------------

// The port layer's hardware version text, cut to the context's field.
int port_hw_version_text(char* out, std::size_t size) {
    if (out == nullptr || size == 0) return CORE_UNDEFINED_ERROR;
    // The port call is given no size, so it writes into this local buffer, and snprintf then cuts
    // the text to the caller's room and terminates it.
    char text[32] = {};
    sipua_port_get_hw_version_text(text);
    std::snprintf(out, size, "%s", text);
    return 0;
}

// Recursive, so a thread already inside a global_section can enter another one without blocking
// itself. Each lock still needs its own unlock.
std::recursive_mutex g_global_lock;
void global_lock(const char*, int) { g_global_lock.lock(); }
void global_unlock() { g_global_lock.unlock(); }

// The device is opened for a single request and closed again. A failed open gives -1, which
// callers see just like a failed request.
int default_device_ioctl(const char* device, unsigned long request, void* arg) {
    const int fd = rootfs_open(device, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int result = ioctl(fd, request, arg);
    close(fd);
    return result;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The members are filled by position, so this order must follow the declaration of
// sipua_cfg_hooks_t.
constexpr sipua_cfg_hooks_t kProgramHooks = {
    port_hw_version_text, sipua_port_get_mac_text, sipua_util_set_rtp_range, global_lock,
    global_unlock,        default_device_ioctl,    sleep_ms,
};
// The working copy that calls go through; sipua_cfg_reset_hooks puts the constant set back.
sipua_cfg_hooks_t g_hooks = kProgramHooks;

// Null until the first load and again after a discard, so readers test it before use.
std::atomic<PhoneContext*> g_context{nullptr};
std::atomic<int> g_use_23_as_pound_override{-1};  // tests only; -1: the context's value

// Holds the global lock for a scope, so early returns release it too. Copying is forbidden because
// the second destructor would unlock once too often.
struct global_section {
    global_section(const char* file, int line) { sipua_util_global_lock(file, line); }
    ~global_section() { sipua_util_global_unlock(); }
    global_section(const global_section&) = delete;
    global_section& operator=(const global_section&) = delete;
};

// ---- Phone context -----------------------------------------------------------------------------

void read_versions(PhoneContext* ctx) {
    // The version file is asked first; the ROM version replaces it when that gives an empty text.
    sipua_cfg_get_string(SIPUA_CFG_FIRMWARE_VERSION, ctx->firmware_version, sizeof ctx->firmware_version);
    if (ctx->firmware_version[0] == '\0')
        sipua_cfg_get_string(SIPUA_CFG_ROM_VERSION, ctx->firmware_version, sizeof ctx->firmware_version);
    if (ctx->firmware_version[0] != '\0') {
        int* n = ctx->firmware_numbers;
        std::sscanf(ctx->firmware_version, "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]);
        if (n[2] >= 1 && n[2] <= 254) ctx->firmware_variant = n[2];
    }
    // Three sources are tried in turn, each when the one before left the text empty: the port
    // layer, the settings table, then a separate version file.
    g_hooks.get_hw_version_text(ctx->hardware_version, sizeof ctx->hardware_version);
    if (ctx->hardware_version[0] == '\0')
        sipua_cfg_get_string(SIPUA_CFG_HARDWARE, ctx->hardware_version, sizeof ctx->hardware_version);
    if (ctx->hardware_version[0] == '\0')
        orvGetProfileString("/trelvik/version", "VERSION", "HARDWARE_VERSION", ctx->hardware_version,
                            sizeof ctx->hardware_version, "");
    static_assert(sizeof ctx->mac >= SIPUA_PORT_MAC_TEXT_SIZE, "room for the MAC text");
    // A failed read leaves an empty text, so the user agent is composed with nothing in place of
    // the address.
    if (g_hooks.get_mac_text(ctx->mac, 1) != 0) ctx->mac[0] = '\0';
    if (g_hooks.get_mac_text(ctx->mac_no_colon, 0) != 0) ctx->mac_no_colon[0] = '\0';
}

void compose_user_agent(PhoneContext* ctx) {
    char* ua = ctx->user_agent;
    const std::size_t size = sizeof ctx->user_agent;
    sipua_cfg_get_string(SIPUA_CFG_USER_AGENT, ua, size);
    sipua_misc_replace_all(ua, size, "$FW_VER", ctx->firmware_version);
    sipua_misc_replace_all(ua, size, "$HW_VER", ctx->hardware_version);
    // Before "$MAC", which would otherwise match its first four characters.
    sipua_misc_replace_all(ua, size, "$MAC_NO_COLON", ctx->mac_no_colon);
    // At 1 the address is appended after a space and a "$MAC" in the template stays as written.
    // With another value "$MAC" is replaced where it stands.
    if (sipua_cfg_get_int(SIPUA_CFG_MAC_TO_UA) == 1) {
        const std::size_t length = std::strlen(ua);
        std::snprintf(ua + length, size - length, " %s", ctx->mac);
    } else {
        sipua_misc_replace_all(ua, size, "$MAC", ctx->mac);
    }
    // Reached with an empty template when no address was appended, since the append adds at least
    // a space. The time and date are those of compiling this file.
    if (ua[0] == '\0') std::snprintf(ua, size, "Trelvik SipStack Build %s %s", __TIME__, __DATE__);
}

// Rows read through one handle on the file of `file_id`. When that file cannot be read a reload
// leaves the fields as they were, and the first load gives them the rows' defaults.
template <class Read>
void through_file_of(int file_id, bool first_load, Read read) {
    // The handle must start zeroed because sipua_cfg_file_open first closes whatever profile it
    // finds in it.
    sipua_cfg_file_t handle{};
    sipua_cfg_get_file(file_id, handle.path, sizeof handle.path);
    // After a failed open the profile is null, so on a first load handle_serves refuses it and
    // each getter reads by path with the row's default.
    if (sipua_cfg_file_open(&handle) == 0 || first_load) read(&handle);
    sipua_cfg_file_close(&handle);
}

// Settings are grouped so that the system file is opened once per group instead of once per row.
// It runs on the first load and on every reload, and it needs the firmware numbers and the
// context's mutex to be ready.
void read_settings(PhoneContext* ctx, bool first_load) {
    through_file_of(SIPUA_CFG_LOG_LEVEL, first_load, [ctx](const sipua_cfg_file_t* file) {
        ctx->log_level = sipua_cfg_file_get_int(SIPUA_CFG_LOG_LEVEL, file);
        // This row and the enlock row belong to the user file, so they are read by path despite
        // the handle. They still depend on the group: a reload that cannot open the system file
        // skips them too.
        ctx->phone_lock = sipua_cfg_file_get_int(SIPUA_CFG_LOCK, file);
        ctx->trust_certificates = sipua_cfg_file_get_int(SIPUA_CFG_TRUST_CERTIFICATES, file);
        ctx->cn_validation = sipua_cfg_file_get_int(SIPUA_CFG_CN_VALIDATION, file);
        ctx->ca_cert = sipua_cfg_file_get_int(SIPUA_CFG_CA_CERT, file);
        ctx->dev_cert = sipua_cfg_file_get_int(SIPUA_CFG_DEV_CERT, file);
        ctx->enlock = sipua_cfg_file_get_int(SIPUA_CFG_ENLOCK, file);
    });
    through_file_of(SIPUA_CFG_SEND_RESPONSE_BY_REQUEST, first_load, [ctx](const sipua_cfg_file_t* file) {
        // Pairs each id with the context field it fills, so one loop reads them all. Fields of
        // another type than sipua_cfg_int cannot be listed here and are assigned one by one below.
        const struct {
            int id;
            sipua_cfg_int PhoneContext::*field;
        } switches[] = {
            {SIPUA_CFG_SEND_RESPONSE_BY_REQUEST, &PhoneContext::send_response_by_request},
            {SIPUA_CFG_USE_23_AS_POUND, &PhoneContext::use_23_as_pound},
            {SIPUA_CFG_RFC2543_HOLD, &PhoneContext::rfc2543_hold},
            {SIPUA_CFG_HANDLE_INC_RFC2543_HOLD, &PhoneContext::handle_inc_rfc2543_hold},
            {SIPUA_CFG_OUTBOUND_IN_DIALOG, &PhoneContext::outbound_in_dialog},
            {SIPUA_CFG_CALLPARK_WITHOUT_BLF, &PhoneContext::callpark_without_blf},
            {SIPUA_CFG_TRANSFER_NO_CHECK_STATE, &PhoneContext::transfer_no_check_state},
            {SIPUA_CFG_TLS_PORT_RANDOM, &PhoneContext::tls_port_random},
            {SIPUA_CFG_ONLY_REGISTER_PBX, &PhoneContext::only_register_pbx},
            {SIPUA_CFG_NOTIFY_REBOOT, &PhoneContext::notify_reboot},
            {SIPUA_CFG_BLF_LIST_USE_FILE, &PhoneContext::blf_list_use_file},
            {SIPUA_CFG_SUBSCRIBE_INTERCOM, &PhoneContext::subscribe_intercom},
            {SIPUA_CFG_HANGUP_AFTER_TRANSFER, &PhoneContext::hangup_after_transfer},
            {SIPUA_CFG_REFER_BY_AUTO_BUILD, &PhoneContext::refer_by_auto_build},
            {SIPUA_CFG_DISP_IN_CALL_TO_INFO, &PhoneContext::disp_in_call_to_info},
            {SIPUA_CFG_VOICE_ENCRYPT_TYPE, &PhoneContext::voice_encrypt_type},
        };
        for (const auto& entry : switches) ctx->*entry.field = sipua_cfg_file_get_int(entry.id, file);
        // This field and the next are one byte wide, so a stored -1 is kept as 255.
        ctx->utmost_neg = static_cast<unsigned char>(sipua_cfg_file_get_int(SIPUA_CFG_UTMOST_NEG, file));
        ctx->neg_priority = static_cast<unsigned char>(sipua_cfg_file_get_int(SIPUA_CFG_NEG_PRIORITY, file));
        ctx->call_preview_optional = sipua_cfg_file_get_int(SIPUA_CFG_CALL_PREVIEW_OPTIONAL, file);
        ctx->listen_adaptive = sipua_cfg_file_get_int(SIPUA_CFG_LISTEN_ADAPTIVE, file);
        ctx->sip_thread_priority = sipua_cfg_file_get_int(SIPUA_CFG_SIP_THREAD_PRIORITY, file);
    });
    through_file_of(SIPUA_CFG_VLAN_ENABLE, first_load, [ctx](const sipua_cfg_file_t* file) {
        ctx->vlan_enable = sipua_cfg_file_get_int(SIPUA_CFG_VLAN_ENABLE, file);
        // The id is read while the VLAN is enabled; a reload with the VLAN off keeps the id from
        // before.
        if (ctx->vlan_enable == 1) ctx->vlan_id = sipua_cfg_file_get_int(SIPUA_CFG_VLAN_ID, file);
    });
    // An unset pair gives the range 11780 to 11800, which is handed to the RTP side further down.
    ctx->min_rtp_port = static_cast<uint16_t>(sipua_cfg_get_int(SIPUA_CFG_MIN_RTP_PORT));
    ctx->max_rtp_port = static_cast<uint16_t>(sipua_cfg_get_int(SIPUA_CFG_MAX_RTP_PORT));
    ctx->direct_ip_allowed = sipua_cfg_get_int(SIPUA_CFG_ENABLE_DIRECT_IP);
    // From a second firmware number of 70 on, the general direct-IP switch also decides for the
    // account. At 69 or below the account's own file is asked.
    ctx->direct_ip_account = ctx->firmware_numbers[1] > 69 ? static_cast<int>(ctx->direct_ip_allowed)
                                                            : sipua_cfg_get_int(SIPUA_CFG_DIRECT_IP_ACCOUNT);
    ctx->vad = sipua_cfg_get_int(SIPUA_CFG_VAD);
    // The file is read into a local buffer first, so the mutex is held for the copy alone. The
    // mutex keeps sipua_phone_context_get_emergency from returning half of the old list and half
    // of the new one.
    char emergency[SIPUA_CFG_EMERGENCY_SIZE];
    sipua_cfg_get_string(SIPUA_CFG_EMERGENCY_NUMBERS, emergency, sizeof emergency);
    core_mutex_lock(ctx->mutex);
    std::memcpy(ctx->emergency_numbers, emergency, sizeof emergency);
    core_mutex_unlock(ctx->mutex);
    ctx->ngn = sipua_cfg_get_int(SIPUA_CFG_NGN);
    ctx->blf_pickup_indication = sipua_cfg_get_int(SIPUA_CFG_BLF_PICKUP_INDICATION);
    // Runs on reloads as well, so a changed port range is passed on without a restart of the
    // program.
    g_hooks.set_rtp_range(ctx->min_rtp_port, ctx->max_rtp_port);
    slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] ** Load OK **\n");
}

// ---- Key table ---------------------------------------------------------------------------------

int clamp_modules(int count) { return count < 0 ? 0 : count > SIPUA_KEY_MAX_MODULES ? SIPUA_KEY_MAX_MODULES : count; }

// An empty text becomes null, so a non-null value is known to hold at least one character. The
// copy belongs to the entry and is released by sipua_cfg_key_table_free.
char* copy_text(const char* text) { return text[0] != '\0' ? strdup(text) : nullptr; }

bool has_value(const sipua_key_entry_t& entry) { return entry.value != nullptr; }

// Line, type and value decide, with letter case ignored in the value: "1001@Host" equals
// "1001@host". A key without a value equals nothing, not even itself.
bool same_key(const sipua_key_entry_t& a, const sipua_key_entry_t& b) {
    return a.line == b.line && a.type == b.type && has_value(a) && has_value(b) && strcasecmp(a.value, b.value) == 0;
}

// Reads one key's section; a type that subscribes reads its value too.
void read_key(_HPROFILE_* file, const char* section, sipua_key_entry_t* entry) {
    // A missing Line means an unused key: the entry keeps type 0 and no value, and later steps
    // pass it by.
    entry->line = profileGetInt(file, section, "Line", -1);
    if (entry->line == -1) return;
    // A missing type turns into the largest unsigned number, which matches no case in the type
    // switches of this code.
    entry->type = static_cast<unsigned>(profileGetInt(file, section, "DKtype", -1));
    char value[256] = {};
    // Keys of other types keep a null value, which leaves them out of the table comparison and of
    // the subscription messages. The answer for types 10 and 14 depends on the context, so the
    // settings should be loaded before the keys.
    if (entry->type == 21 || sipua_cfg_key_type_needs_blf(entry->type) || sipua_gcs_key_type_needs_sub(entry->type))
        profileGetString(file, section, "Value", value, sizeof value, "");
    if (sipua_gcs_key_type_needs_sub(entry->type))
        entry->flag = static_cast<unsigned>(profileGetInt(file, section, "flag", -1));
    entry->value = copy_text(value);
}

// The table is sized once, from the clamped module count, and comes back with unused entries. On
// failure *out is null and nothing stays allocated.
int create_table(int modules, sipua_key_table_t** out) {
    *out = nullptr;
    auto* table = static_cast<sipua_key_table_t*>(std::calloc(1, sizeof(sipua_key_table_t)));
    if (table == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "kci malloc err\n");
        return CORE_NO_MEMORY;
    }
    table->ext_count = static_cast<unsigned char>(clamp_modules(modules));
    table->count = static_cast<unsigned>(SIPUA_KEY_MEMORY_KEYS + SIPUA_KEY_MODULE_KEYS * table->ext_count);
    std::memset(table->status.status, SIPUA_KEY_STATUS_FRESH, sizeof table->status.status);
    table->entries = static_cast<sipua_key_entry_t*>(std::calloc(table->count, sizeof(sipua_key_entry_t)));
    if (table->entries == nullptr) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "get key memory error\n");
        std::free(table);
        return CORE_NO_MEMORY;
    }
    // calloc leaves line at 0, which is a valid account index, so unused entries are marked with
    // -1.
    for (unsigned p = 0; p < table->count; ++p) table->entries[p].line = -1;
    *out = table;
    return 0;
}

// Borrows the entry from its table, so an item is valid no longer than that table. The position is
// the key's index in the table and in the status bytes.
struct key_item {
    unsigned position;
    const sipua_key_entry_t* entry;
};
using key_list = std::vector<key_item>;

bool list_holds(const key_list& list, const sipua_key_entry_t& entry) {
    for (const key_item& item : list)
        if (same_key(*item.entry, entry)) return true;
    return false;
}

// Of equal keys the first position is kept, so each distinct key is posted once however many
// buttons carry it.
void list_add(key_list& list, unsigned position, const sipua_key_entry_t& entry) {
    if (!list_holds(list, entry)) list.push_back({position, &entry});
}

// Filters into a second list and swaps, which keeps the order of the remaining items.
void list_drop_held_by(key_list& list, const key_list& other) {
    key_list kept;
    for (const key_item& item : list)
        if (!list_holds(other, *item.entry)) kept.push_back(item);
    list.swap(kept);
}

// The unchanged and removed items point into the old table and the added ones into the new table,
// so both tables must live until the lists have been worked through.
struct key_changes {
    key_list unchanged, added, removed;
};

// Compares position by position; the new table takes the status bytes of unchanged keys.
key_changes compare_tables(const sipua_key_table_t& old_table, sipua_key_table_t& new_table) {
    key_changes changes;
    unsigned char* status = new_table.status.status;
    // The tables differ in length when the number of expansion modules changed; positions beyond
    // the shorter one are handled by the two later loops.
    const unsigned common = old_table.count < new_table.count ? old_table.count : new_table.count;
    for (unsigned p = 0; p < common; ++p) {
        const sipua_key_entry_t& before = old_table.entries[p];
        const sipua_key_entry_t& now = new_table.entries[p];
        status[p] = SIPUA_KEY_STATUS_FRESH;
        // An unchanged key keeps its status byte, so a reload does not reset what is known about
        // it.
        if (has_value(before) && has_value(now) && same_key(before, now)) {
            list_add(changes.unchanged, p, before);
            status[p] = old_table.status.status[p];
            continue;
        }
        // A changed button goes into both lists: when 1001 becomes 1002 at position 4, 1002 is
        // added and 1001 removed.
        if (has_value(now)) list_add(changes.added, p, now);
        if (has_value(before)) list_add(changes.removed, p, before);
    }
    // Keys on a newly present module have no counterpart in the old table, so those with a value
    // count as added and start at status 0 instead of the fresh mark.
    for (unsigned p = common; p < new_table.count; ++p)
        if (has_value(new_table.entries[p])) {
            list_add(changes.added, p, new_table.entries[p]);
            status[p] = 0;
        }
    // Keys of a module that is gone have no place in the new table, so those with a value are
    // removed.
    for (unsigned p = common; p < old_table.count; ++p)
        if (has_value(old_table.entries[p])) {
            list_add(changes.removed, p, old_table.entries[p]);
            status[p] = SIPUA_KEY_STATUS_FRESH;
        }
    // A key that only moved is neither unsubscribed nor subscribed again, and keeps its status.
    list_drop_held_by(changes.added, changes.unchanged);
    list_drop_held_by(changes.removed, changes.unchanged);
    // A key at old position 3 and new position 5 is in both lists. It is dropped from the removed
    // ones, so no unsubscribe is posted for it, while its added entry still posts a subscribe.
    list_drop_held_by(changes.removed, changes.added);
    // A second button equal to an unchanged key takes over that key's status. If position 2 is
    // unchanged and position 9 now holds the same key, byte 9 is copied from byte 2.
    for (unsigned p = 0; p < new_table.count; ++p)
        for (const key_item& item : changes.unchanged)
            if (item.position != p && same_key(new_table.entries[p], *item.entry)) status[p] = status[item.position];
    return changes;
}

constexpr int kAccounts = 17;  // account indexes 0..16

// Workers are found by thread name, for example "app_sipClient3" for account 3. Callers take 0 to
// mean that the account has no worker and skip it.
HTHREAD worker_queue(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", "app_sipClient", index);
    return msgGetThreadByName(name);
}

// Marks accounts that have a key of `type` in either table.
void mark_accounts(const sipua_key_table_t& a, const sipua_key_table_t& b, unsigned type, bool (&marks)[kAccounts]) {
    // Both tables are searched so that an account whose last key of this type was just deleted is
    // still told to refresh.
    for (const sipua_key_table_t* table : {&a, &b})
        for (unsigned p = 0; p < table->count; ++p) {
            const sipua_key_entry_t& entry = table->entries[p];
            if (entry.type == type && entry.line >= 0 && entry.line < kAccounts) marks[entry.line] = true;
        }
}

// Posts the subscription change of one key to its account's worker; true when posted.
bool post_key_change(const sipua_key_entry_t& entry, bool subscribe) {
    const HTHREAD queue = entry.line >= 0 ? worker_queue(entry.line) : 0;
    if (queue == 0) return false;
    // The terminating null is counted, so "1001" is posted with size 5.
    const int size = static_cast<int>(std::strlen(entry.value)) + 1;
    // These types share one message with a 1 or 0 argument for subscribe and unsubscribe, and need
    // flag 1; BLF types use two separate messages.
    if (sipua_gcs_key_type_needs_sub(entry.type)) {
        if (entry.flag != 1) return false;
        return msgPostMsgToThreadEx(queue, SIP_MSG_GCS_SUBSCRIBE, subscribe ? 1 : 0, 0, size, entry.value) == 1;
    }
    if (!sipua_cfg_key_type_needs_blf(entry.type)) return false;
    return msgPostMsgToThreadEx(queue, subscribe ? SIP_MSG_BLF_SUBSCRIBE : SIP_MSG_BLF_UNSUBSCRIBE, 0, 0, size,
                                entry.value) == 1;
}

constexpr int kSubscribeBurst = 19;
constexpr int kSubscribePauseMs = 10000;

}  // namespace

// ---- Settings table ----------------------------------------------------------------------------

int sipua_cfg_get_int(int id) {
    // An unknown id is logged and answered with -1, which a caller cannot tell from a stored -1.
    const cfg_row* row = find_row(id);
    if (row == nullptr) {
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "can not find item_name from phone_cfg_talbe,set value = [-1]\n");
        return -1;
    }
    return orvGetProfileInt(row->file, row->section, row->key, std::atoi(row->fallback));
}

int sipua_cfg_get_string(int id, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return CORE_UNDEFINED_ERROR;
    const cfg_row* row = find_row(id);
    if (row == nullptr) {
        // The buffer is emptied so that a caller ignoring the result finds no stale text in it.
        out[0] = '\0';
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "can not find item_name from phone_cfg_talbe,set value = \n");
        return CORE_UNDEFINED_ERROR;
    }
    orvGetProfileString(row->file, row->section, row->key, out, size, row->fallback);
    return 0;
}

int sipua_cfg_get_file(int id, char* out, std::size_t size) {
    const cfg_row* row = find_row(id);
    // On failure the buffer is left untouched. through_file_of relies on its zeroed handle here:
    // the path stays empty and the open then fails.
    if (row == nullptr || out == nullptr || size == 0) return CORE_UNDEFINED_ERROR;
    std::snprintf(out, size, "%s", row->file);
    return 0;
}

int sipua_cfg_file_open(sipua_cfg_file_t* handle) {
    if (handle == nullptr) return CORE_UNDEFINED_ERROR;
    // Closing first lets one handle be opened again without losing the earlier profile. The handle
    // must therefore be zeroed or hold a live profile on entry.
    profileClose(handle->profile);
    handle->profile = nullptr;
    if (handle->path[0] == '\0') return CORE_UNDEFINED_ERROR;
    handle->profile = profileOpen(handle->path);
    return handle->profile != nullptr ? 0 : CORE_UNDEFINED_ERROR;
}

void sipua_cfg_file_close(sipua_cfg_file_t* handle) {
    if (handle == nullptr) return;
    // The path is cleared along with the profile, so it has to be filled in again before the
    // handle can be reopened.
    profileClose(handle->profile);
    *handle = sipua_cfg_file_t{};
}

int sipua_cfg_file_get_int(int id, const sipua_cfg_file_t* handle) {
    const cfg_row* row = find_row(id);
    if (row == nullptr) {
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "can not find item_name,set value = [-1]\n");
        return -1;
    }
    const int fallback = std::atoi(row->fallback);
    // The open profile is used when it is the row's file; otherwise the row is read by path, with
    // the same default either way.
    if (handle_serves(handle, *row)) return profileGetInt(handle->profile, row->section, row->key, fallback);
    return orvGetProfileInt(row->file, row->section, row->key, fallback);
}

int sipua_cfg_file_get_string(int id, const sipua_cfg_file_t* handle, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return CORE_UNDEFINED_ERROR;
    const cfg_row* row = find_row(id);
    if (row == nullptr) {
        out[0] = '\0';
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "can not find item_name,set value = \n");
        return CORE_UNDEFINED_ERROR;
    }
    if (handle_serves(handle, *row))
        profileGetString(handle->profile, row->section, row->key, out, size, row->fallback);
    else
        orvGetProfileString(row->file, row->section, row->key, out, size, row->fallback);
    return 0;
}

const char* sipua_cfg_account_dir() { return kAccountDir; }

// Any negative value removes the override, and sipua_cfg_use_23_as_pound goes back to the context.
void sipua_cfg_set_use_23_as_pound(int value) { g_use_23_as_pound_override.store(value < 0 ? -1 : value); }

int sipua_cfg_use_23_as_pound() {
    const int overridden = g_use_23_as_pound_override.load(std::memory_order_relaxed);
    // The override wins, then the loaded context; without a context the answer is 1, the same as
    // the settings table's default.
    if (overridden >= 0) return overridden;
    const PhoneContext* ctx = g_context.load(std::memory_order_acquire);
    return ctx != nullptr ? static_cast<int>(ctx->use_23_as_pound) : 1;
}

// ---- Phone context -----------------------------------------------------------------------------

PhoneContext* sipua_phone_context_get() {
    // Loads on first use. The result is still null when the context could not be allocated, so
    // callers have to check it.
    if (g_context.load(std::memory_order_acquire) == nullptr) sipua_phone_context_load();
    return g_context.load(std::memory_order_acquire);
}

void sipua_phone_context_load() {
    PhoneContext* ctx = g_context.load(std::memory_order_acquire);
    // The first load also builds the versions, the user agent and the key table. A later call
    // keeps those and the same context object, and rereads the settings alone.
    const bool first_load = ctx == nullptr;
    if (!first_load) {
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] ** Reload phone context ** \n");
    } else {
        ctx = new (std::nothrow) PhoneContext();
        if (ctx == nullptr) {
            slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "[SIP] malloc phone context fail\n");
            return;
        }
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] ** Load phone context **\n");
        // The mutex must exist before read_settings takes it, and the versions must be known
        // before the user agent is composed from them.
        ctx->mutex = core_mutex_init();
        read_versions(ctx);
        compose_user_agent(ctx);
        create_table(sipua_cfg_read_ext_count(), &ctx->key_table);
        // The release store pairs with the acquire loads elsewhere: whoever sees the pointer also
        // sees the mutex, versions, user agent and key table built before it.
        g_context.store(ctx, std::memory_order_release);
    }
    read_settings(ctx, first_load);
}

int sipua_phone_context_get_emergency(char* out, std::size_t size) {
    PhoneContext* ctx = g_context.load(std::memory_order_acquire);
    if (ctx == nullptr || out == nullptr || size == 0) return CORE_UNDEFINED_ERROR;
    core_mutex_lock(ctx->mutex);
    std::snprintf(out, size, "%s", ctx->emergency_numbers);
    core_mutex_unlock(ctx->mutex);
    return 0;
}

void sipua_phone_context_discard() {
    // The pointer is taken out in one step, so a second call finds null and frees nothing twice.
    // Pointers obtained earlier from sipua_phone_context_get are dead afterwards.
    PhoneContext* ctx = g_context.exchange(nullptr);
    if (ctx == nullptr) return;
    sipua_cfg_key_table_free(ctx->key_table);
    core_mutex_destroy(ctx->mutex);
    delete ctx;
}

// Returns the set in use, so a member changed through this pointer takes effect with the next
// call.
sipua_cfg_hooks_t* sipua_cfg_hooks() { return &g_hooks; }
void sipua_cfg_reset_hooks() { g_hooks = kProgramHooks; }

void sipua_util_global_lock(const char* file, int line) { g_hooks.global_lock(file, line); }
void sipua_util_global_unlock() { g_hooks.global_unlock(); }

// ---- Key table ---------------------------------------------------------------------------------

int sipua_cfg_key_type_needs_blf(unsigned type) {
    const PhoneContext* ctx = g_context.load(std::memory_order_acquire);
    // Types 16 and 48 are subscribed in every case. Type 10 is too, unless call park without BLF
    // is set to 1, and type 14 when intercom subscription is 1. Without a context, 10 gives 1 and
    // 14 gives 0.
    switch (type) {
        case 16: case 48: return 1;
        case 10: return ctx != nullptr && ctx->callpark_without_blf == 1 ? 0 : 1;
        case 14: return ctx != nullptr && ctx->subscribe_intercom == 1 ? 1 : 0;
        default: return 0;
    }
}

int sipua_cfg_key_type_has_target(unsigned type) {
    // Depends on the type alone, unlike sipua_cfg_key_type_needs_blf, which also looks at the
    // settings.
    switch (type) {
        case 10: case 14: case 16: case 48: case 54: case 55: return 1;
        default: return 0;
    }
}

int sipua_cfg_read_ext_count() {
    // The display driver is asked first, and its answer counts when it is above 0. With 0 or an
    // error the expansion driver decides, and if that fails as well the count is 0.
    int count = g_hooks.device_ioctl("/dev/lcd0", kLcdModuleCount, nullptr);
    if (count <= 0) {
        // The expansion driver's 36-byte request record; the count comes back in its value field.
        unsigned char record[kExpRecordSize] = {};
        int32_t value = 0;
        if (g_hooks.device_ioctl("/dev/exp0", kExpHopsOnline, record) >= 0)
            std::memcpy(&value, record + kExpRecordValue, sizeof value);
        count = value;
    }
    return clamp_modules(count);
}

int sipua_cfg_key_table_create(sipua_key_table_t** out) {
    if (out == nullptr) return CORE_BAD_PARAMETER;
    // A count held by the current table is kept, including 0, so a value given to
    // sipua_cfg_set_ext_count survives a reload. The drivers are asked when there is no table yet.
    const int kept = sipua_cfg_get_ext_count();
    return create_table(kept >= 0 ? kept : sipua_cfg_read_ext_count(), out);
}

int sipua_cfg_key_table_read(sipua_key_table_t* table) {
    // The memory-key loop writes its entries without further checks, so a shorter table is refused
    // here.
    if (table == nullptr || table->count < static_cast<unsigned>(SIPUA_KEY_MEMORY_KEYS)) {
        SLOG_LINE(SLOG_MODULE_SUA, SLOG_LEVEL_ERROR, "kcl param err\n");
        return CORE_BAD_PARAMETER;
    }
    char section[32];
    if (_HPROFILE_* file = profileOpen(kKeyIni)) {
        // Section numbers start at 1 for memory keys, so entry 0 comes from "memory1"; module keys
        // start at "Key0".
        for (int j = 0; j < SIPUA_KEY_MEMORY_KEYS; ++j) {
            std::snprintf(section, sizeof section, "memory%d", j + 1);
            read_key(file, section, &table->entries[j]);
        }
        profileClose(file);
    }
    for (int m = 0; m < table->ext_count; ++m) {
        char path[128];
        std::snprintf(path, sizeof path, "%s%s%d.cfg", "/config/user/", "ExtPavo_0000000000000", m + 1);
        _HPROFILE_* file = profileOpen(path);
        // A module without a readable file keeps its unused entries, and the following modules are
        // still read.
        if (file == nullptr) continue;
        for (int k = 0; k < SIPUA_KEY_MODULE_KEYS; ++k) {
            std::snprintf(section, sizeof section, "Key%d", k);
            // Module keys follow the memory keys in blocks: "Key0" of the second module (m = 1)
            // lands at SIPUA_KEY_MEMORY_KEYS + SIPUA_KEY_MODULE_KEYS.
            read_key(file, section, &table->entries[SIPUA_KEY_MEMORY_KEYS + SIPUA_KEY_MODULE_KEYS * m + k]);
        }
        profileClose(file);
    }
    const PhoneContext* ctx = g_context.load(std::memory_order_acquire);
    const int firmware_minor = ctx != nullptr ? ctx->firmware_numbers[1] : 0;
    for (unsigned p = 0; p < table->count; ++p) {
        sipua_key_entry_t& entry = table->entries[p];
        // With a second firmware number up to 70 the stored line of a type 10 key is one higher
        // than the account index, so 1 becomes 0. Without a context the number counts as 0 and the
        // line is lowered too. Unused entries have type 0 and are not touched.
        if (entry.type == 10 && firmware_minor <= 70) --entry.line;
        // Type 48 is folded into 16, so that later comparisons treat both as the same kind of key.
        if (entry.type == 48) entry.type = 16;
    }
    return 0;
}

// The table owns its entries and their three texts. Null is accepted, which lets error paths call
// this unconditionally.
void sipua_cfg_key_table_free(sipua_key_table_t* table) {
    if (table == nullptr) return;
    for (unsigned p = 0; p < table->count; ++p) {
        std::free(table->entries[p].value);
        std::free(table->entries[p].pickup_call_id);
        std::free(table->entries[p].pickup_target);
    }
    std::free(table->entries);
    std::free(table);
}

int sipua_cfg_set_ext_count(int count) {
    const PhoneContext* ctx = g_context.load(std::memory_order_acquire);
    if (ctx == nullptr || ctx->key_table == nullptr || count < 0) return CORE_UNDEFINED_ERROR;
    // Stores the number alone; the entries get a matching size when the next table is created.
    ctx->key_table->ext_count = static_cast<unsigned char>(clamp_modules(count));
    return 0;
}

int sipua_cfg_get_ext_count() {
    const PhoneContext* ctx = g_context.load(std::memory_order_acquire);
    // -1 tells a missing table from a table with 0 modules.
    if (ctx == nullptr || ctx->key_table == nullptr) return -1;
    return ctx->key_table->ext_count;
}

void sipua_cfg_load_key_table() {
    PhoneContext* ctx = sipua_phone_context_get();
    if (ctx == nullptr || ctx->key_table == nullptr) return;
    {
        // The lock covers filling the table in place and is released before the status table is
        // posted.
        global_section section(__FILE__, __LINE__);
        sipua_cfg_key_table_read(ctx->key_table);
    }
    sipua_blf_post_status_table();
}

void sipua_cfg_reload_key_table() {
    PhoneContext* ctx = g_context.load(std::memory_order_acquire);
    sipua_key_table_t* fresh = nullptr;
    // The new table is created and read before the lock is taken, so the workers do not wait for
    // file access.
    if (sipua_cfg_key_table_create(&fresh) == 0) sipua_cfg_key_table_read(fresh);
    if (fresh == nullptr || ctx == nullptr || ctx->key_table == nullptr) {
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "phone content || key content is NULL\n");
        sipua_cfg_key_table_free(fresh);
        return;
    }
    sipua_key_table_t* old_table = ctx->key_table;
    key_changes changes;
    {
        // The workers write status bytes of the old table under this lock.
        global_section section(__FILE__, __LINE__);
        changes = compare_tables(*old_table, *fresh);
        // From here on readers of the context find the new table, while the old one stays alive
        // for the messages below.
        ctx->key_table = fresh;
    }
    sipua_blf_post_status_table();

    bool shared_line[kAccounts] = {};
    bool blf_list[kAccounts] = {};
    // Type 21 asks for a shared-line refresh and type 39 for a BLF list refresh. An account is
    // marked when such a key exists in either table, changed or not.
    mark_accounts(*old_table, *fresh, 21, shared_line);
    mark_accounts(*old_table, *fresh, 39, blf_list);
    for (int index = 0; index < kAccounts; ++index) {
        const HTHREAD queue = worker_queue(index);
        if (queue == 0) continue;
        if (shared_line[index]) {
            slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR,
                       "Resubscribe SCA of Account [%d] Because of SCA setting Change\n", index);
            msgPostMsgToThread(queue, SIP_MSG_SCA_RE_SUBSCRIBE, 0, 0);
        }
        if (blf_list[index]) {
            slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_ERROR, "Account [%d] ReSubscribe BLF List\n", index);
            msgPostMsgToThread(queue, SIP_MSG_BLF_LIST_RE_SUBSCRIBE, 0, 0);
        }
    }
    // Removals are posted before additions, so each worker is told to drop old keys before it
    // takes on new ones.
    for (const key_item& item : changes.removed) post_key_change(*item.entry, false);
    int subscribed = 0;
    for (const key_item& item : changes.added) {
        // Keys for which nothing was posted do not count towards the pause. With a burst of 19 the
        // test holds at 18, 37 and 56 posted keys, and each time the calling thread sleeps ten
        // seconds.
        if (!post_key_change(*item.entry, true)) continue;
        // A large change must not flood the servers.
        if ((++subscribed + 1) % kSubscribeBurst == 0) g_hooks.sleep_ms(kSubscribePauseMs);
    }
    // Freed last, because the removed items still point to its entries and texts.
    sipua_cfg_key_table_free(old_table);
}

void sipua_cfg_update_key_subscriptions(int account) {
    PhoneContext* ctx = g_context.load(std::memory_order_acquire);
    if (ctx == nullptr) return;
    // Held for the whole walk, so a reload cannot swap and free the table while its entries are in
    // use.
    global_section section(__FILE__, __LINE__);
    const sipua_key_table_t* table = ctx->key_table;
    if (table == nullptr) return;
    for (unsigned p = 0; p < table->count; ++p) {
        const sipua_key_entry_t& entry = table->entries[p];
        if (sipua_cfg_key_type_has_target(entry.type) != 1) continue;
        const bool blf = sipua_cfg_key_type_needs_blf(entry.type) == 1;
        const bool profile = sipua_gcs_key_type_needs_sub(entry.type) == 1;
        // Wanted are keys of this account that have a value and are subscribed either as BLF or as
        // a GCS type.
        if (entry.line != account || !has_value(entry) || (!blf && !profile)) continue;
        // Of duplicates the last one subscribes.
        bool later_duplicate = false;
        // Looking ahead from each key finds a later twin: with the same target at positions 2 and
        // 7, position 2 is skipped and 7 subscribes.
        for (unsigned q = p + 1; q < table->count && !later_duplicate; ++q) {
            const sipua_key_entry_t& other = table->entries[q];
            if (other.line != entry.line || !has_value(other) || strcasecmp(other.value, entry.value) != 0) continue;
            // BLF twins must have the same type, while GCS twins may differ in type but both need
            // flag 1. A twin without the flag would not subscribe itself, so it must not hold this
            // one back.
            later_duplicate = (blf && other.type == entry.type) ||
                              (profile && entry.flag == 1 && sipua_gcs_key_type_needs_sub(other.type) && other.flag == 1);
        }
        // A target that already has a subscription is passed over, so calling this again does not
        // subscribe it twice.
        if (later_duplicate || sipua_sub_find_by_uri(entry.value) == 1) continue;
        // BLF is tested first, so a key that counts as both kinds subscribes as BLF alone.
        if (blf) {
            if (sipua_blf_key_sub_enabled() == 1) sipua_blf_subscribe(entry.value, sipua_line_blf_subscribe_period());
        } else if (entry.flag == 1 && sipua_gcs_target_is_own(entry.value) == 0) {
            sipua_gcs_subscribe(entry.value, sipua_line_gcs_subscribe_expire());
        }
    }
}
