// String, token and random helpers of the message library, and its allocation hooks.
#include "msg/util.h"

#include <fcntl.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "msg/alloc.h"
#include "msg/arena.h"
#include "rootfs.h"

// With no allocation hook, blocks come from the message arena first and from the C library when
// the arena gives none.
core_alloc_hook_t g_core_util_alloc_hook = nullptr;
core_realloc_hook_t g_core_util_realloc_hook = nullptr;
core_free_hook_t g_core_util_free_hook = nullptr;

namespace {

// Folds ASCII letters only, whatever the locale: 'A' (65) becomes 97, while bytes from 0x80 up
// pass through unchanged.
int fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The system's random device, opened once and kept open; -1 when it cannot be opened.
int random_device() {
    static int fd = -1;
    static std::once_flag once;
    // Threads that get here together share a single open. A failed open leaves -1 for good, so
    // later calls go straight to fallback_random.
    std::call_once(once, [] { fd = rootfs_open("/dev/urandom", O_RDONLY | O_CLOEXEC, 0); });
    return fd;
}

bool read_random(uint32_t* value) {
    int fd = random_device();
    if (fd < 0) return false;
    size_t got = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(value);
    // A read may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // until the value is full. End of file or any other error gives false.
    while (got < sizeof *value) {
        ssize_t n = ::read(fd, bytes + got, sizeof *value - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Used only when the random device cannot be read: mixes clocks, the process id and a
// counter through splitmix64, so successive values still differ and are hard to guess.
uint32_t fallback_random() {
    static std::atomic<uint64_t> counter{0};
    timespec mono{}, real{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    clock_gettime(CLOCK_REALTIME, &real);
    // The counter moves on with each call, so two calls that read the same clock values still
    // start from different numbers.
    uint64_t x = counter.fetch_add(0x9E3779B97F4A7C15ULL) ^ static_cast<uint64_t>(mono.tv_nsec) ^
                 (static_cast<uint64_t>(real.tv_sec) << 32) ^ (static_cast<uint64_t>(getpid()) << 16) ^
                 static_cast<uint64_t>(real.tv_nsec);
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return static_cast<uint32_t>(x ^ (x >> 32));
}

}  // namespace

// A block outside the arena is released by whichever free hook is installed at that moment, so
// change the hooks only while no such block is in use. The three stores take no lock.
void core_util_set_allocators(core_alloc_hook_t alloc, core_realloc_hook_t realloc, core_free_hook_t release) {
    g_core_util_alloc_hook = alloc;
    g_core_util_realloc_hook = realloc;
    g_core_util_free_hook = release;
}

// Looks at the allocation hook alone, as core_util_malloc does: a free or realloc hook by itself
// does not turn the arena off.
bool core_util_has_hooks() { return g_core_util_alloc_hook != nullptr; }

namespace {

// Takes what the fast path of core_util_malloc leaves over. A null from the hook is final; a null
// from the arena falls back to malloc.
__attribute__((noinline)) void* malloc_slow(size_t size) {
    if (g_core_util_alloc_hook != nullptr) return g_core_util_alloc_hook(size);
    void* block = msg_arena_alloc(size);
    return block != nullptr ? block : std::malloc(size);
}

__attribute__((noinline)) void free_outside_arena(void* block) {
    if (g_core_util_free_hook != nullptr)
        g_core_util_free_hook(block);
    else
        std::free(block);
}

}  // namespace

// The fast paths of the arena stand apart from the rest, which is called (without needing
// registers saved here).
void* core_util_malloc(size_t size) {
    // The subtraction is unsigned, so a size of 0 wraps to the largest value and fails the same
    // test that turns away blocks above kMsgArenaLargestBlock.
    if (g_core_util_alloc_hook == nullptr && t_msg_arena_open.depth > 0 && size - 1 < kMsgArenaLargestBlock) {
        if (void* block = msg_arena_alloc_in_open_slot(size)) return block;
    }
    return malloc_slow(size);
}

void* core_util_calloc(size_t size) {
    void* block = g_core_util_alloc_hook ? g_core_util_alloc_hook(size) : msg_arena_alloc(size);
    if (block == nullptr) return g_core_util_alloc_hook ? nullptr : std::calloc(1, size);
    // Memory from a hook or the arena may hold old bytes and is cleared here; the calloc block
    // returned above is already zero.
    std::memset(block, 0, size);
    return block;
}

void* core_util_realloc(void* block, size_t size) {
    if (block == nullptr && g_core_util_realloc_hook == nullptr) return core_util_malloc(size);  // a new buffer may be the arena's
    // An arena block cannot be handed to realloc, so its contents move to a new block, cut to the
    // smaller of the two sizes. The old block is freed only after the copy, and stays valid when
    // no new one can be had.
    if (msg_arena_owns(block)) {
        void* moved = core_util_malloc(size);
        if (moved == nullptr) return nullptr;
        const size_t kept = msg_arena_block_size(block);
        std::memcpy(moved, block, kept < size ? kept : size);
        msg_arena_free(block);
        return moved;
    }
    return g_core_util_realloc_hook ? g_core_util_realloc_hook(block, size) : std::realloc(block, size);
}

void core_util_free(void* block) {
    auto* at = static_cast<char*>(block);
    const char* base = g_msg_arena_base.load(std::memory_order_relaxed);
    // One comparison tells an arena block (an address below the base wraps around).
    const size_t offset = reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(base);
    if (base == nullptr || offset >= kMsgArenaBytes) return free_outside_arena(block);
#ifdef MSG_ARENA_ASAN
    msg_arena_free_at(at, offset);
#else
    const size_t slot = offset / kMsgArenaSlotBytes;
    const uint32_t range = g_msg_arena_text[slot].load(std::memory_order_relaxed);
    const uint32_t begin = range >> 16;
    // The high half of range is where the slot's text area begins, the low half where it ends.
    // With 100 and 300, offset 150 gives 50 >= 200, false, so it is a view with no state word of
    // its own; offset 40 wraps to a huge number and counts as a block, whose state word lies 4
    // bytes before it.
    if (offset % kMsgArenaSlotBytes - begin >= (range & 0xFFFF) - begin) {  // a block, not a view
        auto* state = reinterpret_cast<uint32_t*>(at - 4);
        if (*state != kMsgArenaLive) msg_arena_bad_free(block);
        *state = kMsgArenaFreed;
    }
    msg_arena_open_slot_t& open = t_msg_arena_open;
    // A block of the slot this thread has open only lowers a thread-local count.
    if (static_cast<int>(slot) == open.slot) {
        --open.taken;
        return;
    }
    msg_arena_pending_t& pending = t_msg_arena_pending;
    // Frees that fall in the pending slot are gathered in a thread-local count instead of each
    // going through msg_arena_free_elsewhere.
    if (pending.depth > 0 && static_cast<int>(slot) == pending.slot) {
        ++pending.count;
        return;
    }
    msg_arena_free_elsewhere(at);
#endif
}

int core_util_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// dest needs room for n + 1 bytes, as the 0 is written at dest[n] even when src is shorter.
char* core_util_strncpy(char* dest, const char* src, size_t n) {
    std::strncpy(dest, src, n);
    dest[n] = '\0';
    return dest;
}

// Copies exactly n bytes without looking for a 0, so all n must be readable. The caller releases
// the copy with core_util_free.
char* core_util_strndup(const char* text, size_t n) {
    auto* copy = static_cast<char*>(core_util_malloc(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

char* core_util_strdup(const char* text) {
    if (text == nullptr) return nullptr;
    return core_util_strndup(text, std::strlen(text));
}

bool core_util_copy_optional(const char* source, char** copy) {
    *copy = nullptr;
    if (source == nullptr) return true;
    *copy = core_util_strdup(source);
    return *copy != nullptr;
}

// A range that is empty or all blanks gives an empty string, so null still means only that memory
// failed.
char* core_util_strdup_trimmed(const char* begin, const char* end) {
    while (begin < end && core_util_is_blank(*begin)) ++begin;
    while (end > begin && core_util_is_blank(end[-1])) --end;
    return core_util_strndup(begin, static_cast<size_t>(end - begin));
}

// Returns the position of the terminating 0, so that the next piece can be written there without
// measuring the text again.
char* core_util_strcpy_end(char* dest, const char* src) {
    size_t n = std::strlen(src);
    std::memcpy(dest, src, n + 1);
    return dest + n;
}

char* core_util_strncpy_end(char* dest, const char* src, size_t n) {
    std::memmove(dest, src, n);
    dest[n] = '\0';
    return dest + n;
}

// pos must point into *buffer. It is kept as an offset because growing may move the block: with
// capacity 16, 12 bytes used and 8 to add, 21 are needed and the buffer grows to 16 + 8 + 10 = 34.
// On null the old buffer is still the caller's.
char* core_util_str_append(char** buffer, size_t* capacity, char* pos, const char* text) {
    size_t used = static_cast<size_t>(pos - *buffer);
    size_t length = std::strlen(text);
    if (used + length + 1 > *capacity) {
        size_t grown = *capacity + length + 10;
        auto* block = static_cast<char*>(core_util_realloc(*buffer, grown));
        if (block == nullptr) return nullptr;
        *buffer = block;
        *capacity = grown;
        pos = block + used;
    }
    return core_util_strcpy_end(pos, text);
}

// Writes n + 1 bytes of dest in every case but a null src: " ab " with n = 6 gives "ab" and five
// zeros. The move allows dest and src to overlap.
char* core_util_clrncpy(char* dest, const char* src, size_t n) {
    if (src == nullptr) return nullptr;
    const char* begin = src;
    const char* end = src + strnlen(src, n);
    while (begin < end && core_util_is_blank(*begin)) ++begin;
    while (end > begin && core_util_is_blank(end[-1])) --end;
    size_t length = static_cast<size_t>(end - begin);
    std::memmove(dest, begin, length);
    std::memset(dest + length, 0, n + 1 - length);
    return dest;
}

int core_util_clrspace(char* text) {
    if (text == nullptr) return -1;
    char* begin = text;
    char* end = text + std::strlen(text);
    while (begin < end && core_util_is_blank(*begin)) ++begin;
    while (end > begin && core_util_is_blank(end[-1])) --end;
    size_t length = static_cast<size_t>(end - begin);
    std::memmove(text, begin, length);
    text[length] = '\0';
    return 0;
}

int core_util_tolower(char* text) {
    for (; *text != '\0'; ++text) *text = static_cast<char>(fold(static_cast<unsigned char>(*text)));
    return 0;
}

int core_util_strcasecmp(const char* a, const char* b) { return core_util_strncasecmp(a, b, SIZE_MAX); }

int core_util_strncasecmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // A 0 in only one of the texts differs after folding too, so the comparison stops there
        // and reads past neither end.
        if (a[i] == b[i]) {  // equal bytes need no folding
            if (a[i] == '\0') return 0;
            continue;
        }
        int ca = fold(static_cast<unsigned char>(a[i]));
        int cb = fold(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    return 0;
}

// An empty needle matches at the start of haystack, since comparing zero bytes gives 0.
const char* core_util_strcasestr(const char* haystack, const char* needle) {
    size_t length = std::strlen(needle);
    for (const char* p = haystack;; ++p) {
        if (core_util_strncasecmp(p, needle, length) == 0) return p;
        if (*p == '\0') return nullptr;
    }
}

// c is tested before stop, so a byte equal to both counts as found. A stop of 0 means no stop
// character.
const char* core_util_strchr_before(const char* text, int c, int stop) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == static_cast<char>(c)) return p;
        if (stop != 0 && *p == static_cast<char>(stop)) return nullptr;
    }
    return nullptr;
}

// Text after the number is ignored, so "12ab" gives 12, and text without a number gives 0. The -1
// for null or out of range cannot be told from a parsed "-1".
int core_util_atoi(const char* text) {
    if (text == nullptr) return -1;
    errno = 0;
    // Up to nine digits alone, as a Content-Length mostly is, cannot leave the int range.
    int digits = 0;
    int quick = 0;
    while (digits < 9 && text[digits] >= '0' && text[digits] <= '9') quick = quick * 10 + (text[digits++] - '0');
    if (digits > 0 && text[digits] == '\0') return quick;
    long value = std::strtol(text, nullptr, 10);
    // The result the 32-bit target gives: anything outside the int range is refused.
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) return -1;
    return static_cast<int>(value);
}

// Cuts the text before the delimiter: "INVITE sip:a" with a space gives "INVITE" and leaves *next
// at the 's'. An empty token, or a line end or 0 before the delimiter, gives -1; failed memory
// gives -4. *next is null on either failure.
int core_util_set_next_token(char** token, const char* text, int delimiter, const char** next) {
    *next = nullptr;
    const char* stop = text;
    while (*stop != '\0' && *stop != static_cast<char>(delimiter) && *stop != '\r' && *stop != '\n') ++stop;
    if (*stop == '\0' || *stop != static_cast<char>(delimiter) || stop == text) return -1;
    *token = core_util_strndup(text, static_cast<size_t>(stop - text));
    if (*token == nullptr) return -4;
    *next = stop + 1;
    return 0;
}

// A quote counts only after an even number of backslashes, as each pair is itself an escaped
// backslash. In a\"b" the quote at index 2 follows one backslash and is passed over; the one at
// index 4 is returned.
const char* core_util_quote_find(const char* text) {
    for (const char* quote = std::strchr(text, '"'); quote != nullptr; quote = std::strchr(quote + 1, '"')) {
        size_t backslashes = 0;
        while (quote - backslashes > text && quote[-1 - static_cast<ptrdiff_t>(backslashes)] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
    }
    return nullptr;
}

char* core_util_enquote(const char* text) {
    size_t length = std::strlen(text);
    // Worst case: every byte gains a backslash, plus two quotes and the 0.
    auto* result = static_cast<char*>(core_util_malloc(2 * length + 3));
    if (result == nullptr) return nullptr;
    char* out = result;
    *out++ = '"';
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\' || *p == 0x7F) {
            *out++ = '\\';
            *out++ = *p;
        } else if (*p == '\r' || *p == '\n') {
            *out++ = ' ';
        } else {
            *out++ = *p;
        }
    }
    *out++ = '"';
    *out = '\0';
    return result;
}

// Works in place, as the output never gets ahead of the reading position: "a\"b" in quotes becomes
// a"b. Text that does not start with a quote is left alone.
void core_util_dequote(char* text) {
    if (text[0] != '"') return;
    size_t length = std::strlen(text);
    if (length > 1 && text[length - 1] == '"') text[--length] = '\0';
    char* out = text;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (*p == '\\' && *++p == '\0') break;
        *out++ = *p;
    }
    *out = '\0';
}

// Drops the first and last byte and keeps backslashes as they are, unlike core_util_dequote. A
// lone quote gives an empty string.
char* core_util_strdup_unquoted(const char* text) {
    if (text[0] != '"') return core_util_strdup(text);
    size_t length = std::strlen(text);
    return core_util_strndup(text + 1, length < 2 ? 0 : length - 2);
}

// Reading the bytes as unsigned gives the same hash whether or not char is signed. "a" gives 5381
// * 33 + 97 = 177670; longer texts wrap modulo 2^32, and case matters.
uint32_t core_util_hash(const char* text) {
    uint32_t hash = 5381;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) hash = hash * 33 + *p;
    return hash;
}

int core_util_random_number() {
    for (;;) {
        uint32_t value = 0;
        if (!read_random(&value)) value = fallback_random();
        // Clearing the top bit keeps the value from turning negative as an int, and 0 is drawn
        // again, so results run from 1 to INT_MAX.
        value &= 0x7FFFFFFFu;
        if (value != 0) return static_cast<int>(value);
    }
}

int core_util_usleep(long microseconds) {
    timeval timeout{};
    if (microseconds < 1000000) {
        timeout.tv_usec = microseconds;
    } else {
        timeout.tv_sec = microseconds / 1000000;
    }
    return ::select(0, nullptr, nullptr, nullptr, &timeout);
}
