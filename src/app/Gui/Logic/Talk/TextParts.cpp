// Bounded splitting of request texts (see TextParts.h).
#include "TextParts.h"

#include <cctype>

namespace {

constexpr char kSipScheme[] = "sip:";
// sizeof counts the terminating null, hence the 1 taken off: 4 characters.
constexpr std::size_t kSipSchemeLength = sizeof kSipScheme - 1;

// The cast matters because isspace is undefined for negative char values.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int ScanTwoParts(const std::string& text, char stop, const std::string& literal, std::string& first,
                 std::string& second) {
    // Both outputs are emptied before text is read, so neither may be the same string as text.
    first.clear();
    second.clear();
    const std::size_t end = text.find(stop);
    const std::size_t firstLength = end == std::string::npos ? text.size() : end;
    if (firstLength == 0) return 0;
    first = text.substr(0, firstLength);
    // With no stop character firstLength is the text's size; the comparison then sees an empty
    // rest, fails, and gives 1.
    if (text.compare(firstLength, literal.size(), literal) != 0) return 1;
    std::size_t at = firstLength + literal.size();
    while (at < text.size() && IsBlank(text[at])) ++at;
    std::size_t stopAt = at;
    while (stopAt < text.size() && !IsBlank(text[stopAt])) ++stopAt;
    if (stopAt == at) return 1;
    second = text.substr(at, stopAt - at);
    return 2;
}

bool ScanUserHost(const std::string& target, bool plainToo, std::string& user, std::string& host) {
    if (target.compare(0, kSipSchemeLength, kSipScheme) == 0 &&
        ScanTwoParts(target.substr(kSipSchemeLength), '@', "@", user, host) == 2)
        return true;
    if (plainToo && ScanTwoParts(target, '@', "@", user, host) == 2) return true;
    // A failed scan can leave its first part behind: "200" leaves user "200".
    user.clear();
    host.clear();
    return false;
}
