// The URL helpers of the network jobs: the protocol by scheme, the split into host, port and
// path, and the form of a URL that log lines show.
#include <gtest/gtest.h>

#include <string>

#include "URLHelpers.h"

namespace {

using namespace NS_TA;

TEST(UrlHelpers, ProtocolComesFromTheSchemeInAnyCase) {
    const struct {
        const char* url;
        NetworkFileProtocolType type;
    } cases[] = {
        {"", NFPT_UNKNOWN},           {"http://h/a", NFPT_HTTP},     {"HTTP://h/a", NFPT_HTTP},
        {"https://h/a", NFPT_HTTPS},  {"HtTpS://h/a", NFPT_HTTPS},   {"ftp://h/a", NFPT_FTP},
        {"FTP://h/a", NFPT_FTP},      {"tftp://h/a", NFPT_TFTP},     {"ftp:/h/a", NFPT_UNKNOWN},
        {"gopher://h/a", NFPT_UNKNOWN}, {"http:", NFPT_UNKNOWN},     {" http://h/", NFPT_UNKNOWN},
        {"ftp://", NFPT_FTP},
    };
    for (const auto& c : cases) EXPECT_EQ(GetNetworkFileProtocolType(c.url), c.type) << c.url;
}

TEST(UrlHelpers, UrlIsSplitIntoHostPortAndPath) {
    const struct {
        const char* url;
        const char* default_port;
        const char* user;
        const char* password;
        const char* host;
        const char* path;
        const char* port;
    } cases[] = {
        {"tftp://127.0.0.1:6969/rings/a.wav", "69", "", "", "127.0.0.1", "rings/a.wav", "6969"},
        {"tftp://10.0.0.1/a.wav", "69", "", "", "10.0.0.1", "a.wav", "69"},
        {"ftp://u:p@host/dir/f.txt", "21", "u", "p", "host", "dir/f.txt", "21"},
        {"ftp://u:p@ss@host:2121/f", "21", "u", "p@ss", "host", "f", "2121"},
        {"ftp://host/", "21", "", "", "host", "", "21"},
        // An "@" in the path is no user information.
        {"tftp://10.0.0.1/rings/x@y.wav", "69", "", "", "10.0.0.1", "rings/x@y.wav", "69"},
        // Without a "/" after the host, host and path stay as given; the port follows that host.
        {"ftp://host", "21", "", "", "given-host", "given-path", "21"},
        {"host.example/file", "21", "", "", "host.example", "file", "21"},
    };
    for (const auto& c : cases) {
        std::string user, password;
        std::string host = "given-host", path = "given-path", port = "given-port";
        EXPECT_TRUE(ParserURLPath(c.url, user, password, host, path, port, c.default_port)) << c.url;
        EXPECT_EQ(user, c.user) << c.url;
        EXPECT_EQ(password, c.password) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
    std::string user = "u", password = "p", host = "h", path = "p", port = "1";
    EXPECT_FALSE(ParserURLPath("", user, password, host, path, port, "21"));
    EXPECT_EQ(user + password + host + path + port, "");
}

TEST(UrlHelpers, LoggedUrlHasNoUserInformation) {
    EXPECT_EQ(UrlForLog("ftp://u:secret@host/f"), "ftp://host/f");
    EXPECT_EQ(UrlForLog("http://u@host/"), "http://host/");
    EXPECT_EQ(UrlForLog("http://host/a@b"), "http://host/a@b");
    EXPECT_EQ(UrlForLog("http://u:p@host"), "http://host");
    EXPECT_EQ(EncodeHttp("http://h/a b?c=%20"), "http://h/a b?c=%20");
}

TEST(UrlHelpers, PercentEncodingKeepsTheUnreservedAndTheChosenCharacters) {
    const struct {
        const char* text;
        const char* keep;
        const char* encoded;
    } cases[] = {
        {"Az09-._~", "", "Az09-._~"},
        {"*Bo,*", kQueryValueKeeps, "*Bo,*"},
        {"a&b#c d?e/f", kQueryValueKeeps, "a%26b%23c%20d%3Fe%2Ff"},
        {"M\xC3\xBCller%", kQueryValueKeeps, "M%C3%BCller%25"},
        {"..", "", ".."},
        {"../x", "", "..%2Fx"},
        {"alice@example.com+1:2", "@+:", "alice@example.com+1:2"},
        {"*,", "", "%2A%2C"},
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.text, c.keep), c.encoded) << c.text;
}

}  // namespace
