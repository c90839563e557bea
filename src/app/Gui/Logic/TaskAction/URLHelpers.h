#pragma once
// Classification, splitting and percent-encoding of the network jobs' URLs.
#include <string>

namespace NS_TA {

enum NetworkFileProtocolType {
    NFPT_UNKNOWN = 0,
    NFPT_HTTP = 1,
    NFPT_HTTPS = 2,
    NFPT_FTP = 3,
    NFPT_TFTP = 4,
};

// By the URL's scheme, in any case: "http://", "https://", "ftp://", "tftp://"; anything else
// (an empty URL included) is NFPT_UNKNOWN.
NetworkFileProtocolType GetNetworkFileProtocolType(const std::string& url);

// Splits "scheme://[user:password@]host[:port]/path". User information counts only before the
// first "/" after the host start. When a "/" follows the host, host and path (without that "/")
// are set, else both stay as given; a host without ":port" gets `defaultPort`. False, with every
// output emptied, for an empty URL.
bool ParserURLPath(const std::string& url, std::string& user, std::string& password, std::string& host,
                   std::string& path, std::string& port, const std::string& defaultPort);

// The form in which URLs are sent: the URL unchanged.
std::string EncodeHttp(const std::string& url);

// Percent-encoding (RFC 3986) of a text taken into a URL from data: the unreserved characters
// (letters, digits, "-", ".", "_", "~") and those of `keep` stay, every other byte becomes "%XX"
// (capital hex digits).
std::string PercentEncode(const std::string& text, const char* keep);
// What a query value keeps literal besides the unreserved characters: "*" and ",".
constexpr char kQueryValueKeeps[] = "*,";

// The offset where the host part starts: after "://", or 0 without one.
size_t UrlHostStart(const std::string& url);
// The offset of the "@" that ends the user information (the last one before the first "/" after
// the host start), or npos without user information.
size_t UrlUserInfoEnd(const std::string& url);
// The URL without user information, for log lines.
std::string UrlForLog(const std::string& url);

}  // namespace NS_TA
