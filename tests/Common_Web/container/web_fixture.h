#pragma once
// The web container with the test plug-in in a temporary root: plug-in maps, the server's
// request loop on socket 0, and requests by URI.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FCGIServer.h"
#include "container_fixture.h"
#include "support/web_test_pages.h"

namespace webtest {

// Where the fixture puts the test plug-in inside the root.
constexpr const char* kPluginInRoot = "/phone/lib/libweb_test_plugin.so";

using support::listener_entry;
using support::servlet_entry;

// A plug-in map naming `library`.
inline std::string plugin_map(const std::vector<support::MapEntry>& entries, const std::string& library = kPluginInRoot) {
    return support::plugin_map(entries, library);
}

class WebServerTest : public ContainerTest {
protected:
    // The test plug-in in the root, the standard map and the session page's template.
    WebServerTest();
    ~WebServerTest() override;

    // A GET of a URI: REQUEST_URI, QUERY_STRING (after '?'), REMOTE_ADDR, then `more` (which
    // replaces those of the same name; an empty value removes the variable).
    static support::FcgiParams uri_request(const std::string& uri, const support::FcgiParams& more = {});

    void writeMap(const std::string& map) const;
    // Makes the server (which reads the map) and runs its loop on `loops` threads over socket 0.
    void start(int loops = 1);
    // Shuts socket 0, so the loops end, and destroys the server.
    void stop();

    // One request by URI over the FastCGI client; the answer's stdout.
    std::string request(const std::string& uri, const support::FcgiParams& more = {});

    // How often `text` stands in the web log.
    int logCount(const std::string& text) const;

    std::unique_ptr<FCGIServer> server;
    std::vector<int> runResults;  // of each loop, once it has ended

private:
    std::vector<std::thread> loops_;
    int savedStdin_ = -1;
};

}  // namespace webtest
