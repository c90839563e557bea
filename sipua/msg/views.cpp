// Texts of a message being parsed as views into the parser's copy of it.
#include "msg/views.h"

__thread msg_view_region_t t_msg_view_region = {nullptr, nullptr, 0, 0};
__thread msg_cut_log_t t_msg_cut_log = {};

msg_view_scope_t::msg_view_scope_t(const char* begin, const char* end) : saved_(t_msg_view_region) {
    const int hold = begin != nullptr ? static_cast<int>(msg_arena_text_hold(static_cast<size_t>(end - begin) + 1)) : 0;
    t_msg_view_region = {begin, end, 0, hold};
    msg_cuts_keep();
}

msg_view_scope_t::~msg_view_scope_t() {
    const msg_view_region_t region = t_msg_view_region;
    t_msg_view_region = saved_;
    msg_cuts_keep();
    if (region.begin != nullptr)
        msg_arena_release_text(const_cast<char*>(region.begin), static_cast<size_t>(region.end - region.begin) + 1,
                               region.views);
}

namespace {

// Ends the view [begin, end) in place, the overwritten byte logged (the log has room).
void cut(const char* begin, const char* end) {
    msg_cut_log_t& log = t_msg_cut_log;
    char* at = const_cast<char*>(end);
    if (*at != '\0') {
        log.at[log.count] = at;
        log.was[log.count] = *at;
        ++log.count;
        *at = '\0';
    }
#ifdef MSG_ARENA_ASAN
    if (log.lowest == nullptr || begin < log.lowest) log.lowest = begin;
    if (end > log.highest) log.highest = end;
#else
    static_cast<void>(begin);
#endif
}

// A range outside the region, with a full log, or beyond the views the region can count.
__attribute__((noinline)) char* text_slow(const char* begin, const char* end) {
    msg_view_region_t& region = t_msg_view_region;
    if (begin < region.begin || end > region.end || t_msg_cut_log.count == kMsgCutLogSize)
        return core_util_strndup(begin, static_cast<size_t>(end - begin));
    cut(begin, end);
    msg_arena_count_view(begin);
    return const_cast<char*>(begin);
}

}  // namespace

char* msg_text(const char* begin, const char* end) {
    msg_view_region_t& region = t_msg_view_region;
    if (begin < region.begin || end > region.end || t_msg_cut_log.count == kMsgCutLogSize ||
        region.views >= region.hold)
        return text_slow(begin, end);
    cut(begin, end);
    ++region.views;
    return const_cast<char*>(begin);
}

char* msg_text_trimmed(const char* begin, const char* end) {
    while (begin < end && core_util_is_blank(*begin)) ++begin;
    while (end > begin && core_util_is_blank(end[-1])) --end;
    return msg_text(begin, end);
}

void msg_cuts_undo() {
    msg_cut_log_t& log = t_msg_cut_log;
    // The views of the failed value were freed with their records; its bytes are read again.
    if (log.lowest != nullptr)
        MSG_ARENA_UNPOISON(const_cast<char*>(log.lowest), static_cast<size_t>(log.highest - log.lowest) + 1);
    for (int i = log.count - 1; i >= 0; --i) *log.at[i] = log.was[i];
    msg_cuts_keep();
}
