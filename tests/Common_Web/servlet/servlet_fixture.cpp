// The page plug-in's server fixture.
#include "servlet_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "pagelog.h"
#include "support/fcgi_client.h"

namespace servlettest {

namespace {

// An empty session gives no HTTP_COOKIE parameter at all, not a JSESSIONID without a value, so the
// request looks like a browser's first visit.
support::FcgiParams cookie_of(const std::string& session) {
    if (session.empty()) return {};
    return {{"HTTP_COOKIE", "JSESSIONID=" + session}};
}

}  // namespace

// The root is filled here, before SetUp starts the server, because its plug-in map, templates and
// users have to be in place by then.
ServletServerTest::ServletServerTest() {
    prepare_root(root);
    phone.answer(kWorkStatus, 1);
    accounts.answerFor(phone);
}

void ServletServerTest::SetUp() {
    // The listener sets the log level of the process from the root's settings; an earlier test
    // may have left another.
    WebDebug::setDebugLevel(WebDebug::LevelInfo);
    start();
}

std::string ServletServerTest::get(const std::string& uri, const std::string& session, const std::string& address) {
    support::FcgiParams more = cookie_of(session);
    more.emplace_back("REMOTE_ADDR", address);
    return request(uri, more);
}

std::string ServletServerTest::post(const std::string& uri, const std::string& body, const std::string& session,
                                    const std::string& address) {
    // Only the text after '?' goes on as the query: "/servlet?p=login&q=login" gives
    // "p=login&q=login". The npos case needs its own branch, since npos + 1 wraps to 0 and would
    // pass the whole URI.
    const std::size_t mark = uri.find('?');
    support::FcgiParams more = cookie_of(session);
    more.emplace_back("REQUEST_URI", uri);
    more.emplace_back("REMOTE_ADDR", address);
    // The class name is needed because this class's own post() hides the base's builder of
    // parameters.
    const support::FcgiParams params =
        ContainerTest::post(mark == std::string::npos ? "" : uri.substr(mark + 1),
                            "application/x-www-form-urlencoded", body.size(), more);
    return support::fcgi_request(listener.address(), params, body).out;
}

std::string ServletServerTest::upload(const std::string& uri, const std::vector<FormPart>& parts,
                                      const std::string& session) {
    const std::string boundary = "----phone-test-boundary-7MA4YWxkTrZu0gW";
    std::string body;
    for (const FormPart& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        // An empty filename makes a plain field, so a file part needs a name.
        if (!part.filename.empty()) {
            body += "; filename=\"" + part.filename + "\"\r\nContent-Type: application/octet-stream";
        }
        // The last CRLF belongs to the next delimiter, not to the content, so a file arrives byte
        // for byte.
        body += "\r\n\r\n" + part.content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    const std::size_t mark = uri.find('?');
    support::FcgiParams more = cookie_of(session);
    more.emplace_back("REQUEST_URI", uri);
    more.emplace_back("REMOTE_ADDR", kLocalAddress);
    const support::FcgiParams params = ContainerTest::post(mark == std::string::npos ? "" : uri.substr(mark + 1),
                                                           "multipart/form-data; boundary=" + boundary, body.size(), more);
    return support::fcgi_request(listener.address(), params, body).out;
}

std::string ServletServerTest::login(const WebUser& user, const std::string& more, const std::string& address,
                                     const std::string& session) {
    // Name and password go in without URL encoding, so a '&' or '%' in them would change the form.
    std::string body = std::string("username=") + user.name + "&pwd=" + user.password;
    if (!more.empty()) body += "&" + more;
    return post("/servlet?p=login&q=login", body, session, address);
}

void ServletServerTest::settle(std::initializer_list<const support::QueueStub*> queues) {
    static std::atomic<WPARAM> markers{0};
    // Each call has a marker value of its own, 1 for the first, so a marker left in a queue by an
    // earlier call can't end this wait.
    const WPARAM marker = ++markers;
    msgBroadpostThreadMsg(kSettleMarker, marker, 0);
    for (const support::QueueStub* queue : queues) {
        ASSERT_TRUE(queue->wait_for(kSettleMarker, support::with_params(marker, 0), std::chrono::milliseconds(3000)))
            << queue->name();
    }
}

std::string ServletServerTest::session_of(const std::string& answer) {
    return webtest::session_id_of(webtest::set_cookie_of(answer));
}

}  // namespace servlettest
