// Classification, splitting and percent-encoding of the network jobs' URLs.
#include "URLHelpers.h"

#include <string.h>
#include <strings.h>

namespace NS_TA {
namespace {

// Works on URL text alone and keeps no state between calls. UrlHostStart and UrlUserInfoEnd find
// the offsets that both UrlForLog and ParserURLPath build on, so the log form and the split agree
// on where the user information ends. The scheme lookup and the percent-encoder are independent of
// them.
struct SchemeProtocol {
    const char* prefix;
    NetworkFileProtocolType type;
};
constexpr SchemeProtocol kSchemes[] = {
    {"http://", NFPT_HTTP}, {"https://", NFPT_HTTPS}, {"ftp://", NFPT_FTP}, {"tftp://", NFPT_TFTP}};

}  // namespace

NetworkFileProtocolType GetNetworkFileProtocolType(const std::string& url) {
    for (const SchemeProtocol& scheme : kSchemes) {
        const size_t length = std::char_traits<char>::length(scheme.prefix);
        if (url.size() >= length && strncasecmp(url.c_str(), scheme.prefix, length) == 0) return scheme.type;
    }
    return NFPT_UNKNOWN;
}

std::string PercentEncode(const std::string& text, const char* keep) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char character : text) {
        // Unsigned, so that bytes above 0x7F give valid indexes into kHex: 0xE9 splits into 14 and
        // 9 and becomes "%E9".
        const auto byte = static_cast<unsigned char>(character);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        // strchr also matches the closing NUL of its string, so byte 0 is ruled out first and gets
        // encoded as "%00".
        if (unreserved || (byte != 0 && keep != nullptr && strchr(keep, byte) != nullptr)) {
            encoded += character;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

size_t UrlHostStart(const std::string& url) {
    const size_t scheme = url.find("://");
    return scheme == std::string::npos ? 0 : scheme + 3;
}

size_t UrlUserInfoEnd(const std::string& url) {
    const size_t host = UrlHostStart(url);
    const size_t slash = url.find('/', host);
    const size_t at = url.rfind('@', slash == std::string::npos ? std::string::npos : slash);
    return at == std::string::npos || at < host ? std::string::npos : at;
}

std::string UrlForLog(const std::string& url) {
    const size_t at = UrlUserInfoEnd(url);
    return at == std::string::npos ? url : url.substr(0, UrlHostStart(url)) + url.substr(at + 1);
}

bool ParserURLPath(const std::string& url, std::string& user, std::string& password, std::string& host,
                   std::string& path, std::string& port, const std::string& defaultPort) {
    if (url.empty()) {
        user.clear();
        password.clear();
        host.clear();
        path.clear();
        port.clear();
        return false;
    }
    const size_t start = UrlHostStart(url);
    const size_t at = UrlUserInfoEnd(url);
    size_t rest = start;
    if (at != std::string::npos) {
        // The first colon splits, so "u:a:b@" has the password "a:b". Without a colon find returns
        // npos, the largest value, so the test below fails and user and password stay as given; it
        // also fails for a port's colon behind the "@".
        const size_t colon = url.find(':', start);
        if (colon < at) {
            user = url.substr(start, colon - start);
            password = url.substr(colon + 1, at - colon - 1);
        }
        rest = at + 1;
    }
    const size_t slash = url.find('/', rest);
    if (slash != std::string::npos) {
        host = url.substr(rest, slash - rest);
        path = url.substr(slash + 1);
    }
    // Without a "/" this is still the host the caller passed in, and it is split all the same:
    // "h:8080" becomes host "h" and port "8080".
    if (!host.empty()) {
        const size_t colon = host.find(':');
        if (colon == std::string::npos) {
            port = defaultPort;
        } else {
            port = host.substr(colon + 1);
            host.erase(colon);
        }
    }
    return true;
}

std::string EncodeHttp(const std::string& url) { return url; }

}  // namespace NS_TA
