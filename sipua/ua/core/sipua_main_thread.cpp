// Entry, start-up sequence and main thread "app_sipServer", and the account workers' threads.
#include "ua/core/sipua_main_thread.h"

#include <ares.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "orv_profile.h"
#include "rootfs.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "ua/core/sipua_cmd.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_main_exit.h"
#include "ua/core/sipua_memory.h"
#include "ua/core/sipua_port.h"
#include "ua/core/sipua_util.h"
#include "ua/core/sipua_util_account.h"
#include "ua/core/sipua_version.h"
#include "ua/dns/sipua_dns.h"
#include "ua/services/sipua_misc.h"
#include "ua/sub/sipua_bla_api.h"
#include "ua/sub/sipua_blf_api.h"

namespace {

// Messages of the main thread.
constexpr MSGID PHONE_MSG_GETWORKSTATUS = 0x30007;
constexpr MSGID AP_MSG_GET_CONFIG_STATE = 0xB0009;
constexpr MSGID BROAD_MSG_CONFIG_CHANGE = 0x10007;
constexpr MSGID BROAD_MSG_UPDATE_FIRMWARE = 0x10009;
constexpr MSGID BROAD_MSG_EXT_CHANGE = 0x10012;
constexpr MSGID SIP_MSG_QUERY_BLF_STATUS = 0x4000E;
constexpr MSGID SIP_MSG_QUERY_PNP_STATE = 0x40019;
constexpr MSGID SIP_MSG_REGISTRATION_START = 0x80000000;
constexpr MSGID SIP_MSG_BLF_LIST_STATUS_UPDATE = 0x80000005;
constexpr MSGID SIP_MSG_NETWORK_CHANGED = 0x80000008;

// Configuration areas of BROAD_MSG_CONFIG_CHANGE.
enum {
    ST_DSSKEY = 2,
    ST_ACCOUNT = 3,
    ST_NETWORK = 9,
    ST_DSSKEY_RELOAD = 10,
    ST_VOICE = 17,
    ST_PHONELOCK = 20,
    ST_EXPKEY = 25,
    ST_SIP_ADVANCED = 28,
    ST_FEATURE_SYNC = 37,
    ST_DNS = 44,
};

// Both timer ids arrive as the wParam of TM_TIMER in sipua_main_thread_on_message and are told
// apart only by value, so they must differ from each other.
constexpr uintptr_t kLocalAddrTimer = 6533;
constexpr int kLocalAddrPeriodMs = 20000;
// One-shot: a changed local address is acted on only when it still stands this much later.
constexpr uintptr_t kLocalAddrConfirmTimer = 65330;
constexpr int kLocalAddrConfirmMs = 800;
// Pause after each worker that sipua_main_load_accounts launches, so that the accounts start one
// after another; with five new workers the main thread spends 1.5 s in these pauses.
constexpr int kWorkerPauseMs = 300;

constexpr const char* kSystemIni = "/config/system/system.ini";
constexpr const char* kAccountDir = "/config/user/voip/";
constexpr const char* kAccountPattern = "sipAccount*.cfg";
constexpr int kServerText = 256;

// The address the phone last settled on: filled by sipua_main_startup_waits before the timer is
// set, then handed to both address checks as the value to compare with.
sipua_local_addr_t g_local_addr{};  // main thread only

// Gives -1 when no context is loaded; sipua_main_startup takes -1 as "no level configured" and
// puts the notice level in its place.
int phone_log_level() {
    const PhoneContext* ctx = sipua_phone_context_get();
    return ctx != nullptr ? static_cast<int>(ctx->log_level) : -1;
}
void set_phone_log_level(int level) {
    if (PhoneContext* ctx = sipua_phone_context_get()) ctx->log_level = level;
}
int startup_complete() {
    const PhoneContext* ctx = sipua_phone_context_get();
    return ctx != nullptr ? static_cast<int>(ctx->startup_complete) : 0;
}
// Does nothing without a context, so the phone context has to be loaded before the flag is set.
void set_startup_complete(int value) {
    if (PhoneContext* ctx = sipua_phone_context_get()) ctx->startup_complete = value;
}
void set_phone_lock(LPARAM value) {
    if (PhoneContext* ctx = sipua_phone_context_get()) ctx->phone_lock = static_cast<int>(value);
}
void set_exp_count(int count) { sipua_cfg_set_ext_count(count); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The entries are matched to the fields of sipua_main_hooks_t by position, so a new hook must be
// added at the same place in both. The first two entries use the same loader, as the first load
// and a later reload of the phone context run the same function.
constexpr sipua_main_hooks_t kProgramHooks = {
    sipua_phone_context_load,
    sipua_phone_context_load,
    phone_log_level,
    set_phone_log_level,
    startup_complete,
    set_startup_complete,
    set_phone_lock,
    sipua_cfg_load_key_table,
    sipua_cfg_reload_key_table,
    sipua_cfg_get_ext_count,
    set_exp_count,
    sipua_bla_init,
    sipua_blf_post_key_status,
    sipua_port_get_local_addr,
    sipua_util_local_addr_differs,
    sipua_util_local_addr_changed,
    sipua_worker_entry,
    sleep_ms,
};
// The table in use. Code here calls through it and not the functions directly, so that a replaced
// entry takes effect on the next call.
sipua_main_hooks_t g_hooks = kProgramHooks;

// Looks the worker up by its queue name on each call and keeps no handle, so a worker that has
// ended or was started again is seen as it is now; 0 means that none runs.
HTHREAD worker_queue(int index) {
    char name[32];
    sipua_worker_queue_name(index, name);
    return msgGetThreadByName(name);
}

// Calls post(index, queue) for every running worker from `first` to `last` (either direction).
template <class Post>
void for_each_worker(int first, int last, Post post) {
    const int step = first <= last ? 1 : -1;
    // The loop ends one step beyond `last`, so that `last` itself is visited in both directions:
    // 18 to 0 steps by -1 and stops at -1, 0 to 16 steps by 1 and stops at 17.
    for (int index = first; index != last + step; index += step) {
        const HTHREAD queue = worker_queue(index);
        if (queue != 0) post(index, queue);
    }
}

// Launches the worker of `index` and tells it to start registering; false when its queue did
// not appear.
bool launch_worker(int index, LPARAM start_param) {
    char name[32];
    sipua_worker_queue_name(index, name);
    // The index travels as the pointer value itself, not as the address of a variable, so nothing
    // has to outlive this call; sipua_worker_entry casts it back.
    msgLaunchWorkThread(g_hooks.worker_entry, name, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
    const HTHREAD queue = msgGetThreadByName(name);
    if (queue == 0) return false;
    // start_param is 1 for a worker launched once start-up is complete, otherwise -1. The message
    // is posted, not sent, so the main thread does not wait for the registration.
    msgPostMsgToThread(queue, SIP_MSG_REGISTRATION_START, index, start_param);
    return true;
}

// Index 3 gives "/config/user/voip/sipAccount3.cfg", the same form of name that kAccountPattern
// finds in the directory scan.
void account_path(int index, char (&path)[128]) {
    std::snprintf(path, sizeof path, "%s%s%d%s", kAccountDir, "sipAccount", index, ".cfg");
}

// Waits until `queue_name` answers `id` with an accepted reply, `tries` times at most.
template <class Accept, class LogWaiting>
bool wait_for_answer(const char* queue_name, MSGID id, LPARAM lparam, int tries, int unknown_pause_ms, Accept accept,
                     const char* done_text, LogWaiting log_waiting) {
    HTHREAD queue = 0;
    // `left` counts the tries still to come: 60 tries run from 59 down to 0. With 0 tries the loop
    // is not entered, so a setting of 0 turns the wait off and the result is false.
    for (int left = tries - 1; left >= 0; --left) {
        // The handle is kept once found, so later tries go straight to the send. The pause applies
        // only while the queue is unknown; after that the send has its own timeout of 1000.
        if (queue == 0) queue = msgGetThreadByName(queue_name);
        if (queue == 0) {
            g_hooks.sleep_ms(unknown_pause_ms);
        } else if (accept(msgSendMsgToThreadTimeoutEx(queue, id, 0, lparam, 0, nullptr, 1000))) {
            slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "%s", done_text);
            return true;
        }
        log_waiting(left);
    }
    return false;
}

struct message_name {
    MSGID id;
    const char* name;
    bool tight;  // logged without the blank before "wParam"
};
constexpr message_name kMainMessages[] = {
    {BROAD_MSG_UPDATE_FIRMWARE, "BROAD_MSG_UPDATE_FIRMWARE", true},
    {SIP_MSG_QUERY_BLF_STATUS, "SIP_MSG_QUERY_BLF_STATUS", false},
    {SIP_MSG_QUERY_PNP_STATE, "SIP_MSG_QUERY_PNP_STATE", true},
    {BROAD_MSG_EXT_CHANGE, "BROAD_MSG_EXT_CHANGE", false},
    {BROAD_MSG_CONFIG_CHANGE, "BROAD_MSG_CONFIG_CHANGE", false},
};

void log_received(const message_name& known, const ORV_MsgQueueHelper::msgObject& msg) {
    const unsigned wparam = static_cast<unsigned>(msg.wParam);
    const unsigned lparam = static_cast<unsigned>(msg.lParam);
    if (known.tight)
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] Main Recv:[0x%08x]wParam:(0x%04x),lParam:(0x%04x) %-32s \n",
                   msg.message, wparam, lparam, known.name);
    else
        slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] Main Recv:[0x%08x] wParam:(0x%04x),lParam:(0x%04x) %-32s \n",
                   msg.message, wparam, lparam, known.name);
}

