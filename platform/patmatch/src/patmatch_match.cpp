// Whole-text match and rewrite of a text with a compiled pattern, within the match limits.
#include <memory>

#include "patmatch.h"
#include "patmatch_internal.h"

namespace {

using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

// Runs a compiled pattern over a whole text, either to test it or to rewrite it. Both calls reject
// null arguments, fetch the code, size the match data from it and then turn the engine's result
// into this library's codes. The code pointer stays in a local variable, which keeps the compiled
// form alive until the call ends.
MatchData match_data(const patmatch::Code& code) {
    return MatchData(pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
}

PCRE2_SPTR bytes(const char* text) { return reinterpret_cast<PCRE2_SPTR>(text); }

}  // namespace

int regExp_IsMatchedExact(const char* pattern, const char* text) {
    if (!pattern || !text) return PATMATCH_BAD_PATTERN;
    patmatch::Code code = patmatch::compiled(pattern);
    if (!code) return PATMATCH_BAD_PATTERN;
    MatchData data = match_data(code);
    if (!data) return PCRE2_ERROR_NOMEMORY;
    int found = pcre2_match(code.get(), bytes(text), PCRE2_ZERO_TERMINATED, 0, 0, data.get(), patmatch::limits());
    if (found >= 0) return 0;
    // The engine's no-match code is -1, the same number as PATMATCH_BAD_PATTERN, so it has to be
    // translated.
    return found == PCRE2_ERROR_NOMATCH ? PATMATCH_NO_MATCH : found;
}

int regExp_Replace(const char* pattern, const char* text, const char* replacement, char* buffer, size_t size) {
    if (!buffer || size == 0) return PATMATCH_BAD_PATTERN;
    // Cleared before the other arguments are looked at, so text, pattern and replacement must not
    // share this buffer.
    buffer[0] = '\0';
    if (!pattern || !text || !replacement) return PATMATCH_BAD_PATTERN;
    patmatch::Code code = patmatch::compiled(pattern);
    if (!code) return PATMATCH_BAD_PATTERN;
    MatchData data = match_data(code);
    if (!data) return PCRE2_ERROR_NOMEMORY;
    PCRE2_SIZE length = size;
    int done = pcre2_substitute(code.get(), bytes(text), PCRE2_ZERO_TERMINATED, 0,
                                PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_UNKNOWN_UNSET, data.get(),
                                patmatch::limits(), bytes(replacement), PCRE2_ZERO_TERMINATED,
                                reinterpret_cast<PCRE2_UCHAR*>(buffer), &length);
    if (done > 0) return 0;
    // A failed substitution may leave part of a result behind.
    buffer[0] = '\0';
    if (done == 0) return PATMATCH_NO_MATCH;
    return done == PCRE2_ERROR_NOMATCH ? PATMATCH_NO_MATCH : done;
}
