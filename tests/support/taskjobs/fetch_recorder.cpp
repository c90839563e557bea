// Recording of the transfer library's calls through its test hook.
#include "support/fetch_recorder.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace support {
namespace {

// A hook, set for as long as a recorder lives, copies each call of the transfer library into a
// process-wide list and answers 0 or the code of a failure that the test asked for. The
// constructor and the destructor both empty the lists. Because hook and lists are shared, only one
// recorder may live at a time: a second would wipe the first one's records, and the first to go
// would remove the hook for both.
struct Failure {
    fetchkitx_function function;
    int option;
    int code;
};

std::mutex g_mutex;
std::vector<FetchRecorder::Call> g_calls;
std::vector<Failure> g_failures;

// A text option has to be listed here, or record() copies the first bytes of its characters as an
// integer.
bool text_option(int id) {
    return id == DL_OPTIONS_USER_AGENT || id == DL_OPTIONS_SSL_CA_TRUST_PATH || id == DL_OPTIONS_SSL_CA_SERVER_FILE ||
           id == DL_OPTIONS_SSL_CA_TRUST_USE_PATH || id == DL_OPTIONS_SSL_CA_SERVER_USE_FILE;
}

// Building a std::string from a null pointer is undefined, so null becomes "".
std::string text(const char* value) { return value ? value : ""; }

// The body length that the header text's Content-Length gives, else the body's text length.
size_t body_length(const url_info& info) {
    const char* header = info.header ? info.header : "";
    // Steps line by line; a last line without a newline moves to the terminating zero, which ends
    // the loop.
    for (const char* line = header; *line;) {
        // 15 is the length of "Content-Length:". Case is ignored and strtoul skips blanks, so
        // "content-length: 12" gives 12.
        if (strncasecmp(line, "Content-Length:", 15) == 0) return std::strtoul(line + 15, nullptr, 10);
        const char* end = std::strchr(line, '\n');
        line = end ? end + 1 : line + std::strlen(line);
    }
    // Stops at the first zero byte, so a binary body is copied whole only if the header gives its
    // length.
    return std::strlen(info.body);
}

int record(const fetchkitx_call* call) {
    FetchRecorder::Call copy;
    copy.function = call->function;
    copy.number[0] = call->number[0];
    copy.number[1] = call->number[1];
    // The value is an untyped pointer, and the option id decides how it is read. With a null value
    // the copy keeps its defaults.
    if (call->function == FETCHKITX_SET_OPTION && call->value) {
        const int id = call->number[0];
        if (text_option(id))
            copy.text = static_cast<const char*>(call->value);
        else if (id == DL_OPTIONS_RING_CFG)
            std::memcpy(&copy.ring, call->value, sizeof copy.ring);
        else
            std::memcpy(&copy.integer, call->value, sizeof copy.integer);
    }
    if (const url_info* info = call->info) {
        copy.method = info->method;
        copy.url = text(info->url);
        copy.user = text(info->user);
        copy.password = text(info->password);
        copy.header = text(info->header);
        copy.has_body = info->body != nullptr;
        if (info->body) copy.body.assign(info->body, body_length(*info));
    }
    // The call's own URL wins over the one in the request record.
    copy.url = call->url ? call->url : copy.url;
    copy.extra = text(call->extra);
    copy.path = text(call->path);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(copy);
    // The call is already recorded, even if it now fails. The first match in the order of the
    // fail() calls wins: after a failure for every option with code 5, a later one for option 9
    // with code 7 still answers 5.
    for (const Failure& failure : g_failures)
        if (failure.function == call->function &&
            (call->function != FETCHKITX_SET_OPTION || failure.option < 0 || failure.option == call->number[0]))
            return failure.code;
    return 0;
}

}  // namespace

FetchRecorder::FetchRecorder() {
    forget();
    fetchkitx_set_call_hook(record);
}

// The hook goes first, so that no new call is routed into the lists once they are emptied.
FetchRecorder::~FetchRecorder() {
    fetchkitx_set_call_hook(nullptr);
    forget();
}

void FetchRecorder::forget() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    g_failures.clear();
}

std::vector<FetchRecorder::Call> FetchRecorder::calls() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

std::vector<FetchRecorder::Call> FetchRecorder::calls(fetchkitx_function function) const {
    std::vector<Call> selected;
    for (const Call& call : calls())
        if (call.function == function) selected.push_back(call);
    return selected;
}

std::vector<int> FetchRecorder::option_ids() const {
    std::vector<int> ids;
    for (const Call& call : calls(FETCHKITX_SET_OPTION)) ids.push_back(call.number[0]);
    return ids;
}

void FetchRecorder::fail(fetchkitx_function function, int code, int option) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failures.push_back({function, option, code});
}

void FetchRecorder::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

}  // namespace support
