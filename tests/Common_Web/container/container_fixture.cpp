// The container tests' exchange fixture and answer helpers.
#include "container_fixture.h"

#include <algorithm>

namespace webtest {

namespace {

// Builds the CGI variables of a test request, runs one exchange on the listener with its own
// request and response objects, and picks the session cookie out of an answer. The defaults come
// first and the caller's variables are merged over them, so a test names just what differs. A
// replaced variable moves to the end of the list, and of two entries with one name in the caller's
// list the later wins.
support::FcgiParams merged(support::FcgiParams base, const support::FcgiParams& more) {
    for (const auto& [name, value] : more) {
        base.erase(std::remove_if(base.begin(), base.end(), [&](const auto& entry) { return entry.first == name; }),
                   base.end());
        if (!value.empty()) base.emplace_back(name, value);
    }
    return base;
}

}  // namespace

support::FcgiParams ContainerTest::get(const std::string& query, const support::FcgiParams& more) {
    return merged({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"REMOTE_ADDR", "127.0.0.1"}}, more);
}

support::FcgiParams ContainerTest::post(const std::string& query, const std::string& content_type, std::size_t length,
                                        const support::FcgiParams& more) {
    return merged({{"REQUEST_METHOD", "POST"},
                   {"QUERY_STRING", query},
                   {"CONTENT_TYPE", content_type},
                   {"CONTENT_LENGTH", std::to_string(length)},
                   {"REMOTE_ADDR", "127.0.0.1"}},
                  more);
}

support::FcgiReply ContainerTest::serve(const support::FcgiParams& params, const std::string& body,
                                        const std::function<void(Exchange&)>& handle) {
    const std::string address = listener.address();
    return support::serve_one(
        listener, [&] { return support::fcgi_request(address, params, body); },
        [&](FCGX_Request& fcgx) {
            // Lives for this one handler call, while the session table belongs to the fixture and
            // carries over to the next serve().
            Exchange exchange(fcgx, sessions);
            handle(exchange);
        });
}

std::string ContainerTest::log() const {
    return root.exists("/tmp/log/web.log") ? root.read("/tmp/log/web.log") : std::string();
}

std::string set_cookie_of(const std::string& answer) {
    const std::string name = "Set-Cookie: ";
    const std::size_t at = answer.find(name);
    if (at == std::string::npos) return "";
    // The space before the line end is part of the separator, so it stays out of the value.
    const std::size_t end = answer.find(" \r\n", at);
    return answer.substr(at + name.size(), end - at - name.size());
}

std::string session_id_of(const std::string& set_cookie) {
    const std::string name = "JSESSIONID=";
    if (set_cookie.compare(0, name.size(), name) != 0) return "";
    // For "JSESSIONID=ab12; path=/" the semicolon is at 15 and the name takes 11 characters, which
    // leaves the 4 of ab12. Without a semicolon the length is larger than the rest and substr()
    // takes all of it.
    return set_cookie.substr(name.size(), set_cookie.find(';') - name.size());
}

}  // namespace webtest