void on_ext_change(LPARAM count) {
    const int kept = g_hooks.key_table_exp_count();
    const int now = static_cast<int>(count);
    slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] before exp number = [%d], now exp number = [%d]\n", kept, now);
    // A count of -1 on either side stands for an unknown number and changes nothing, nor does an
    // equal count. Otherwise, as from 1 to 2, the new count is stored before the key table is
    // reloaded, so that the reload finds it.
    if (kept == -1 || now == -1 || kept == now) return;
    g_hooks.set_key_table_exp_count(now);
    g_hooks.reload_key_table();
}

// Runs on the main thread, so a reload holds up its other messages until it is done. Areas without
// a case are ignored here.
void on_config_change(WPARAM area, LPARAM lparam) {
    switch (area) {
        case ST_DSSKEY: case ST_NETWORK: case ST_VOICE: case ST_SIP_ADVANCED: case ST_FEATURE_SYNC:
            g_hooks.reload_phone_context();
            break;
        case ST_ACCOUNT: sipua_main_load_accounts(); break;
        case ST_DSSKEY_RELOAD: case ST_EXPKEY: g_hooks.reload_key_table(); break;
        case ST_PHONELOCK: g_hooks.set_phone_lock(lparam); break;
        case ST_DNS: sipua_dns_load_settings(); break;
        default: break;
    }
}

