// Text helpers of the pages.
#include "WebTextHelpers.h"

#include <crypt.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>

#include "WebPageHelpers.h"
#include "pagelog.h"

namespace {

// Independent helpers that keep no state between calls: they edit a caller's string in place,
// split text into a list, cut names out of ring values and paths, and escape bytes for a query.
// Two go further: GetStringAndReplaceChar reads a registry value and passes it through
// ReplaceSpecailStrs, and EncryptString hashes through crypt. Where a function writes through a
// char pointer, the caller provides the room.
constexpr std::size_t kRegistryValueSize = 1024;
constexpr std::size_t kRingPrefixLength = 255;
constexpr std::size_t kCryptPiece = 8;
constexpr std::size_t kEncryptedSize = 256;

}  // namespace

int ReplaceStrByStr(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return 1;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop: "a" by "aa" turns "aa" into "aaaa" and ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return 1;
}

int restructureString(char ch, const char* source, char* target) {
    if (ch != '"' || source == nullptr || target == nullptr) return 1;
    // Writing starts at the terminator already in target, so target must hold a terminated string
    // beforehand.
    char* out = target + std::strlen(target);
    for (const char* p = source; *p != '\0'; ++p) {
        if (*p == '"') *out++ = '\\';
        *out++ = *p;
    }
    *out = '\0';
    return 1;
}

void removeSpace(std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // A non-space exists here, so the last one is found too: "  a b " has first 2 and last 4,
    // giving 3 characters.
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
}

int String2List(VeskList<std::string>& list, std::string& text, char separator) {
    if (text.empty()) return 0;
    list.clear();
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        list.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // "a,,b," gives "a", "" and "b": after the last separator start equals the size and nothing is
    // added.
    if (start < text.size()) list.push_back(text.substr(start));
    return 1;
}

std::string GetStringListByIndex(std::list<std::string>& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return "";
    return *std::next(list.begin(), index);
}

ORV_StringHelper::chReferenceStringT<char> GetStringAndReplaceChar(_HREGISTRY_* handle, const char* key,
                                                                    const char* defaultValue) {
    char value[kRegistryValueSize] = {};
    if (key != nullptr) registryGetString(handle, key, value, sizeof value, "");
    std::string text = value;
    // The default is put in before the escaping, so it is escaped like a stored value.
    if (text.empty() && defaultValue != nullptr) text = defaultValue;
    ReplaceSpecailStrs(text);
    return ORV_StringHelper::chReferenceStringT<char>(text.c_str());
}

std::string GetRealRingName(const char* value, char* prefix) {
    const char* colon = value != nullptr ? std::strchr(value, ':') : nullptr;
    if (colon == nullptr) return "";
    if (prefix != nullptr) {
        const std::size_t length = std::min(static_cast<std::size_t>(colon - value), kRingPrefixLength);
        std::memcpy(prefix, value, length);
        prefix[length] = '\0';
    }
    return colon + 1;
}

int GetSimpleUpdateFileName(const char* path, char* name) {
    if (path == nullptr || name == nullptr) return 0;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    std::strcpy(name, last != nullptr ? last + 1 : path);
    return 1;
}

char* EncryptString(const char* text, char* result, const char* salt) {
    if (text == nullptr || result == nullptr || salt == nullptr) {
        WebDebug::warn("EncryptString para error");
        return result;
    }
    auto work = std::make_unique<crypt_data>();
    std::string hashes;
    const std::size_t length = std::strlen(text);
    // Ten characters make pieces of 8 and 2, both under the same salt; an empty text makes none
    // and gives an empty result.
    for (std::size_t from = 0; from < length; from += kCryptPiece) {
        const std::string piece(text + from, std::min(kCryptPiece, length - from));
        // crypt_rn reports a refused salt as null (or a text starting with '*').
        const char* hash = crypt_rn(piece.c_str(), salt, work.get(), static_cast<int>(sizeof *work));
        if (hash == nullptr || hash[0] == '*') {
            // Hashes of earlier pieces are dropped too, so a partial result is never returned.
            hashes.clear();
            break;
        }
        hashes += hash;
    }
    if (hashes.size() > kEncryptedSize - 1) hashes.resize(kEncryptedSize - 1);
    explicit_bzero(work.get(), sizeof *work);
    std::strcpy(result, hashes.c_str());
    return result;
}

std::string PercentEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        // strchr also matches the terminator, so byte 0 is excluded first and becomes "%00".
        if (std::isalnum(c) || (c != 0 && std::strchr("-._~:", c) != nullptr)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xf];
        }
    }
    return encoded;
}

// Steps back while the first byte to be dropped is a continuation byte (10xxxxxx), so a split
// character goes entirely: "aé" cut to 2 bytes leaves "a".
void CutUtf8(std::string& text, std::size_t length) {
    if (text.size() <= length) return;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    text.resize(length);
}
