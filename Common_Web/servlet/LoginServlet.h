#pragma once
// The page "login": the login form, the password check against the web user file, the
// lock-out of an address after three refused logins, the role in a new session and the way
// on to the page first asked for; and the logout.
#include <mutex>
#include <string>

#include "HttpServlet.h"
#include "VeskHashMap.h"

class LoginServlet : public HttpServlet {
public:
    int init() override;
    // "q": "loginForm", "login" or "logout"; any other (or none) gets status 404 and nothing else.
    int onRequest(HttpRequest* request, HttpResponse* response) override;
    int destory() override { return 0; }

    void loginForm(HttpRequest* request, HttpResponse* response);
    void login(HttpRequest* request, HttpResponse* response);
    void logout(HttpRequest* request, HttpResponse* response);

    // Remote addresses remembered at most; a new one then replaces the one unused longest among
    // those not locked out (while every one is, the one locked out longest).
    static constexpr int kMaxAddresses = 256;
    // Refused logins after which an address is locked out, and for how long (seconds).
    static constexpr int kLockFailures = 3;
    static constexpr long kLockSeconds = 180;

private:
    // What is remembered of one remote address.
    struct AddressRecord {
        int failures = 0;         // refused logins since the last accepted one
        bool loginError = false;  // the form shows the refusal notice
        std::string jumpURI;      // the query of "jumpto=URI", until the login uses it
        long used = 0;            // last request, seconds of the session clock
        long lockedAt = 0;        // its latest lock-out, seconds of the session clock
    };
    using AddressTable = VeskHashMap<std::string, AddressRecord, STRING_HASH>;

    AddressRecord* find(const std::string& address);
    AddressRecord& record(const std::string& address);
    bool lockedOut(const AddressRecord& address) const;
    void refused(HttpRequest* request, HttpResponse* response, const std::string& address);
    void accepted(HttpRequest* request, HttpResponse* response, const char* role, AddressRecord* address);

    std::mutex m_mutex;  // one request of the page at a time
    AddressTable m_addresses{false, 10, 100};
    int m_addressCount = 0;
    long m_now = 0;  // the time of the request in progress
};
// The session interval for a number of minutes in decimal text ("ReLogOffTime"), at most
// INT_MAX seconds; false (and `seconds` untouched) for an empty, non-numeric or non-positive text.
bool SessionIntervalOfMinutes(const char* minutes, int& seconds);

