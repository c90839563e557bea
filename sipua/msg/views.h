#pragma once
// Texts of a message being parsed as views into the parser's copy of it: while a view scope is
// open on a thread, a text cut from a range of the copy is that range ended in place (the byte
// after it overwritten with a 0) and counted on the copy's arena slot, instead of a block of its
// own. The overwritten bytes are logged, so that a header whose value failed to parse gets its
// text back whole (for the error line and the fallbacks that read it again).
#include <cstddef>

#include "msg/alloc.h"
#include "msg/arena.h"
#include "msg/util.h"

struct msg_view_region_t {
    const char* begin;
    const char* end;  // the copy's terminating 0
    int views;        // cut so far; counted on the copy's arena slot when the copy is released
    int hold;         // the most views that can be counted so
};

extern __thread msg_view_region_t t_msg_view_region;

constexpr int kMsgCutLogSize = 64;

// The bytes overwritten by cuts since the log was last cleared; a cut that finds the log full
// makes a copy instead.
struct msg_cut_log_t {
    char* at[kMsgCutLogSize];
    char was[kMsgCutLogSize];
    int count;
    // The bytes of the views cut since the log was last cleared, from the lowest begin to the
    // highest end (kept under AddressSanitizer only, which poisons freed views).
    const char* lowest;
    const char* highest;
};

extern __thread msg_cut_log_t t_msg_cut_log;

// While one exists, ranges of [begin, end) are cut as views (end: the copy's 0; begin: a text
// area of the arena, which the scope releases when it ends, its views counted; or NULL).
class msg_view_scope_t {
public:
    msg_view_scope_t(const char* begin, const char* end);
    ~msg_view_scope_t();
    msg_view_scope_t(const msg_view_scope_t&) = delete;
    msg_view_scope_t& operator=(const msg_view_scope_t&) = delete;

private:
    msg_view_region_t saved_;
};

// The text of [begin, end): a view when the range lies in the open view region, else a copy;
// NULL when memory fails.
char* msg_text(const char* begin, const char* end);

// The text of [begin, end) without its leading and trailing blanks (space, tab, CR, LF).
char* msg_text_trimmed(const char* begin, const char* end);

// Forgets the logged cuts (they stay).
inline void msg_cuts_keep() {
    t_msg_cut_log.count = 0;
    t_msg_cut_log.lowest = t_msg_cut_log.highest = nullptr;
}

// Puts back the bytes the logged cuts overwrote, newest first.
void msg_cuts_undo();
