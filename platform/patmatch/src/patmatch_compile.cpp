// Compiling patterns for whole-text matching, and the set of kept compiled patterns.
#include <mutex>
#include <string>
#include <unordered_map>

#include "patmatch.h"
#include "patmatch_internal.h"

namespace patmatch {
namespace {

// Compiles patterns so that a match has to cover the whole text, and counts the users of each kept
// compiled form. Lookups copy the shared pointer under the set's mutex, so a match can go on with
// its code after the last Drop has erased the entry. Compiling runs outside the mutex, both for a
// pattern that is not kept and for the first Keep, so a slow pattern holds up no other call.
struct Kept {
    Code code;            // empty: the pattern does not compile
    std::string failure;  // then the compiler's message
    int keeps = 0;
};

struct KeptSet {
    std::mutex mutex;
    std::unordered_map<std::string, Kept> patterns;
    bool keeping = true;
};

KeptSet& kept_set() {
    // Never destroyed: owners of kept patterns may drop them while the process ends.
    static KeptSet* set = new KeptSet;
    return *set;
}

pcre2_compile_context* compile_context() {
    static pcre2_compile_context* context = [] {
        pcre2_compile_context* made = pcre2_compile_context_create(nullptr);
        pcre2_set_max_pattern_length(made, PATMATCH_PATTERN_MAX);
        return made;
    }();
    return context;
}

// Anchoring both ends at compile time makes the engine backtrack for a match that reaches the end:
// a|ab matches the text ab through its second branch. On failure the returned pointer is empty.
Code compile(const char* pattern, std::string* message) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, compile_context());
    if (code) return Code(code, pcre2_code_free);
    if (message) {
        PCRE2_UCHAR text[256];
        // A negative result means the engine gave no complete message; the text then shrinks to
        // the offset part.
        if (pcre2_get_error_message(error, text, sizeof text) < 0) text[0] = '\0';
        *message = reinterpret_cast<const char*>(text);
        *message += " at offset " + std::to_string(offset);
    }
    return Code();
}

}  // namespace

Code compiled(const char* pattern) {
    KeptSet& set = kept_set();
    {
        std::lock_guard<std::mutex> lock(set.mutex);
        auto found = set.patterns.find(pattern);
        if (found != set.patterns.end()) return found->second.code;
    }
    return compile(pattern, nullptr);
}

// Built once on first use and only read by matches afterwards, which lets threads share it.
pcre2_match_context* limits() {
    static pcre2_match_context* context = [] {
        pcre2_match_context* made = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(made, PATMATCH_MATCH_LIMIT);
        pcre2_set_depth_limit(made, PATMATCH_DEPTH_LIMIT);
        pcre2_set_heap_limit(made, PATMATCH_HEAP_LIMIT_KIB);
        return made;
    }();
    return context;
}

}  // namespace patmatch

namespace {

int keep_result(const patmatch::Kept& entry, char* message, size_t size) {
    if (entry.code) return 0;
    if (message && size > 0) {
        // One byte is held back because copy adds no zero: a message of 60 characters in a buffer
        // of 10 gives 9 characters and the zero.
        size_t length = entry.failure.copy(message, size - 1);
        message[length] = '\0';
    }
    return PATMATCH_BAD_PATTERN;
}

}  // namespace

int regExpx_Keep(const char* pattern, char* message, size_t size) {
    if (!pattern) return PATMATCH_BAD_PATTERN;
    patmatch::KeptSet& set = patmatch::kept_set();
    {
        std::lock_guard<std::mutex> lock(set.mutex);
        auto found = set.patterns.find(pattern);
        if (found != set.patterns.end()) {
            // A pattern already kept is counted even while keeping is off, so its Drop stays
            // balanced.
            ++found->second.keeps;
            return keep_result(found->second, message, size);
        }
    }
    patmatch::Kept made;
    made.code = patmatch::compile(pattern, &made.failure);
    std::lock_guard<std::mutex> lock(set.mutex);
    if (!set.keeping) return keep_result(made, message, size);
    // Another thread may have kept the same text meanwhile; its entry serves both.
    patmatch::Kept& entry = set.patterns.emplace(pattern, std::move(made)).first->second;
    ++entry.keeps;
    return keep_result(entry, message, size);
}

void regExpx_Drop(const char* pattern) {
    if (!pattern) return;
    patmatch::KeptSet& set = patmatch::kept_set();
    std::lock_guard<std::mutex> lock(set.mutex);
    auto found = set.patterns.find(pattern);
    // Keep, Keep, Drop leaves a count of 1 and the entry in place; a second Drop erases it.
    if (found != set.patterns.end() && --found->second.keeps == 0) set.patterns.erase(found);
}

void regExpx_SetKeeping(int on) {
    patmatch::KeptSet& set = patmatch::kept_set();
    std::lock_guard<std::mutex> lock(set.mutex);
    set.keeping = on != 0;
}

size_t regExpx_KeptCount(void) {
    patmatch::KeptSet& set = patmatch::kept_set();
    std::lock_guard<std::mutex> lock(set.mutex);
    return set.patterns.size();
}
