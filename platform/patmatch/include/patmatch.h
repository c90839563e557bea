#pragma once
/*
 * Whole-text regular-expression matching and rewriting, Perl-compatible dialect (PCRE2).
 *
 * A pattern matches only the whole text (as if written ^(?:pattern)$). Texts are plain bytes
 * (no UTF mode); '.' does not match a newline. Patterns may come from provisioned files, so
 * every match is bounded: a pattern longer than PATMATCH_PATTERN_MAX bytes does not compile, and
 * a match that needs more than PATMATCH_MATCH_LIMIT steps, a deeper backtracking or more than
 * PATMATCH_HEAP_LIMIT_KIB of memory ends without a match (its error code) instead of running on.
 *
 * A pattern is compiled at each call unless it is kept: regExpx_Keep compiles it once and every
 * later call with the same pattern text uses that compiled form until as many regExpx_Drop calls
 * as Keep calls have been made. A kept pattern that does not compile matches nothing and costs
 * nothing further. All calls are safe from any thread.
 */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PATMATCH_PATTERN_MAX 4096
#define PATMATCH_MATCH_LIMIT 100000
#define PATMATCH_DEPTH_LIMIT 5000
#define PATMATCH_HEAP_LIMIT_KIB 2048

/* Return codes besides 0 and the matching engine's own (negative) error codes, such as
 * -47 (match limit), -48 (result does not fit the buffer) or -49 (unknown group reference). */
#define PATMATCH_NO_MATCH 1
#define PATMATCH_BAD_PATTERN (-1) /* null argument, or the pattern does not compile */

/* 0 when the whole text matches the pattern; otherwise PATMATCH_NO_MATCH, PATMATCH_BAD_PATTERN
 * or the engine's error code. */
int regExp_IsMatchedExact(const char *pattern, const char *text);

/* Rewrites a text that the pattern matches whole into `replacement`, where $n and ${n} stand for
 * group n (a group that did not take part, or does not exist, gives the empty text) and $$ for
 * "$"; every other character is copied. 0 when the result and its NUL fit the `size` bytes at
 * `buffer`; otherwise a code as above, and the buffer holds the empty text (when size > 0). */
int regExp_Replace(const char *pattern, const char *text, const char *replacement, char *buffer,
                   size_t size);

/* Keeps the compiled form of the pattern for the calls above. 0 when it compiles; otherwise
 * PATMATCH_BAD_PATTERN, with the compiler's message (and the offset where it failed) in `message`
 * when given. Either way the pattern counts as kept until regExpx_Drop. */
int regExpx_Keep(const char *pattern, char *message, size_t size);

/* Undoes one regExpx_Keep of the pattern; nothing when it is not kept. */
void regExpx_Drop(const char *pattern);

/* Benchmarks: with 0, regExpx_Keep only checks the pattern and keeps nothing, so every match
 * compiles again; 1 (the start value) keeps. Affects later Keep calls only. */
void regExpx_SetKeeping(int on);

/* The number of distinct patterns kept now. */
size_t regExpx_KeptCount(void);

#ifdef __cplusplus
}
#endif
