// Board services of the system-on-chip support: capability answers, clock requests, MAC text.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "hk_board.h"
#include "hk_internal.h"

namespace {

// Bounds the request log only: request 257 still changes the rate in g_clocks but leaves no entry.
constexpr size_t kClockRequestsKept = 256;
constexpr const char* kDefaultMacText = "02:00:00:00:00:01";  // locally administered

std::mutex g_mutex;
// Keyed by capability and index; a pair without an entry gets the default answer.
std::map<std::pair<int, int>, int> g_caps;
std::map<int, unsigned int> g_clocks;
std::vector<std::pair<int, unsigned int>> g_clock_requests;
std::condition_variable g_reset_done;
unsigned int g_resets = 0;

}  // namespace

char phone_macaddr[HK_MACADDR_TEXT_SIZE];
unsigned char phone_hwversion[HK_HWVERSION_SIZE];

extern "C" int hk_board_cap_is_present(int capability, int index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_caps.find({capability, index});
    if (found != g_caps.end()) return found->second;
    // With no answer set, capability 1 is present at every index and the others are absent: (1, 5)
    // gives 1, (4, 0) gives 0.
    return capability == 1 ? 1 : 0;
}

extern "C" void hk_board_set_cap(int capability, int index, int answer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_caps[{capability, index}] = answer;
}

extern "C" unsigned int hk_board_set_clock_frequency(int clock, unsigned int hz) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_clocks[clock] = hz;
    // A full log keeps the oldest requests and drops the new one.
    if (g_clock_requests.size() < kClockRequestsKept) g_clock_requests.emplace_back(clock, hz);
    return hz;
}

extern "C" unsigned int hk_board_clock_frequency(int clock) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_clocks.find(clock);
    // A clock that was not set since the last reset reads as 0 Hz.
    return found == g_clocks.end() ? 0 : found->second;
}

extern "C" size_t hk_board_clock_request_count(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_clock_requests.size();
}

extern "C" int hk_board_clock_request_get(size_t index, int* clock, unsigned int* hz) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Past the end, the two outputs are left untouched.
    if (index >= g_clock_requests.size()) return -1;
    *clock = g_clock_requests[index].first;
    *hz = g_clock_requests[index].second;
    return 0;
}

extern "C" void hk_board_set_macaddr(const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // snprintf cuts a long text to the buffer and still terminates it; null is stored as empty
    // text.
    std::snprintf(phone_macaddr, sizeof phone_macaddr, "%s", text ? text : "");
}

extern "C" void hk_board_reset_now(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_resets;
    // The count changes under the mutex, so a waiter cannot miss it between testing the predicate
    // and going to sleep.
    g_reset_done.notify_all();
}

extern "C" unsigned int hk_board_resets(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_resets;
}

extern "C" void hk_board_wait_reset(void) {
    std::unique_lock<std::mutex> lock(g_mutex);
    // The count is not consumed: after one reset each further wait returns at once, until
    // hk::board_reset zeroes it.
    g_reset_done.wait(lock, [] { return g_resets > 0; });
}

void hk::board_reset() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_caps.clear();
        g_clocks.clear();
        g_clock_requests.clear();
        g_resets = 0;
        std::memset(phone_hwversion, 0, sizeof phone_hwversion);
    }
    // This call takes g_mutex itself, and the mutex is not recursive, so the block above has to
    // end first.
    hk_board_set_macaddr(kDefaultMacText);
}
