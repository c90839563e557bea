// The web server fixture: plug-in maps, the loop over socket 0 and requests by URI.
#include "web_fixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>


namespace webtest {

// Prepares a root with plug-in, map and page template, and runs the server on it for the tests. A
// map must be written before start(), because the server reads it when it is made. start() puts
// the listening socket on descriptor 0, where the loops accept; stop() ends them and gives the old
// descriptor back.
support::FcgiParams WebServerTest::uri_request(const std::string& uri, const support::FcgiParams& more) {
    const std::size_t mark = uri.find('?');
    support::FcgiParams vars = {{"REQUEST_URI", uri}};
    vars.insert(vars.end(), more.begin(), more.end());
    return get(mark == std::string::npos ? "" : uri.substr(mark + 1), vars);
}

WebServerTest::WebServerTest() {
    const std::string plugin = root.path(kPluginInRoot);
    std::filesystem::create_directories(std::filesystem::path(plugin).parent_path());
    std::filesystem::copy_file(support::web_test_plugin_file(), plugin);
    writeMap(support::standard_plugin_map(kPluginInRoot));
    support::write_session_template(root);
}

WebServerTest::~WebServerTest() { stop(); }

void WebServerTest::writeMap(const std::string& map) const { support::write_plugin_map(root, map); }

void WebServerTest::start(int loops) {
    server = std::make_unique<FCGIServer>();
    // Also marks the server as started: stop() touches socket 0 and the threads only while this is
    // not -1, so calling it twice does no harm.
    savedStdin_ = dup(0);
    ASSERT_GE(savedStdin_, 0);
    ASSERT_EQ(dup2(listener.fd(), 0), 0);
    // Sized before the threads start, so each loop writes its own element and the vector doesn't
    // move.
    runResults.assign(static_cast<std::size_t>(loops), 0);
    for (int i = 0; i < loops; ++i) loops_.emplace_back([this, i] { runResults[i] = server->run(); });
}

void WebServerTest::stop() {
    if (savedStdin_ >= 0) {
        // Wakes the loops out of their accept. They must be joined before the server is destroyed,
        // since they run inside it.
        shutdown(0, SHUT_RDWR);
        for (std::thread& loop : loops_) loop.join();
        loops_.clear();
        dup2(savedStdin_, 0);
        close(savedStdin_);
        savedStdin_ = -1;
    }
    server.reset();
}

std::string WebServerTest::request(const std::string& uri, const support::FcgiParams& more) {
    return support::fcgi_request(listener.address(), uri_request(uri, more)).out;
}

int WebServerTest::logCount(const std::string& text) const {
    const std::string all = log();
    int count = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
}

}  // namespace webtest
