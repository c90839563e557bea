// Date and time texts.
#include "WebTimeHelpers.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

// Turns a count of seconds into local date and time texts. The seconds are broken down once by
// localtime_r, each part is rendered as text, and then dateFormat chooses which part goes into
// which field while timeFormat chooses the clock. Numbers and the separator are appended, so a
// caller reusing its strings must empty them first.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
    char text[32];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

// Months count from 1 here, so 1 reads index 0; tm_mon counts from 0, which is why
// LocalTime2StrTime adds 1.
std::string GetMonth(const int& month) { return month >= 1 && month <= 12 ? kMonths[month - 1] : ""; }

std::string GetWeeday(const int& weekday) { return weekday >= 0 && weekday <= 6 ? kWeekdays[weekday] : ""; }

int LocalTime2StrTime(long seconds, std::string& first, std::string& second, std::string& third,
                      std::string& separator, std::string& time, int dateFormat, int timeFormat) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return 0;
    const std::string weekday = GetWeeday(local.tm_wday);
    const std::string month = GetMonth(local.tm_mon + 1);
    const std::string day = formatted("%02d", local.tm_mday);
    const std::string monthNumber = formatted("%02d", local.tm_mon + 1);
    const std::string year = formatted("%d", local.tm_year + 1900);
    switch (dateFormat) {
    case 0:
        first = weekday, second = month, third += day, separator += " ";
        break;
    case 1:
        first += day, second = month, third += year, separator += "-";
        break;
    case 2:
        first += year, second += monthNumber, third += day, separator += "-";
        break;
    case 3:
        first += day, second += monthNumber, third += year, separator += "/";
        break;
    case 4:
        first += monthNumber, second += day, third += formatted("%d", (local.tm_year + 1900) % 100), separator += "/";
        break;
    case 5:
        first += day, second = month, third += year, separator += " ";
        break;
    case 6:
        first = weekday, second += day, third = month, separator += " ";
        break;
    // An unlisted format leaves the date fields and separator as they came in; the time is still
    // set and the result is still 1.
    default:
        break;
    }
    const int hour = local.tm_hour;
    const int minute = local.tm_min;
    if (timeFormat == 1) {
        time = formatted("%02d:%02d", hour, minute);
    } else if (timeFormat == 0) {
        // The 12-hour clock has no hour 0, so hours 0 and 12 both print 12: 00:05 gives "12:05AM",
        // 12:05 gives "12:05PM" and 13:05 gives "01:05PM".
        if (hour == 0) {
            time = formatted("12:%02dAM", minute);
        } else if (hour == 12) {
            time = formatted("12:%02dPM", minute);
        } else if (hour > 12) {
            time = formatted("%02d:%02dPM", hour - 12, minute);
        } else {
            time = formatted("%02d:%02dAM", hour, minute);
        }
    } else {
        time.clear();
    }
    return 1;
}
