#pragma once
// A temporary root, a FastCGI socket and a session table; each exchange builds the request
// and response objects as the dispatcher does.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "HttpRequestImpl.h"
#include "HttpResponseImpl.h"
#include "SessionClock.h"
#include "SessionFactory.h"
#include "support/fcgi_client.h"
#include "support/fcgi_responder.h"
#include "support/phone_root.h"

namespace webtest {

// The objects of one request: the response first, then the request, then setHttpRequest.
struct Exchange {
    Exchange(FCGX_Request& fcgx, SessionFactory& sessions)
        : response(&fcgx), request(&fcgx, &sessions, &response) {
        response.setHttpRequest(&request);
    }
    HttpResponseImpl response;
    HttpRequestImpl request;
};

// The sessions' clock while a test runs: starts at 1000 s and moves only when told.
class FakeSessionClock {
public:
    FakeSessionClock() {
        now_ = 1000;
        SessionClock::setSource(&FakeSessionClock::read);
    }
    ~FakeSessionClock() { SessionClock::setSource(nullptr); }
    static void set(long seconds) { now_ = seconds; }
    static long now() { return now_; }

private:
    static long read() { return now_; }
    static inline std::atomic<long> now_{0};
};

class ContainerTest : public ::testing::Test {
protected:
    // A GET with the query and REMOTE_ADDR 127.0.0.1 plus the given variables (which replace
    // those of the same name; an empty value removes the variable).
    static support::FcgiParams get(const std::string& query, const support::FcgiParams& more = {});
    static support::FcgiParams post(const std::string& query, const std::string& content_type, std::size_t length,
                                    const support::FcgiParams& more = {});

    // One exchange over the FastCGI client.
    support::FcgiReply serve(const support::FcgiParams& params, const std::string& body,
                             const std::function<void(Exchange&)>& handle);

    std::string log() const;

    support::PhoneRoot root;
    support::FcgiListener listener{root.path("/run/web.sock")};
    SessionFactory sessions;
};

// The value of the "Set-Cookie" header line of an answer, empty when it has none.
std::string set_cookie_of(const std::string& answer);
// The session id that a Set-Cookie value names.
std::string session_id_of(const std::string& set_cookie);

}  // namespace webtest
