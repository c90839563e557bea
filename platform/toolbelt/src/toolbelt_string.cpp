// String helpers of the toolbelt.
#include "toolbelt.h"

std::string CommonAPI_TranslateString(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    std::string result;
    result.reserve(text.size());
    std::string::size_type start = 0;
    for (std::string::size_type found; (found = text.find(from, start)) != std::string::npos;
         start = found + from.size()) {
        result.append(text, start, found - start);
        result += to;
    }
    result.append(text, start, std::string::npos);
    return result;
}