// The periodic check only sights a change; its confirmation comes with the one-shot timer.
void on_local_addr_timer() {
    if (g_hooks.local_addr_differs(&g_local_addr)) timerSetThreadTimer(kLocalAddrConfirmTimer, kLocalAddrConfirmMs);
}

void on_local_addr_confirm_timer() {
    // A thread timer keeps firing until it is killed, as the periodic address check relies on;
    // killing this one first makes it fire once per sighted change.
    timerKillThreadTimer(kLocalAddrConfirmTimer);
    // Compares again after the 800 ms. A result of 0 means the change did not last, and no worker
    // hears of it; another value is passed on as the wParam of SIP_MSG_NETWORK_CHANGED.
    const int family = g_hooks.local_addr_changed(&g_local_addr);
    if (family == 0) return;
    for_each_worker(0, 16, [family](int, HTHREAD queue) {
        msgPostMsgToThread(queue, SIP_MSG_NETWORK_CHANGED, family, 0);
        // Spaces the workers one second apart, so that they do not all react to the new address at
        // once. The main thread handles no messages meanwhile: three running workers take three
        // seconds.
        g_hooks.sleep_ms(1000);
    });
}

}  // namespace

// Owns the open directory between calls; sipua_main_account_scan_close releases both it and the
// struct.
struct sipua_main_account_scan_t {
    DIR* dir;
};

sipua_main_hooks_t* sipua_main_hooks() { return &g_hooks; }

// Besides the hooks it drops the loaded phone context, so that the next user starts without the
// settings of the one before.
void sipua_main_reset_hooks() {
    g_hooks = kProgramHooks;
    sipua_phone_context_discard();
}

const sipua_local_addr_t* sipua_main_local_addr() { return &g_local_addr; }

void sipua_main_detect_phone_type() {
    sipua_phone_type = sipua_ver_get_phone_type();
    slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] sip phone type is:%d\n", sipua_phone_type);
}

// Any reply but -1 counts as a sign of life, whatever work status it reports. Returns 1 when
// answered, 0 when the tries ran out.
int sipua_main_wait_phone_ui(int tries) {
    return wait_for_answer("app_ziRazod", PHONE_MSG_GETWORKSTATUS, 1, tries, 1000,
                           [](LRESULT reply) { return reply != -1; },
                           "[SIP] ui thread is up and can handle message, sip begin to run....\n",
                           [](int left) {
                               slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE,
                                          "[SIP] wait for ui thread sync, max wait for %d s....\n", left);
                           })
               ? 1
               : 0;
}

