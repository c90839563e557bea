// Process-wide options of the transfer library, its set-up and its log.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fetchkit_internal.h"
#include "logsink.h"

// The records of the interface: every url_info field pointer-wide, the status record and the ring
// entry of the sizes the callers allocate.
static_assert(sizeof(url_info) == 7 * sizeof(void*), "url_info holds seven pointer-wide fields");
static_assert(sizeof(dl_status) == 260, "status record of 260 bytes");
static_assert(sizeof(dl_ring_record) == 128, "ring record of 128 bytes");

namespace fetchkit {

namespace {

// Longest text option kept, NUL excluded.
constexpr size_t kMaxTextOption = 511;

// Every option as the callers set it. A value-initialised Options is the state after
// dl_config_init, so the defaults of the numeric options are the member initialisers of Settings.
struct Options {
    std::string user_agent;
    std::string trust_path;           // option 1
    std::string trust_use_path;       // option 11
    // Tells "set to an empty text" from "never set". With option 1 at "a" and option 11 set to "",
    // transfers see an empty trust folder, not "a".
    bool trust_use_path_set = false;
    std::string server_file;          // option 2
    std::string server_use_file;      // option 12
    bool server_use_file_set = false;
    Settings numbers;                 // the numeric options (its texts unused)
};

// Guards g_options. set_option holds it while store_ring_entry takes the ring table's mutex, so
// code holding that one must not lock this one.
std::mutex g_mutex;
Options g_options;

// Atomic, like the log switches below, so reporting a call or writing a log line needs no lock.
std::atomic<fetchkitx_call_hook> g_call_hook{nullptr};

std::atomic<bool> g_log_on{true};
std::atomic<int> g_log_level{LOGSINK_NORMAL};

// Refuses a text that is too long instead of cutting it: 511 characters pass, 512 do not. strnlen
// looks at 512 bytes at the most, and an empty text is accepted.
bool read_text(const void* value, std::string& out) {
    if (value == nullptr) return false;
    const char* text = static_cast<const char*>(value);
    size_t length = strnlen(text, kMaxTextOption + 1);
    if (length > kMaxTextOption) return false;
    out.assign(text, length);
    return true;
}

// Reads a 32-bit integer through memcpy, so the caller's pointer needs no particular alignment.
// `out` keeps its value when the number is null or outside the inclusive range.
bool read_int(const void* value, int lowest, int highest, int& out) {
    if (value == nullptr) return false;
    int32_t number;
    std::memcpy(&number, value, sizeof number);
    if (number < lowest || number > highest) return false;
    out = number;
    return true;
}

// Checks each value before storing it, so a refused option leaves the earlier setting in force.
// Returns 0 or -1; an unknown id gives -1.
int set_option(int id, const void* value) {
    std::string text;
    int number = 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    Settings& numbers = g_options.numbers;
    switch (id) {
        case DL_OPTIONS_USER_AGENT:
            if (!read_text(value, text)) return -1;
            g_options.user_agent = text;
            return 0;
        case DL_OPTIONS_SSL_CA_TRUST_PATH:
        case DL_OPTIONS_SSL_CA_TRUST_USE_PATH:
        case DL_OPTIONS_SSL_CA_SERVER_FILE:
        case DL_OPTIONS_SSL_CA_SERVER_USE_FILE:
            if (!read_text(value, text)) return -1;
            if (id == DL_OPTIONS_SSL_CA_TRUST_PATH) g_options.trust_path = text;
            if (id == DL_OPTIONS_SSL_CA_SERVER_FILE) g_options.server_file = text;
            if (id == DL_OPTIONS_SSL_CA_TRUST_USE_PATH) {
                g_options.trust_use_path = text;
                g_options.trust_use_path_set = true;
            }
            if (id == DL_OPTIONS_SSL_CA_SERVER_USE_FILE) {
                g_options.server_use_file = text;
                g_options.server_use_file_set = true;
            }
            return 0;
        case DL_OPTIONS_SSL_METHOD:  // 0: TLS 1.2 or later
        case DL_OPTIONS_SSL_TRUST:   // 0: the server is verified against the trust set
            // Zero is the one value accepted and nothing is stored, because there is no other mode
            // to choose.
            return read_int(value, 0, 0, number) ? 0 : -1;
        case DL_OPTIONS_MAX_REDIRECT:
            if (!read_int(value, 0, 50, number)) return -1;
            numbers.max_redirects = number;
            return 0;
        case DL_OPTIONS_MAX_FILESIZE:
            if (!read_int(value, 1, INT32_MAX, number)) return -1;
            numbers.max_file_size = number;
            return 0;
        case DL_OPTIONS_TIMEOUT:
            if (!read_int(value, 1, 3600, number)) return -1;
            numbers.timeout_seconds = number;
            return 0;
        case DL_OPTIONS_USEIPV6:
            if (!read_int(value, 0, 1, number)) return -1;
            numbers.ipv6 = number == 1;
            return 0;
        case DL_OPTIONS_SSL_CHECK_CN:
            // The full integer range is let through, so only a null pointer is refused; 2 or -1
            // switch the check on just as 1 does.
            if (!read_int(value, INT32_MIN, INT32_MAX, number)) return -1;
            numbers.check_host_name = number != 0;
            return 0;
        case DL_OPTIONS_RING_CFG: {
            if (value == nullptr) return -1;
            dl_ring_record record;
            std::memcpy(&record, value, sizeof record);
            return store_ring_entry(record);
        }
        default:
            return -1;
    }
}

}  // namespace

// Copies everything under one lock, so a transfer never sees half of a change and later option
// calls do not reach it. The numbers are copied first, because that assignment also overwrites the
// text members.
Settings settings_snapshot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Settings settings = g_options.numbers;
    settings.user_agent = g_options.user_agent;
    settings.trust_folder = g_options.trust_use_path_set ? g_options.trust_use_path : g_options.trust_path;
    settings.device_certificate =
        g_options.server_use_file_set ? g_options.server_use_file : g_options.server_file;
    return settings;
}

