// The web server fixture: plug-in maps, the loop over socket 0 and requests by URI.
#include "web_fixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "support/files.h"

namespace webtest {

MapEntry servlet_entry(const std::string& id, const std::string& create) {
    return {"servlet", {{"id", id}, {"createfunction", create}}};
}

MapEntry listener_entry(const std::string& create) { return {"listener", {{"createfunction", create}}}; }

std::string plugin_map(const std::vector<MapEntry>& entries, const std::string& library) {
    std::string map = "<?xml version=\"1.0\"?>\n<servlets path=\"" + library + "\">\n";
    for (const MapEntry& entry : entries) {
        map += "  <" + entry.element;
        for (const auto& [name, value] : entry.attributes) map += " " + name + "=\"" + value + "\"";
        map += "/>\n";
    }
    return map + "</servlets>\n";
}

std::string standard_map() {
    return plugin_map({servlet_entry("echo", "createEchoServlet"), servlet_entry("session", "createSessionServlet"),
                       servlet_entry("counting", "createCountingServlet"),
                       servlet_entry("contacts-preview", "createPreviewServlet"), servlet_entry("notice", "createEchoServlet"),
                       servlet_entry("null", "createNullServlet"), servlet_entry("missing", "createNoSuchServlet"),
                       listener_entry("createStopListener"), listener_entry("createLogListener")});
}

support::FcgiParams WebServerTest::uri_request(const std::string& uri, const support::FcgiParams& more) {
    const std::size_t mark = uri.find('?');
    support::FcgiParams vars = {{"REQUEST_URI", uri}};
    vars.insert(vars.end(), more.begin(), more.end());
    return get(mark == std::string::npos ? "" : uri.substr(mark + 1), vars);
}

WebServerTest::WebServerTest() {
    const std::string plugin = root.path(kPluginInRoot);
    std::filesystem::create_directories(std::filesystem::path(plugin).parent_path());
    std::filesystem::copy_file(WEB_TEST_PLUGIN, plugin);
    writeMap(standard_map());
    root.write("/phone/www/WEB-INFO/template/test-session.htm",
               "<html><head><title>session page</title></head><body><p id=\"user\"><TMPL_VAR user></p>"
               "<p id=\"visit\"><TMPL_VAR visit></p><p id=\"local\"><TMPL_VAR local></p></body></html>\n");
}

WebServerTest::~WebServerTest() { stop(); }

void WebServerTest::writeMap(const std::string& map) const {
    root.write("/phone/www/WEB-INFO/servlet/servlet.xml", map);
}

void WebServerTest::start(int loops) {
    server = std::make_unique<FCGIServer>();
    savedStdin_ = dup(0);
    ASSERT_GE(savedStdin_, 0);
    ASSERT_EQ(dup2(listener.fd(), 0), 0);
    runResults.assign(static_cast<std::size_t>(loops), 0);
    for (int i = 0; i < loops; ++i) loops_.emplace_back([this, i] { runResults[i] = server->run(); });
}

void WebServerTest::stop() {
    if (savedStdin_ >= 0) {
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