// Stricter than the wait for the phone UI: only a reply of 1 ends the wait, and an unknown queue
// is looked for again after 3 s instead of 1 s.
int sipua_main_wait_autop(int tries) {
    return wait_for_answer("app_AutoProvision", AP_MSG_GET_CONFIG_STATE, 0, tries, 3000,
                           [](LRESULT reply) { return reply == 1; },
                           "[SIP] autop config is finish, sip begin to run....\n",
                           [](int left) {
                               slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE,
                                          "[SIP] wait for auto provision config finish, max wait for %d s....\n", left);
                           })
               ? 1
               : 0;
}

void sipua_main_start_delay(int seconds) {
    if (seconds <= 0) return;
    slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] SIP run after %d s\n", seconds);
    g_hooks.sleep_ms(seconds * 1000);
}

// Spreads the start of many phones over a span of time, so that they do not register at the same
// moment. Returns the seconds slept, from 0 to limit_seconds - 1: a limit of 30 gives 0 to 29. A
// limit of 0 or less skips the delay.
int sipua_main_surge_delay(int limit_seconds) {
    if (limit_seconds <= 0) return 0;
    uint32_t seed = 0;
    const int fd = rootfs_open("/dev/urandom", O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        // Adds up to 512 words of 4 bytes; a short or failed read ends the loop and keeps the sum
        // so far.
        for (int word = 0; word < 512; ++word) {
            uint32_t value = 0;
            if (read(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) break;
            seed += value;  // wraps at 32 bits
        }
        close(fd);
    }
    // A sum of 0 also covers the case that the device could not be opened or read; the clock ticks
    // from times() then serve as seed.
    if (seed == 0) seed = static_cast<uint32_t>(times(nullptr));
    std::srand(seed);
    const int delay = std::rand() % limit_seconds;
    slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "Registration Surge Prevention = %d s\n", delay);
    g_hooks.sleep_ms(delay * 1000);
    return delay;
}

void sipua_main_startup_waits() {
    // These zeros hold when system.ini cannot be opened, and then none of the four configured
    // waits takes place. With the file open but UIThreadSyncTime absent, the UI wait gets 60
    // tries.
    int delay_to_run = 0, surge = 0, autop_tries = 0, ui_tries = 0;
    if (_HPROFILE_* ini = profileOpen(kSystemIni)) {
        delay_to_run = profileGetInt(ini, "REGSURGE", "iSOLDelayToRun", 0);
        surge = profileGetInt(ini, "REGSURGE", "RegSurgePrevention", 0);
        autop_tries = profileGetInt(ini, "REGSURGE", "CheckAutopResultBeforRegister", 0);
        ui_tries = profileGetInt(ini, "REGSURGE", "UIThreadSyncTime", 60);
        profileClose(ini);
    }
    // The results of both waits are ignored: when the tries run out, start-up goes on without the
    // answer.
    sipua_main_wait_phone_ui(ui_tries);
    sipua_main_start_delay(delay_to_run);
    sipua_main_surge_delay(surge);
    sipua_main_wait_autop(autop_tries);
    // No limit: the program does not go on without a local address.
    while (g_hooks.get_local_addr(&g_local_addr) != 0) g_hooks.sleep_ms(3000);
    // Set only now, when g_local_addr holds a first address to compare with. The timer belongs to
    // the calling thread, so this has to run on the main thread after it is registered.
    timerKillThreadTimer(kLocalAddrTimer);
    timerSetThreadTimer(kLocalAddrTimer, kLocalAddrPeriodMs);
}

void sipua_main_startup(int loglevel_given) {
    sipua_main_detect_phone_type();
    sipua_main_startup_waits();
    g_hooks.load_phone_context();
    // This and the steps below need the context loaded just before, as the setters drop their
    // value without one.
    if (g_hooks.phone_log_level() == -1) g_hooks.set_phone_log_level(SLOG_LEVEL_NOTICE);
    // A level given on the command line wins over the configured one.
    if (!loglevel_given) slog_set_level(SLOG_MODULE_ANY, g_hooks.phone_log_level());
    sipua_dns_load_settings();
    // Set before the first account load, so that every worker it starts is told lParam 1.
    g_hooks.set_startup_complete(1);
    g_hooks.load_key_table();
    g_hooks.bla_init();
}

