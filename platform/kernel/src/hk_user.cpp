// User-space access: copies that stop at inaccessible spans, and the capabilities of the caller.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "hk_internal.h"
#include "hk_user.h"

namespace {

// Models user memory as every address from the first page up, minus the spans a test has blocked.
// Both copies and the access check ask accessible() how many leading bytes can be reached, and the
// copies report the rest as not copied. Blocked spans and dropped capabilities share one mutex,
// and hk::user_reset clears both.
constexpr uintptr_t kFirstPage = 0x1000;

struct User {
    std::mutex mutex;
    std::vector<std::pair<uintptr_t, uintptr_t>> blocked;  // [start, end)
    std::set<int> dropped;
};

User& user() {
    static User* instance = new User;
    return *instance;
}

// Bytes from `addr` before the first inaccessible one, at most `n`.
unsigned long accessible(const void* addr, unsigned long n) {
    auto start = reinterpret_cast<uintptr_t>(addr);
    // Null and other addresses below the first page have no accessible bytes, whatever is blocked.
    if (start < kFirstPage) return 0;
    // Shortens the length so that start + n cannot wrap round to a small end.
    if (n > UINTPTR_MAX - start) n = static_cast<unsigned long>(UINTPTR_MAX - start);
    uintptr_t end = start + n;
    std::lock_guard<std::mutex> lock(user().mutex);
    // Each overlapping span can only pull end down, so their order does not matter. For start
    // 0x2000, n 0x100 and a span from 0x2040 to 0x2080, end becomes 0x2040 and 0x40 bytes remain.
    // A span that already covers start gives 0.
    for (const auto& span : user().blocked)
        if (span.first < end && span.second > start) end = span.first > start ? span.first : start;
    return static_cast<unsigned long>(end - start);
}

}  // namespace

extern "C" void hk_user_block(const void* addr, size_t len) {
    auto start = reinterpret_cast<uintptr_t>(addr);
    std::lock_guard<std::mutex> lock(user().mutex);
    user().blocked.emplace_back(start, start + len);
}

extern "C" void hk_user_unblock_all(void) {
    std::lock_guard<std::mutex> lock(user().mutex);
    user().blocked.clear();
}

extern "C" int hk_access_ok(const void* addr, unsigned long size) {
    // A size of 0 passes at any address, null included.
    return accessible(addr, size) == size ? 1 : 0;
}

extern "C" unsigned long hk_copy_to_user(void* to, const void* from, unsigned long n) {
    unsigned long ok = accessible(to, n);
    if (ok) std::memmove(to, from, ok);
    // The result is the number of bytes not copied, so 0 means full success.
    return n - ok;
}

extern "C" unsigned long hk_copy_from_user(void* to, const void* from, unsigned long n) {
    unsigned long ok = accessible(from, n);
    if (ok) std::memmove(to, from, ok);
    // The tail is zeroed so the caller never reads stale buffer contents: with n at 16 and 10
    // bytes accessible, the last 6 are cleared and 6 is returned.
    std::memset(static_cast<char*>(to) + ok, 0, n - ok);
    return n - ok;
}

extern "C" int hk_capable(int capability) {
    std::lock_guard<std::mutex> lock(user().mutex);
    // Capabilities are held unless dropped, so an empty set grants them all.
    return user().dropped.count(capability) ? 0 : 1;
}

extern "C" void hk_set_capable(int capability, int held) {
    std::lock_guard<std::mutex> lock(user().mutex);
    if (held)
        user().dropped.erase(capability);
    else
        user().dropped.insert(capability);
}

void hk::user_reset() {
    std::lock_guard<std::mutex> lock(user().mutex);
    user().blocked.clear();
    user().dropped.clear();
}