// Leaves options 11 and 12 out on purpose of its callers: with option 1 at "a" and option 11 at
// "b", transfers trust "b" while this still answers "a".
CertificatePlaces certificate_places() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return CertificatePlaces{g_options.trust_path, g_options.server_file};
}

void log(int level, const char* format, ...) {
    // Lower numbers are more important: with a threshold of 4, levels 0 to 4 are written and 5 is
    // dropped.
    if (!g_log_on.load(std::memory_order_relaxed) || level > g_log_level.load(std::memory_order_relaxed)) return;
    char line[LOGSINK_LINE_MAX];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // The finished line goes out as an argument of "%s", so a percent sign that came in with an
    // address is not read as a format again. vsnprintf has already cut it to the buffer.
    app_log(FETCHKIT_LOG_MODULE, level, "%s", line);
}

int report_call(const fetchkitx_call& call) {
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces the hook in between.
    const fetchkitx_call_hook hook = g_call_hook.load();
    return hook != nullptr ? hook(&call) : 0;
}

void ensure_curl() {
    // A function-local static is initialised once even when several threads arrive together; the
    // later ones wait for it.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

}  // namespace fetchkit

extern "C" {

// Puts the options and the ring table back to their defaults. The log switches and the call hook
// keep their values, and the hook's answer is ignored here.
int dl_config_init(void) {
    fetchkit::report_call(fetchkitx_call{FETCHKITX_CONFIG_INIT, {}, nullptr, nullptr, nullptr, nullptr, nullptr});
    fetchkit::ensure_curl();
    {
        std::lock_guard<std::mutex> lock(fetchkit::g_mutex);
        fetchkit::g_options = fetchkit::Options();
    }
    fetchkit::clear_ring_table();
    return 0;
}

int dl_log_init(int output, int flags) {
    fetchkit::report_call(fetchkitx_call{FETCHKITX_LOG_INIT, {output, flags}, nullptr, nullptr, nullptr, nullptr, nullptr});
    if (flags != 0) return -1;
    fetchkit::g_log_on = output != 0;
    return 0;
}

int dl_set_log_module_level(int module, int level) {
    fetchkit::report_call(fetchkitx_call{FETCHKITX_LOG_LEVEL, {module, level}, nullptr, nullptr, nullptr, nullptr, nullptr});
    if (module != 0 || level < 0 || level > 9) return -1;
    fetchkit::g_log_level = level;
    return 0;
}

// A non-zero answer from the hook becomes the result and the option is not stored. The warning is
// written after set_option has released its lock.
int dl_set_option(int id, const void* value) {
    int result = fetchkit::report_call(fetchkitx_call{FETCHKITX_SET_OPTION, {id, 0}, value, nullptr, nullptr, nullptr, nullptr});
    if (result == 0) result = fetchkit::set_option(id, value);
    if (result != 0) fetchkit::log(LOGSINK_WARNING, "option %d refused\n", id);
    return result;
}

void fetchkitx_set_call_hook(fetchkitx_call_hook hook) { fetchkit::g_call_hook.store(hook); }

}  // extern "C"