// Opens the scan and finds the first account file. On 0 the caller owns *scan and must close it;
// on -1, for an unreadable directory or one with no matching file, everything is already released
// and *scan is null.
int sipua_main_account_file_first(sipua_main_account_scan_t** scan, int* index) {
    *scan = nullptr;
    DIR* dir = rootfs_opendir(kAccountDir);
    if (dir == nullptr) return -1;
    *scan = new sipua_main_account_scan_t{dir};
    if (sipua_main_account_file_next(*scan, index) == 0) return 0;
    sipua_main_account_scan_close(*scan);
    *scan = nullptr;
    return -1;
}

int sipua_main_account_file_next(sipua_main_account_scan_t* scan, int* index) {
    if (scan == nullptr) return -1;
    while (const dirent* entry = readdir(scan->dir)) {
        // Files come in directory order, not sorted by account number.
        if (fnmatch(kAccountPattern, entry->d_name, 0) != 0) continue;
        *index = -1;
        // The pattern also matches names without a number: "sipAccountX.cfg" leaves *index at the
        // -1 set above, which the caller skips, while "sipAccount12.cfg" gives 12.
        std::sscanf(entry->d_name, "sipAccount%d.cfg", index);
        return 0;
    }
    return -1;
}

void sipua_main_account_scan_close(sipua_main_account_scan_t* scan) {
    // Null is accepted, as sipua_main_load_accounts closes its scan even when no file was found.
    if (scan == nullptr) return;
    closedir(scan->dir);
    delete scan;
}

// An account is usable when it is enabled and has at least one server to register with. A missing
// file, a disabled account and one with no host all give 0.
int sipua_main_account_usable(int index) {
    char path[128];
    account_path(index, path);
    _HPROFILE_* file = profileOpen(path);
    if (file == nullptr) return 0;
    char server[kServerText] = {};
    if (profileGetInt(file, "account", "enable", 0) != 0) {
        // The first host found ends the search: sipserver0 to sipserver3, then SIPServerHost, and
        // the outbound hosts only if UseOutboundProxy is set. Each step runs only while `server`
        // is still empty, so a host from an earlier step is never overwritten.
        for (int n = 0; n < 4 && server[0] == '\0'; ++n) {
            char section[32];
            std::snprintf(section, sizeof section, "sipserver%d", n);
            profileGetString(file, section, "server", server, sizeof server, "");
        }
        if (server[0] == '\0') profileGetString(file, "account", "SIPServerHost", server, sizeof server, "");
        if (server[0] == '\0' && profileGetInt(file, "account", "UseOutboundProxy", 0) != 0) {
            profileGetString(file, "account", "OutboundHost", server, sizeof server, "");
            if (server[0] == '\0') profileGetString(file, "account", "BakOutboundHost", server, sizeof server, "");
        }
    }
    profileClose(file);
    return server[0] != '\0' ? 1 : 0;
}

// Runs once at start-up and again on each account change, so it must cope with workers that
// already run; a queue that exists means no second launch.
void sipua_main_load_accounts() {
    slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] ** SIPUA Loading Account BEGIN **\n");
    sipua_main_account_scan_t* scan = nullptr;
    int index = -1;
    if (sipua_main_account_file_first(&scan, &index) != 0) {
        // With no account file at all, worker 0 is still started, so that the phone has one
        // worker; the -1 tells it apart from a normal start.
        if (worker_queue(0) == 0) launch_worker(0, -1);
    } else {
        do {
            // In a do-while loop `continue` goes on to the condition, so the scan still moves to
            // the next file.
            if (index < 0) continue;
            const HTHREAD queue = worker_queue(index);
            if (sipua_main_account_usable(index) == 1) {
                // A worker that already runs re-registers through its own configuration handler.
                if (queue == 0 && launch_worker(index, g_hooks.startup_complete() ? 1 : -1))
                    g_hooks.sleep_ms(kWorkerPauseMs);
            } else if (queue != 0) {
                char path[128];
                account_path(index, path);
                if (orvGetProfileInt(path, "account", "directip", 0) != 0) msgPostMsgToThread(queue, TM_QUIT, 0, 0);
            }
        } while (sipua_main_account_file_next(scan, &index) == 0);
    }
    sipua_main_account_scan_close(scan);
    slog_print(SLOG_MODULE_SIP, SLOG_LEVEL_NOTICE, "[SIP] ** SIPUA Account Loaded END **!\n");
}

