#pragma once
// Compiled patterns shared by the match and rewrite calls: compiling with the limits, the kept set.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace patmatch {

using Code = std::shared_ptr<const pcre2_code>;

// The compiled pattern, kept or compiled now; empty when it does not compile.
Code compiled(const char* pattern);

// The match context carrying the match, depth and heap limits, shared by every call.
pcre2_match_context* limits();

}  // namespace patmatch
