// The XSI server of the tests: lighttpd with Basic authentication, the CGI script xsi.cgi and its
// data folder.
#include "support/xsi_server.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/certificates.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/phone_root.h"

namespace support {

namespace {

using std::chrono::milliseconds;

// Runs lighttpd with a CGI script and exchanges everything with it through files. The constructor
// writes the logins, the web configuration, the settings and the script; document, answer and
// service then store files in the data folder, and requests reads the request folders found there.
// The data folder lies below the server's own folder, so data() works only once server_ is set.
// Stored XML goes through xmllint first, but scripted answer bodies do not.
const std::vector<std::string> kModules = {"mod_rewrite", "mod_auth", "mod_authn_file", "mod_cgi"};

// Two lowercase digits per byte turn a path into one flat file name without slashes or spaces:
// "a/b" becomes "612f62". The unsigned char keeps bytes from 0x80 up from giving a negative index.
std::string hex(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

// A value of the answers' "key=value" lines: one line.
const std::string& one_line(const std::string& value) {
    // A line break would end the value early and start another "key=value" line, or another login
    // in the users file.
    if (value.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("XsiServer: a line break in \"" + value + "\"");
    return value;
}

void check_well_formed(const std::string& dir, const std::string& xml) {
    const std::string file = dir + "/check.xml";
    const std::string output = dir + "/check.log";
    write_file(file, xml);
    ChildProcess check({{PHONE_XMLLINT_PROGRAM, "--noout", file}, environment_with({}), output});
    // No status within ten seconds counts as a failure, just like a non-zero exit; the exception
    // carries xmllint's output and the document.
    const auto status = check.wait(milliseconds(10000));
    check.stop(milliseconds(1000));
    if (!status || !status->exited() || status->code() != 0)
        throw std::invalid_argument("XsiServer: the document is not well-formed:\n" + read_file(output).value_or("") +
                                    xml);
}

}  // namespace

bool XsiServer::available() {
    // mod_openssl is asked for even when a test will use plain HTTP only.
    return access(PHONE_XSI_PYTHON_PROGRAM, X_OK) == 0 && access(PHONE_XMLLINT_PROGRAM, X_OK) == 0 &&
           Lighttpd::available(kModules) && Lighttpd::available({"mod_openssl"});
}

XsiServer::XsiServer(const PhoneRoot& root, Options options) : options_(std::move(options)) {
    // mkdtemp replaces the X characters in place, so afterwards templ holds the real folder name.
    std::string templ = root.path("/run/xsi-XXXXXX");
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    pki_ = templ;
    std::string users;
    for (const auto& [user, password] : options_.users) users += one_line(user) + ":" + one_line(password) + "\n";
    write_file(pki_ + "/users", users);

    Lighttpd::Options web;
    web.modules = kModules;
    // The rewrite puts the script in front of the path, so
    // "/com.broadsoft.xsi-actions/v2.0/user/4001/calls" becomes
    // "/xsi.cgi/com.broadsoft.xsi-actions/v2.0/user/4001/calls". The login rule therefore names
    // "/xsi.cgi/", the path after rewriting. The Python path is joined as an adjacent literal, so
    // its macro must be a string literal.
    web.config = "cgi.assign = ( \".cgi\" => \"" PHONE_XSI_PYTHON_PROGRAM "\" )\n"
                 "url.rewrite-once = ( \"^(/com\\.broadsoft\\.xsi-actions/.*)$\" => \"/xsi.cgi$1\" )\n"
                 // Refused requests (a wrong login) reach the script too, which logs them.
                 "server.error-handler = \"/xsi.cgi\"\n"
                 "auth.backend = \"plain\"\n"
                 "auth.backend.plain.userfile = \"" + pki_ + "/users\"\n"
                 "auth.require = ( \"/xsi.cgi/\" => ( \"method\" => \"basic\", \"realm\" => \"XSI\","
                 " \"require\" => \"valid-user\" ) )\n";
    if (options_.transport == Transport::Https) {
        // The CA is made for each kind of certificate, the self-signed one included.
        make_certificate_authority(pki_, "ca", "XSI Test CA");
        CertificateSpec server("server", "127.0.0.1", {"IP:127.0.0.1", "DNS:localhost"});
        if (options_.certificate == Certificate::WrongName) server = CertificateSpec("server", "xsi.invalid", {"DNS:xsi.invalid"});
        if (options_.certificate == Certificate::SelfSigned) server = server.self_signed();
        make_certificate(pki_, server);
        web.tls = Lighttpd::Tls{pki_ + "/server.pem", pki_ + "/server.key", ""};
    }
    // Comes before the data folders because data() and document_root() take their paths from this
    // object.
    server_ = std::make_unique<Lighttpd>(root, web);
    std::filesystem::create_directories(data("docs"));
    std::filesystem::create_directories(data("answers"));
    std::filesystem::create_directories(data("requests"));
    std::filesystem::create_directories(data("services"));
    write_file(data("settings"), "page_size=" + std::to_string(options_.page_size) + "\n" +
                                     (options_.filter_searches ? "filter=1\n" : ""));
    write_file(data("lock"), "");
    // Copied last, when the folders, settings and lock file are in place; value() throws if the
    // script cannot be read.
    write_file(server_->document_root() + "/xsi.cgi", read_file(PHONE_XSI_CGI_SCRIPT).value());
}

// Defined here because the header only declares Lighttpd, and unique_ptr needs the complete type
// to delete it.
XsiServer::~XsiServer() = default;

int XsiServer::port() const { return server_->port(); }

std::string XsiServer::user_url(const std::string& user) const {
    return server_->url("/com.broadsoft.xsi-actions/v2.0/user/" + user + "/");
}

std::string XsiServer::ca_certificate() const { return read_file(pki_ + "/ca.pem").value_or(""); }

std::string XsiServer::data(const std::string& name) const { return server_->dir() + "/xsi/" + name; }

void XsiServer::document(const std::string& path, const std::string& xml) {
    // Checked before the write, so a rejected document leaves the stored one as it was.
    check_well_formed(pki_, xml);
    write_file(data("docs/" + hex(path) + ".xml"), xml);
}

std::string XsiServer::service(const std::string& user, const std::string& name) const {
    // The slash between user and name is turned into hex too, so both forms of service reach the
    // same flat file.
    return read_file(data("services/" + hex(user + "/" + name) + ".xml")).value_or("");
}

void XsiServer::service(const std::string& user, const std::string& name, const std::string& xml) {
    check_well_formed(pki_, xml);
    const std::string file = data("services/" + hex(user + "/" + name) + ".xml");
    write_file(file + ".new", xml);
    // A rename within one folder replaces the file in one step, so a reader gets the old document
    // or the new one, not half of one.
    std::filesystem::rename(file + ".new", file);
}

void XsiServer::calls(const std::vector<xsi::Call>& calls, const std::string& root) {
    document("calls", xsi::calls_document(calls));
    // Details stored for an earlier list stay in place unless a call has the same id.
    for (const xsi::Call& call : calls) document("calls/" + call.id, xsi::call_document(call, root));
}

void XsiServer::answer(const std::string& method, const std::string& path, const Answer& answer) {
    // Numbers start at 1 and grow with each answer, so a later answer has the higher number.
    const std::string number = std::to_string(++answers_);
    // Written before the ".answer" file appears, so has_body=1 never points to a body still to
    // come. has_body also tells an empty body from none.
    if (answer.body) write_file(data("answers/" + number + ".body"), *answer.body);
    const std::string lines = "method=" + one_line(method) + "\npath=" + one_line(path) + "\nquery=" +
                              one_line(answer.query) + "\nstatus=" + std::to_string(answer.status) +
                              "\ncontent_type=" + one_line(answer.content_type) +
                              "\ndelay_ms=" + std::to_string(answer.delay.count()) +
                              "\ntimes=" + std::to_string(answer.times) + "\nhas_body=" + (answer.body ? "1" : "0") + "\n";
    // Written whole before the script can see it.
    write_file(data("answers/" + number + ".new"), lines);
    std::filesystem::rename(data("answers/" + number + ".new"), data("answers/" + number + ".answer"));
}

void XsiServer::clear_answers() {
    // Takes the bodies along with the answers; answers_ keeps counting, so old numbers are not
    // used again.
    for (const auto& entry : std::filesystem::directory_iterator(data("answers"))) std::filesystem::remove(entry.path());
}

std::vector<XsiServer::Request> XsiServer::requests() const {
    std::vector<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(data("requests"))) {
        const std::string name = entry.path().filename().string();
        // Only names made of digits are requests; anything else in the folder is skipped.
        if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) numbers.push_back(std::stoi(name));
    }
    // Sorted as numbers, since as text "10" would come before "9".
    std::sort(numbers.begin(), numbers.end());
    std::vector<Request> requests;
    for (int number : numbers) {
        const std::string folder = data("requests/" + std::to_string(number) + "/");
        const auto field = [&](const char* name) { return read_file(folder + name).value_or(""); };
        Request request;
        request.method = field("method");
        request.path = field("path");
        request.query = field("query");
        request.user = field("user");
        request.content_type = field("content_type");
        request.body = field("body");
        // A missing or empty status file gives 0.
        request.status = std::atoi(field("status").c_str());
        requests.push_back(std::move(request));
    }
    return requests;
}

std::vector<XsiServer::Request> XsiServer::requests_after_login() const {
    std::vector<Request> out;
    // Both conditions are needed: a 401 that names a user is a refused login and stays in the
    // list.
    for (Request& request : requests())
        if (!(request.user.empty() && request.status == 401)) out.push_back(std::move(request));
    return out;
}

bool XsiServer::wait_requests(std::size_t count, milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count is checked before the clock, so a zero timeout still looks once. Login challenges
    // count as well, because requests() includes them.
    while (requests().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

void XsiServer::clear_requests() {
    for (const auto& entry : std::filesystem::directory_iterator(data("requests"))) std::filesystem::remove_all(entry.path());
}

std::string XsiServer::log() const { return server_->log(); }

}  // namespace support
