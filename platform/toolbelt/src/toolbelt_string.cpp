// String helpers of the toolbelt.
#include <algorithm>
#include <atomic>
#include <climits>

#include "toolbelt.h"

std::string CommonAPI_TranslateString(const std::string& text, const std::string& from, const std::string& to) {
    // An empty `from` would be found at every start without moving it on, and the loop would not
    // end.
    if (from.empty()) return text;
    std::string result;
    result.reserve(text.size());
    std::string::size_type start = 0;
    // The search resumes behind the match in the source text: "aaa" with "aa" replaced by "b"
    // gives "ba".
    for (std::string::size_type found; (found = text.find(from, start)) != std::string::npos;
         start = found + from.size()) {
        result.append(text, start, found - start);
        result += to;
    }
    result.append(text, start, std::string::npos);
    return result;
}

std::string CommonAPI_TrimString(const std::string& text, const std::string& characters, int trimType) {
    const bool front = trimType == 1 || trimType == 3;
    const bool back = trimType == 2 || trimType == 3;
    if (!front && !back) return text;
    std::string::size_type first = front ? text.find_first_not_of(characters) : 0;
    // Nothing is left when the whole text is in the set. Empty text with type 1 or 3 also ends
    // here, before size() - 1 could wrap around.
    if (first == std::string::npos) return std::string();
    std::string::size_type last = back ? text.find_last_not_of(characters) : text.size() - 1;
    if (last == std::string::npos) return std::string();
    return text.substr(first, last - first + 1);
}

bool CommonAPI_ParseStringBySeparator(const std::string& text, char separator, std::list<std::string>& pieces) {
    if (text.empty()) return false;
    std::string::size_type start = 0;
    for (std::string::size_type found; (found = text.find(separator, start)) != std::string::npos; start = found + 1)
        pieces.emplace_back(text, start, found - start);
    // After a final separator `start` equals the size, which is still a valid position and yields
    // the empty last piece.
    pieces.emplace_back(text, start, std::string::npos);
    return true;
}

// The end is added up in long long, so a huge `count` cannot overflow int before it is cut to
// `total`. From 10 with a count of 10 and a total of 15 gives 10 and 15.
bool CommonAPI_GetFromAndToIndex(int* from, int* to, int indexFrom, int count, int total) {
    if (from == nullptr || to == nullptr || indexFrom < 0 || count < 1 || indexFrom >= total) return false;
    *from = indexFrom;
    *to = static_cast<int>(std::min<long long>(static_cast<long long>(indexFrom) + count, total));
    return true;
}

std::string CommonAPI_StringConvert(const std::string& text, int type) {
    if (type != 1) return text;
    std::string converted = text;
    for (char& character : converted)
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    return converted;
}

int CommonAPI_ParseIdByClickAction(const std::string& action, const std::string& pattern) {
    // A pattern without a final "x" is taken whole as the prefix.
    const std::string prefix =
        !pattern.empty() && pattern.back() == 'x' ? pattern.substr(0, pattern.size() - 1) : pattern;
    if (action.size() <= prefix.size() || action.compare(0, prefix.size(), prefix) != 0) return -1;
    long long number = 0;
    for (std::string::size_type i = prefix.size(); i < action.size(); ++i) {
        if (action[i] < '0' || action[i] > '9') return -1;
        number = number * 10 + (action[i] - '0');
        // Tested after each digit, so the long long stays far from overflow however many digits
        // follow.
        if (number > INT_MAX) return -1;
    }
    // The number 0 gives -1, the same answer as an action that does not fit.
    return static_cast<int>(number) - 1;
}

bool CommonAPI_IsTestModePrefix(const std::string& text, const char* code) {
    const std::string whole = code != nullptr ? code : COMMONAPI_TEST_MODE_CODE;
    // With the default code "*#4", the texts "*", "*#" and "*#4" are accepted, but "#4" is not.
    return !text.empty() && text.size() <= whole.size() && whole.compare(0, text.size(), text) == 0;
}

bool CommonAPI_IsSearchByT9(const std::string& key) {
    if (key.empty()) return false;
    for (char character : key)
        if ((character < '0' || character > '9') && character != '*' && character != '#') return false;
    return true;
}

namespace {

std::atomic<unsigned long> g_matches{0};

}  // namespace

unsigned long toolbeltx_match_count() { return g_matches.load(); }

bool CommonAPI_StringMatch(const std::string& text, const std::string& key, bool caseSensitive, int type) {
    // Relaxed order is enough, since the counter only has to add up and orders no other data.
    g_matches.fetch_add(1, std::memory_order_relaxed);
    const auto same = [caseSensitive](char a, char b) {
        if (caseSensitive) return a == b;
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    };
    // The sizes must agree before std::equal runs, because it reads as many characters from `key`
    // as `text` has.
    if (type != 1) return text.size() == key.size() && std::equal(text.begin(), text.end(), key.begin(), same);
    // For an empty text std::search returns end() even with an empty key, so that case needs its
    // own test.
    return std::search(text.begin(), text.end(), key.begin(), key.end(), same) != text.end() || key.empty();
}
