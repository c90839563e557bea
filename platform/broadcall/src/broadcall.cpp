// The paging library's recorder and its test hooks.
#include "broadcall.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stubjournal.h"

namespace {

// Stands in for the paging library by journaling its calls and returning results that tests
// choose. The paging functions build their fields and pass through Recorded, which looks the
// result up by call name. Callbacks are kept until pagingx_raise_event runs one on a thread of its
// own. One mutex guards results and callbacks, and it is not held while a callback runs.
constexpr const char* kComponent = "broadcall";

std::mutex g_mutex;
std::map<std::string, int> g_results;
// Indexed by event - 1: the start event uses slot 0, the stop event slot 1.
paging_event_callback g_callbacks[2] = {nullptr, nullptr};

template <size_t N>
std::string Text(const char (&field)[N]) {
    // strnlen stops at the field's size, so a codec name filling all 16 bytes without a NUL is
    // taken whole and nothing after it is read.
    return std::string(field, strnlen(field, N));
}

std::vector<stubjournal::Field> RecordFields(const PAGING_PARAM_T* page, const int* type = nullptr) {
    // A call with a null page is still recorded, with an empty group as its sole field.
    if (page == nullptr) return {stubjournal::text("group", "")};
    std::vector<stubjournal::Field> fields = {
        stubjournal::text("group", Text(page->szRemoteIP) + ":" + std::to_string(page->iRemotePort))};
    // A pointer tells "no type" from type 0, which is SP_STOP and must be recorded.
    if (type != nullptr) fields.push_back(stubjournal::number("type", *type));
    fields.push_back(stubjournal::number("local_rtp_port", page->iLocalRTPPort));
    fields.push_back(stubjournal::number("remote_rtp_port", page->iRemoteRTPPort));
    fields.push_back(stubjournal::number("paging_in", page->iPagingIn));
    fields.push_back(stubjournal::number("payload", page->iCodecPayload));
    fields.push_back(stubjournal::text("codec", Text(page->szCodecName)));
    fields.push_back(stubjournal::text("local_ip", Text(page->szLocalIP)));
    fields.push_back(stubjournal::text("request_ip", Text(page->szRequestIP)));
    return fields;
}

int Recorded(const char* call, std::vector<stubjournal::Field> fields = {}) {
    // Journaled before the result is looked up, so calls set to fail appear too.
    stubjournal::record(kComponent, call, std::move(fields));
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_results.find(call);
    // A call without a set result succeeds with 0.
    return found != g_results.end() ? found->second : 0;
}

}  // namespace

extern "C" {

int paging_init(void) { return Recorded("paging_init"); }

int paging_set_debug_level(int level) {
    return Recorded("paging_set_debug_level", {stubjournal::number("level", level)});
}

int paging_set_event_callback(int event, paging_event_callback callback) {
    // Also keeps event - 1 inside the two slots.
    if (event != PAGING_EVENT_START && event != PAGING_EVENT_STOP) return -1;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_callbacks[event - 1] = callback;
    }
    return Recorded("paging_set_event_callback",
                    {stubjournal::number("event", event), stubjournal::number("set", callback != nullptr)});
}

int paging_add_listen(PAGING_PARAM_T* page) { return Recorded("paging_add_listen", RecordFields(page)); }
int paging_remove_listen(PAGING_PARAM_T* page) { return Recorded("paging_remove_listen", RecordFields(page)); }
int paging_start(PAGING_PARAM_T* page) { return Recorded("paging_start", RecordFields(page)); }
int paging_stop(PAGING_PARAM_T* page, int type) { return Recorded("paging_stop", RecordFields(page, &type)); }
int paging_exit(void) { return Recorded("paging_exit"); }

}  // extern "C"

void pagingx_set_result(const char* call, int result) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_results[call] = result;
}

void pagingx_reset() {
    // A single lock covers both, so no other thread sees the results cleared with the callbacks
    // still set.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_results.clear();
    g_callbacks[0] = g_callbacks[1] = nullptr;
}

bool pagingx_raise_event(int event, const PAGING_PARAM_T& page) {
    if (event != PAGING_EVENT_START && event != PAGING_EVENT_STOP) return false;
    paging_event_callback callback;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied out under the lock and called after its release: a callback that calls a paging
        // function takes g_mutex again, which would deadlock if it were still held here.
        callback = g_callbacks[event - 1];
    }
    if (callback == nullptr) return false;
    const PAGING_PARAM_T copy = page;
    std::thread library([callback, copy] { callback(&copy); });
    // Waits until the callback has returned, so its effects are complete for the test. The caller
    // must not hold a lock the callback needs, or the join never ends.
    library.join();
    return true;
}
