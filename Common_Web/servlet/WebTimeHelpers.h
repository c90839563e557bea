#pragma once
// Date and time texts of the pages.
#include <string>

// "Jan" ... "Dec" for 1 to 12, "Sun" ... "Sat" for 0 to 6; "" otherwise.
std::string GetMonth(const int& month);
std::string GetWeeday(const int& weekday);

// The local time of `seconds` as the three date fields and their separator of `dateFormat`
// (0 to 6; names are assigned to their field, numbers and the separator appended) and `time`
// of `timeFormat` (0 12-hour, 1 24-hour). 0 when the time cannot be converted, else 1.
int LocalTime2StrTime(long seconds, std::string& first, std::string& second, std::string& third,
                      std::string& separator, std::string& time, int dateFormat, int timeFormat);
