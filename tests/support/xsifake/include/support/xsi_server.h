#pragma once
// The XSI server of the tests: lighttpd on a loopback port with Basic authentication (a plain user
// file; a wrong login gets 401) and one CGI script that answers every request under
// "/com.broadsoft.xsi-actions/v2.0/user/<id>/". It serves the documents a test stores by their
// path below the user ("directories/Group"), a page at a time ("start", "results"; the entries
// "entry", "directoryDetails", "commonPhoneEntry" and "contact" are cut to the window and
// "startIndex", "numberOfRecords" and "totalAvailableRecords" set), answers as scripted per method
// and path (status, body, delay, how often), and logs every request, refused ones included. It
// keeps each user's services below "services/" (CallingLineIDDeliveryBlocking,
// AnonymousCallRejection, RemoteOffice, SimultaneousRingPersonal): GET gives the user's document,
// PUT replaces the elements it sends
// (400 for a body that is not the service's document). "services/BroadWorksAnywhere" keeps the
// user's locations: GET lists them, PUT changes the alert flag, and "Location/<number>" reads (GET),
// adds (POST, 409 when the number is there), changes (PUT) and removes (DELETE) one, 404 for a
// number it does not hold. The personal directory "directories/Personal" takes the entry of a
// posted one-entry Personal document (another body gets 404, as any unknown request) and removes the first entry of a
// name on DELETE "directories/Personal/<name>" (the segment decoded; 404 without one). It lists the user's calls ("calls", "calls/<id>") and answers park, group
// park and retrieve ("calls/<id>/Park", "calls/<id>/GroupCallPark", "calls/parkretrieve"). Over HTTPS it shows a certificate of its
// own test CA.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/env.h"
#include "support/xsi_documents.h"

namespace support {

class Lighttpd;
class PhoneRoot;

class XsiServer {
public:
    enum class Transport { Http, Https };
    // The certificate an HTTPS server shows: signed by its CA for 127.0.0.1, signed by its CA for
    // another name, or signed by itself.
    enum class Certificate { Trusted, WrongName, SelfSigned };

    struct Options {
        Transport transport = Transport::Http;
        Certificate certificate = Certificate::Trusted;
        // The logins the server accepts: {user, password}.
        std::vector<std::pair<std::string, std::string>> users = {{"4001", "Xsi-test-secret-4"}};
        // Entries per page when a request asks for no "results"; 0: all of them.
        int page_size = 50;
        // A GET with search parameters (firstName=*Jo*, name, number, ...; "*" a wildcard, letter
        // case ignored, all of them unless searchCriteriaModeOr=True) gets only the entries that
        // match; otherwise every entry.
        bool filter_searches = false;
    };

    struct Answer {
        int status = 200;
        // The body sent; none: the stored document of the path (paged), else nothing.
        std::optional<std::string> body;
        std::string content_type = "application/xml";
        std::chrono::milliseconds delay{0};
        // It answers only requests whose query holds this text.
        std::string query;
        // How many requests it answers; -1: every one.
        int times = -1;
    };

    struct Request {
        std::string method;
        std::string path;   // as sent ("/com.broadsoft.xsi-actions/v2.0/user/4001/directories/Group")
        std::string query;  // as sent, without "?"
        std::string user;   // the user of the Authorization header, "" without one
        std::string content_type;
        std::string body;
        int status = 0;     // of the answer
    };

    // lighttpd with the modules needed, the system python3 and xmllint are installed.
    static bool available();

    explicit XsiServer(const PhoneRoot& root) : XsiServer(root, Options()) {}
    XsiServer(const PhoneRoot& root, Options options);  // throws when it cannot start
    ~XsiServer();
    XsiServer(const XsiServer&) = delete;
    XsiServer& operator=(const XsiServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const;
    std::string scheme() const { return options_.transport == Transport::Https ? "https" : "http"; }
    // "<scheme>://127.0.0.1:<port>/com.broadsoft.xsi-actions/v2.0/user/<user>/"
    std::string user_url(const std::string& user) const;
    // The PEM text of the CA that signs the certificates (HTTPS only), for the phone's trust folder.
    std::string ca_certificate() const;

    // Serves `xml` for GET of the path below the user (decoded, "directories/CustomContact/Sales
    // Team"); throws unless xmllint finds it well-formed.
    void document(const std::string& path, const std::string& xml);
    // Answers the method on the path below the user as scripted, before any earlier answer.
    void answer(const std::string& method, const std::string& path, const Answer& answer);
    void clear_answers();

    // The document of the user's service ("AnonymousCallRejection") as the server holds it; empty
    // while it holds the starting state. The second form replaces it (checked with xmllint).
    std::string service(const std::string& user, const std::string& name) const;
    void service(const std::string& user, const std::string& name, const std::string& xml);

    // The user's calls: "calls" lists them, "calls/<id>" gives each one's details below `root`;
    // park and group park of a listed call answer 200.
    void calls(const std::vector<xsi::Call>& calls, const std::string& root = "Call");

    // The requests so far, in the order they arrived.
    std::vector<Request> requests() const;
    // The same without the login challenges (no user, answered 401): the transfer library sends its
    // login only after the server's challenge.
    std::vector<Request> requests_after_login() const;
    // Waits until at least `count` requests arrived; false when the time ran out.
    bool wait_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clear_requests();

    // lighttpd's error log (the CGI script's errors included).
    std::string log() const;

private:
    std::string data(const std::string& name) const;

    Options options_;
    std::string pki_;
    std::unique_ptr<Lighttpd> server_;
    int answers_ = 0;
};

// The XSI server is needed: skips (fails under CI) when it is not installed.
#define SUPPORT_REQUIRE_XSI_SERVER() \
    SUPPORT_REQUIRE(::support::XsiServer::available(), "lighttpd (mod_auth, mod_cgi, mod_openssl), python3 and xmllint")

}  // namespace support
