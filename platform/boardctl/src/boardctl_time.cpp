// The simulated board's clock: the host clock plus an offset kept in the state file.
#include <cstdio>

#include "boardctl.h"
#include "boardctl_internal.h"

namespace {

constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2037;  // the target's 32-bit time_t ends in January 2038

bool in_range(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

extern "C" {

time_t netGetLocalTime(void) {
    return time(nullptr) + static_cast<time_t>(boardx::state_get_int(boardx::key::kClockOffset));
}

int netSetLocalTime(int year, int month, int day, int hour, int minute, int second) {
    if (!in_range(year, kFirstYear, kLastYear) || !in_range(month, 1, 12) || !in_range(day, 1, 31) ||
        !in_range(hour, 0, 23) || !in_range(minute, 0, 59) || !in_range(second, 0, 59))
        return -1;
    tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    calendar.tm_isdst = -1;
    const time_t target = mktime(&calendar);
    // mktime moves a day or an hour that does not exist (30 February, a skipped DST hour).
    if (target == static_cast<time_t>(-1) || calendar.tm_mday != day || calendar.tm_mon != month - 1 ||
        calendar.tm_hour != hour || calendar.tm_min != minute)
        return -1;
    const long long offset = static_cast<long long>(target) - static_cast<long long>(time(nullptr));
    if (!boardx::state_set(boardx::key::kClockOffset, std::to_string(offset))) return -1;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    boardctl_detail::record("netSetLocalTime", {boardctl_detail::text_field("time", text)});
    return 0;
}

}  // extern "C"