void sipua_misc_query_pnp_all() {
    // Goes from the highest index down to 0. Each worker gets its own index as wParam, and the
    // queues that do not exist are passed over.
    for_each_worker(18, 0, [](int index, HTHREAD queue) { msgPostMsgToThread(queue, SIP_MSG_QUERY_PNP_STATE, index, -1); });
}

LRESULT sipua_main_thread_on_message(ORV_MsgQueueHelper::msgObject& msg) {
    // Logged before the message is handled, since a firmware update ends the program inside the
    // switch. Messages missing from kMainMessages, such as timer ticks, are not logged.
    for (const message_name& known : kMainMessages)
        if (known.id == msg.message) log_received(known, msg);
    switch (msg.message) {
        // Needs no break: sipua_main_exit does not return.
        case BROAD_MSG_UPDATE_FIRMWARE: sipua_main_exit(0);
        case SIP_MSG_QUERY_BLF_STATUS:
            g_hooks.blf_post_key_status();
            // Comes after the key status of the main thread is posted; the workers are then asked
            // for their part, each in its own thread.
            for_each_worker(0, 17, [](int, HTHREAD queue) { msgPostMsgToThread(queue, SIP_MSG_BLF_LIST_STATUS_UPDATE, 0, 0); });
            break;
        case SIP_MSG_QUERY_PNP_STATE: sipua_misc_query_pnp_all(); break;
        case BROAD_MSG_EXT_CHANGE: on_ext_change(msg.lParam); break;
        case TM_TIMER:
            if (static_cast<uintptr_t>(msg.wParam) == kLocalAddrTimer) on_local_addr_timer();
            if (static_cast<uintptr_t>(msg.wParam) == kLocalAddrConfirmTimer) on_local_addr_confirm_timer();
            break;
        case BROAD_MSG_CONFIG_CHANGE: on_config_change(msg.wParam, msg.lParam); break;
        default: break;  // TM_IDLE, TM_INIT and others
    }
    return -1;
}

int sipua_main_run(int argc, char** argv) {
    sipua_memory_apply_limits();
    sipua_cmd_options_t options{};
    sipua_cmd_parse_options(&options, argc, argv);
    sipua_cmd_apply_log_options(&options);
    slog_print(SLOG_MODULE_ANY, SLOG_LEVEL_EMERG, "[SIP] UA Build:[ %s-%s] Version:[ %s ] \n", sipua_ver_build_stamp(),
               SIPUA_BUILD_TYPE, SIPUA_VERSION);
    // c-ares is set up once, before any other thread exists; the DNS layer never does it.
    ares_library_init(ARES_LIB_INIT_ALL);
    // Has to stay ahead of the account load, which starts the worker threads.
    sipua_main_watch_exit();
    // The queue must exist before start-up sets its timers and before others can post to
    // "app_sipServer". On failure only c-ares has been set up, so only that is undone.
    if (msgRegistMainThread("app_sipServer", sipua_main_thread_on_message) == 0) {
        ares_library_cleanup();
        return 0;
    }
    // Created before the first worker is launched, as each worker allocates its stack context
    // first thing.
    ecore_context_key_create();
    sipua_main_startup(options.loglevel_given);
    sipua_main_load_accounts();
    // Blocks in the message loop for the life of the program; the teardown below is reached only
    // when the loop ends.
    msgDefaultThreadRun();
    ecore_context_key_delete();
    msgUnregistMainThread();
    ares_library_cleanup();
    return 0;
}

// ---- Account worker -----------------------------------------------------------------------------

void* sipua_worker_entry(void* arg) {
    const int index = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    ecore_context_alloc();
    if (index < 0) sipua_port_assert_fail("sipua_main_thread.c", 55);
    char name[32];
    sipua_worker_queue_name(index, name);
    // From here on the queue can be found by name, which launch_worker needs to post the start
    // message. On failure there is only the stack context to free.
    if (msgRegistWorkThread(name, sipua_worker_on_message) == 0) {
        ecore_context_free();
        return nullptr;
    }
    if (sipua_misc_line_context_create(index) != 0) sipua_port_assert_fail("sipua_main_thread.c", 62);
    sipua_util_set_thread_priority();
    msgDefaultThreadRun();
    // Reverse order of the set-up: the line context goes while the stack context still exists, and
    // the queue is unregistered last.
    sipua_misc_line_context_destroy();
    ecore_context_free();
    msgUnregistWorkThread();
    return nullptr;
}
