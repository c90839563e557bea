// The web host as a front server runs it: spawn-fcgi hands it the listening socket; requests come
// straight over FastCGI, through lighttpd and nginx (checked with curl) and from headless
// chromium; SIGTERM ends it cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/env.h"
#include "support/fcgi_client.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/loopback_peer.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/wait.h"
#include "support/web_test_pages.h"

namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// An upper limit for the host or nginx to start listening, and for the host to give up by itself
// when it has no socket.
constexpr milliseconds kStartTimeout(10000);

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa" and stops. The searched text must not
// be empty, or the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A front server's part of the web host's settings, for the host's socket.
std::string front_config(const char* file, const std::string& socket) {
    std::string config = support::read_file(file).value();
    replace_all(config, "@SOCKET@", socket);
    return config;
}

// Tries a real connection, because a socket file can exist before anyone listens on it. Nothing is
// sent, and the connection is closed at once.
bool accepts_unix(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. As the address was zeroed, the path stays
    // terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Counts matches that do not overlap: "aa" is found once in "aaa". The part must not be empty,
// since the search moves on by its length.
int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The web host with the test plug-in (found by the loader's search path) in a temporary root,
// started by spawn-fcgi on a socket of the root.
class WebHostTest : public ::testing::Test {
protected:
    // Prepares the root but does not start the host, so each test chooses the moment, and one can
    // run the host without spawn-fcgi.
    void SetUp() override {
        SUPPORT_REQUIRE(access(SPAWN_FCGI, X_OK) == 0, "spawn-fcgi is not installed");
        support::write_plugin_map(root, support::standard_plugin_map(support::kWebTestPluginName));
        support::write_session_template(root);
    }

    // Returns once the socket accepts connections, so requests can follow directly. A failed
    // ASSERT leaves only this method, not the test that called it.
    void startHost() {
        const std::string plugins = std::filesystem::path(support::web_test_plugin_file()).parent_path();
        // With -n spawn-fcgi does not fork but becomes the web host, so the signal and the exit
        // status seen through the group are the host's own. Mode 0600 lets only the same user
        // connect, which the front servers must respect.
        group.start("webhost", SPAWN_FCGI, {"-n", "-s", socket, "-M", "0600", "--", WEBHOST},
                    {"LD_LIBRARY_PATH=" + plugins});
        ASSERT_TRUE(support::wait_until([&] { return accepts_unix(socket); }, kStartTimeout))
            << group.output("webhost");
    }

    // One request straight over FastCGI; the answer's stdout.
    std::string get(const std::string& query, const std::string& cookie = "") {
        support::FcgiParams params = {{"REQUEST_METHOD", "GET"},
                                      {"REQUEST_URI", "/servlet?" + query},
                                      {"QUERY_STRING", query},
                                      {"REMOTE_ADDR", "127.0.0.1"}};
        // A request header reaches a FastCGI program as an HTTP_ parameter. Without a cookie the
        // parameter is left out instead of being sent empty.
        if (!cookie.empty()) params.emplace_back("HTTP_COOKIE", cookie);
        return support::fcgi_request(socket, params).out;
    }

    // A log that does not exist yet reads as empty, so a test can poll it from the start.
    std::string webLog() const { return support::read_file(root.path("/tmp/log/web.log")).value_or(""); }

    // The order matters: the group and the socket path are built from the root, and members are
    // destroyed in reverse, so the group goes before the root it uses.
    support::PhoneRoot root;
    support::ProcessGroup group{root};
    const std::string socket = root.path("/run/webhost.sock");
};

// The second answer counts requests=2 with init still 1, so the same servlet served both. Only the
// end of the loop may destroy it, and the log must show that exactly once.
TEST_F(WebHostTest, SigtermEndsTheLoopAndDestroysEveryPooledServletOnce) {
    startHost();
    EXPECT_EQ(get("p=counting"), "Content-Type: text/plain \r\n\r\ncounting init=1 requests=1 destory=0");
    EXPECT_EQ(get("p=counting"), "Content-Type: text/plain \r\n\r\ncounting init=1 requests=2 destory=0");
    EXPECT_EQ(get("p=contacts-preview"), "Content-Type: text/plain \r\n\r\ncontacts-preview init=1 requests=1 destory=2");
    // Straight over FastCGI the code is a "Status:" header. Turning it into an HTTP status line is
    // the front server's work, checked in FrontServerTest.
    EXPECT_EQ(get("p=nosuch"), "Status: 404 \r\nContent-Type: text/html \r\n\r\n<h1>404 - Not Found</h1>");

    EXPECT_EQ(group.stop("webhost"), support::StopStep::Term);
    const auto& status = group.process("webhost").status();
    // The status is dereferenced below, so the test must stop here without one. An exit with code
    // 0 shows that the host left its loop and returned, and was not killed by the signal.
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited());
    EXPECT_EQ(status->code(), 0) << group.output("webhost");
    const std::string log = webLog();
    EXPECT_THAT(log, HasSubstr("warn FCGIServer::run() accept request failed. err= -22"));
    EXPECT_EQ(count_of(log, "test plugin: destory counting"), 1);
    EXPECT_EQ(count_of(log, "test plugin: destory contacts-preview"), 3);  // two other pages, then the end
    // Compares positions in the log: the accept has to fail first, and the servlets are destroyed
    // after the loop has ended.
    EXPECT_LT(log.find("accept request failed"), log.find("test plugin: destory counting"));
}

// Makes a session, logs it out with its cookie and waits for the log line of the sweep. Five
// seconds leave room for several sweeps of one second each.
TEST_F(WebHostTest, TheHostSweepsTheSessionsEverySecond) {
    startHost();
    const std::string answer = get("p=session");
    const std::size_t at = answer.find("Set-Cookie: ");
    ASSERT_NE(at, std::string::npos) << answer;
    // Takes the text between "Set-Cookie: ", 12 characters long, and the first semicolon. With the
    // header at 40 and the semicolon at 89 that is 89 - 40 - 12 = 37 characters, the name and
    // value without the attributes.
    const std::string cookie = answer.substr(at + 12, answer.find(';', at) - at - 12);
    get("p=echo&q=logout", cookie);
    // An invalidated session goes at the next sweep.
    EXPECT_TRUE(support::wait_until([&] { return webLog().find("Delete a session. id =") != std::string::npos; },
                                    milliseconds(5000)));
}

TEST_F(WebHostTest, WithoutAListeningSocketItSaysSo) {
    // Started directly, without spawn-fcgi, so descriptor 0 is no listening socket. The output
    // goes to a file that can be read after the host has ended.
    support::ChildProcess host({{WEBHOST}, support::environment_with({}), root.path("/tmp/webhost.out")});
    const auto status = host.wait(kStartTimeout);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code(), 2);
    EXPECT_THAT(support::read_file(root.path("/tmp/webhost.out")).value_or(""),
                HasSubstr("webhost: descriptor 0 must be the listening FastCGI socket (start it with spawn-fcgi)"));
}

// A front server in front of the web host's socket.
class Front {
public:
    // The tests own a front server through a pointer to this base, so deleting it must reach the
    // derived class and its server process.
    virtual ~Front() = default;
    // "http://127.0.0.1:<port><path>".
    virtual std::string url(const std::string& path) const = 0;
};

class LighttpdFront : public Front {
public:
    LighttpdFront(const support::PhoneRoot& root, const std::string& socket)
        : server_(root, options(socket)) {}
    std::string url(const std::string& path) const override { return server_.url(path); }

    // Static, so a test can ask before it builds a server and skip when lighttpd or its FastCGI
    // module is absent.
    static bool available() { return support::Lighttpd::available({"mod_fastcgi"}); }

private:
    // Called while server_ is still being constructed, so it is static and uses nothing but its
    // argument.
    static support::Lighttpd::Options options(const std::string& socket) {
        support::Lighttpd::Options options;
        options.config = front_config(LIGHTTPD_FRONT_CONFIG, socket);
        return options;
    }

    support::Lighttpd server_;
};

// nginx in the foreground as one process (so it runs under the test's uid, as the web host
// does), with the web host's location blocks, on a free loopback port.
class NginxFront : public Front {
public:
    // Reads the location blocks once, then lets start_on_port call start() with a port. A port of
    // 0 at the end means no attempt succeeded, and the exception carries nginx's error log.
    NginxFront(const support::PhoneRoot& root, const std::string& socket) : dir_(root.path("/run/nginx")) {
        // nginx creates the last directory of each temp path itself but not its parent, so the
        // parent must exist first.
        std::filesystem::create_directories(dir_ + "/temp");
        const std::string locations = front_config(NGINX_FRONT_CONFIG, socket);
        port_ = support::start_on_port("127.0.0.1", 0, [&](int port) { return start(port, locations); });
        if (port_ == 0) throw std::runtime_error("nginx did not start:\n" + log());
    }

    std::string url(const std::string& path) const override {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    static bool available() { return access(NGINX, X_OK) == 0; }

private:
    std::string log() const { return support::read_file(dir_ + "/error.log").value_or(""); }

    // One attempt on one port. It writes the configuration again for that port, and the new
    // process takes the place of the one from an earlier attempt.
    bool start(int port, const std::string& locations) {
        // The temp paths, the pid file and the log all lie in the test's root, because nginx's
        // built-in places may not be writable for the test's user.
        std::string config = "daemon off;\nmaster_process off;\npid @DIR@/nginx.pid;\nerror_log @DIR@/error.log;\n"
                             "events { worker_connections 64; }\n"
                             "http {\n  access_log off;\n"
                             "  client_body_temp_path @DIR@/temp/body;\n  fastcgi_temp_path @DIR@/temp/fastcgi;\n"
                             "  proxy_temp_path @DIR@/temp/proxy;\n  uwsgi_temp_path @DIR@/temp/uwsgi;\n"
                             "  scgi_temp_path @DIR@/temp/scgi;\n"
                             "  server {\n    listen 127.0.0.1:@PORT@;\n" +
                             locations + "\n  }\n}\n";
        replace_all(config, "@DIR@", dir_);
        replace_all(config, "@PORT@", std::to_string(port));
        support::write_file(dir_ + "/nginx.conf", config);
        process_ = std::make_unique<support::ChildProcess>(support::ChildProcess::Options{
            {NGINX, "-p", dir_, "-c", dir_ + "/nginx.conf"}, support::environment_with({}), dir_ + "/nginx.out"});
        // Asks whether this very process listens on the port, so another program that already
        // holds it is not taken for nginx.
        const auto ready = support::wait_until_ready(
            *process_, [&] { return support::process_listens(process_->pid(), support::Transport::Tcp, port); },
            kStartTimeout);
        // Ready keeps the port. Silent throws, which ends the attempts. Any other result returns
        // false to start_on_port.
        if (ready == support::Readiness::Silent) throw std::runtime_error("nginx does not listen:\n" + log());
        return ready == support::Readiness::Ready;
    }

    std::string dir_;
    int port_ = 0;
    std::unique_ptr<support::ChildProcess> process_;
};

// The value of the first header line `name` of an HTTP answer, without the blanks around it;
// "(none)" when there is none.
std::string header_value(const std::string& answer, const std::string& name) {
    // The line break in front makes the name match only at the start of a line, so "Type" does not
    // find "Content-Type". Case counts.
    const std::size_t at = answer.find("\r\n" + name + ":");
    if (at == std::string::npos) return "(none)";
    // Skips the line break, the name and the colon. For "\r\nLocation: /a \r\n" found at 0 the
    // search starts at 11, the value at 12, and its last character is at 13, which gives "/a"
    // without the blank the host writes before the line end.
    const std::size_t start = answer.find_first_not_of(' ', at + name.size() + 3);
    const std::size_t end = answer.find("\r\n", start);
    return answer.substr(start, answer.find_last_not_of(' ', end - 1) + 1 - start);
}

// The status code of an HTTP answer ("HTTP/1.1 302 Found" gives "302").
std::string status_of(const std::string& answer) { return answer.substr(0, answer.find("\r\n")).substr(9, 3); }

// One GET with curl: the status line, the headers and the body as curl shows them (-i).
std::string curl(const support::PhoneRoot& root, const std::string& url, const std::string& cookie = "") {
    // Redirects are not followed, as -L is not given, so a test sees the 302 itself. curl gives up
    // after 10 s, before the 15 s limit on the process below.
    std::vector<std::string> argv = {CURL, "-s", "-i", "--max-time", "10", url};
    if (!cookie.empty()) argv.insert(argv.end(), {"-H", "Cookie: " + cookie});
    const std::string output = root.path("/tmp/curl.out");
    std::filesystem::remove(output);  // the client's output is appended
    support::ChildProcess client({argv, support::environment_with({}), output});
    if (!client.wait(milliseconds(15000))) throw std::runtime_error("curl does not end");
    return support::read_file(output).value_or("");
}

// One row of the table the tests run over. Plain function pointers let servers of different
// classes share one type.
struct FrontServer {
    const char* name;
    bool (*available)();
    std::unique_ptr<Front> (*start)(const support::PhoneRoot& root, const std::string& socket);
};

// Gives each server class a function of the same signature, since the address of a constructor
// cannot be taken.
template <class Server>
std::unique_ptr<Front> start_front(const support::PhoneRoot& root, const std::string& socket) {
    return std::make_unique<Server>(root, socket);
}

// A new front server needs a class derived from Front and a row here; its name also becomes part
// of the test's name.
const FrontServer kFrontServers[] = {
    {"lighttpd", &LighttpdFront::available, &start_front<LighttpdFront>},
    {"nginx", &NginxFront::available, &start_front<NginxFront>},
};

class FrontServerTest : public WebHostTest, public ::testing::WithParamInterface<FrontServer> {
protected:
    void SetUp() override {
        WebHostTest::SetUp();
        // A skip in the base SetUp returns only from there. Without this check the host would be
        // started for a test already skipped.
        if (IsSkipped()) return;
        SUPPORT_REQUIRE(access(CURL, X_OK) == 0, "curl is not installed");
        SUPPORT_REQUIRE(GetParam().available(), std::string(GetParam().name) + " is not installed");
        startHost();
        // Started after the host, so the socket accepts connections before the front server can
        // pass anything on.
        front = GetParam().start(root, socket);
    }

    std::string url(const std::string& path) const { return front->url(path); }

    // Destroyed before the members of the base class, so the front server ends while the host's
    // group and the root still exist.
    std::unique_ptr<Front> front;
};

// Covers what a front server could change on the way: the status, the location, the content type,
// the body and the session cookie.
TEST_P(FrontServerTest, AnswersReachTheClientAsTheHostWroteThem) {
    const std::string legacy = curl(root, url("/cgi-bin/ConfigApp.cgi?Id=1"));
    EXPECT_EQ(status_of(legacy), "302") << legacy;
    EXPECT_EQ(header_value(legacy, "Location"), "/servlet?p=login&q=loginForm&jumpto=status");

    const std::string unknown = curl(root, url("/servlet?p=nosuch"));
    EXPECT_EQ(status_of(unknown), "404") << unknown;
    EXPECT_EQ(header_value(unknown, "Content-Type"), "text/html");
    EXPECT_THAT(unknown, ::testing::EndsWith("\r\n\r\n<h1>404 - Not Found</h1>"));

    // A redirect without a status that makes a session: the browser gets the cookie with the 302.
    const std::string redirect = curl(root, url("/servlet?p=echo&q=redirect"));
    EXPECT_EQ(status_of(redirect), "302") << redirect;
    EXPECT_EQ(header_value(redirect, "Location"), "/servlet?p=session&q=show");
    const std::string set_cookie = header_value(redirect, "Set-Cookie");
    EXPECT_THAT(set_cookie, MatchesRegex("JSESSIONID=[0-9a-f]{26}; Path=/; HttpOnly; SameSite=Strict"));

    // Sends back only "JSESSIONID=...", as a browser does; the attributes after the semicolon are
    // not part of a Cookie header.
    const std::string page = curl(root, url("/servlet?p=session&q=show"), set_cookie.substr(0, set_cookie.find(';')));
    EXPECT_EQ(status_of(page), "200") << page;
    EXPECT_THAT(page, HasSubstr("<p id=\"user\">tester</p><p id=\"session\">known</p>"));
    // A known session must not be given a second cookie.
    EXPECT_EQ(header_value(page, "Set-Cookie"), "(none)");
}

// GoogleTest accepts only letters, digits and underscores here, and each name must be unique.
std::string front_server_name(const ::testing::TestParamInfo<FrontServer>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Servers, FrontServerTest, ::testing::ValuesIn(kFrontServers), front_server_name);

// A FastCGI client that begins a request and then stays silent holds the host's loop only until the
// read time-out: a browser's request through lighttpd beside it is answered, and the host closes
// the idle connection.
TEST_F(WebHostTest, AnIdleConnectionHoldsNoRequestThroughTheFrontServer) {
    SUPPORT_REQUIRE(access(CURL, X_OK) == 0, "curl is not installed");
    SUPPORT_REQUIRE(LighttpdFront::available(), "lighttpd is not installed");
    startHost();
    LighttpdFront front(root, socket);
    // Opened before curl runs, so the host meets the silent connection first. curl waits 10 s at
    // most, so the 200 below also shows that the host let go of it within that time.
    const int idle = support::fcgi_begin_only(socket);
    const std::string answer = curl(root, front.url("/servlet?p=counting"));
    EXPECT_TRUE(support::fcgi_closed_by_peer(idle, milliseconds(20000)));
    close(idle);
    EXPECT_EQ(status_of(answer), "200") << answer;
    // The silent client is not counted: the servlet saw one request, the browser's.
    EXPECT_THAT(answer, ::testing::EndsWith("counting init=1 requests=1 destory=0"));
    EXPECT_THAT(webLog(), HasSubstr("warn FCGIServer::run() request not read, the connection is closed. err= "));
}

// Whether the system's python3 has selenium.
bool selenium_installed() {
    if (access(SYSTEM_PYTHON, X_OK) != 0) return false;
    // The import itself is the test: Python exits with 0 only if it finds the module.
    support::ChildProcess check({{SYSTEM_PYTHON, "-c", "import selenium"}, support::environment_with({}), ""});
    const auto status = check.wait(milliseconds(20000));
    return status && status->exited() && status->code() == 0;
}

// Headless chromium behind lighttpd, driven by chromedriver through python3-selenium.
class BrowserTest : public WebHostTest {
protected:
    void SetUp() override {
        WebHostTest::SetUp();
        if (IsSkipped()) return;
        SUPPORT_REQUIRE(LighttpdFront::available(), "lighttpd is not installed");
        SUPPORT_REQUIRE(access(CHROMIUM, X_OK) == 0 && access(CHROMEDRIVER, X_OK) == 0,
                        "chromium and chromium-driver are not installed");
        // This check starts Python and may take up to 20 s, so it comes after those that only look
        // for files.
        SUPPORT_REQUIRE(selenium_installed(), "python3-selenium is not installed");
        startHost();
        server = std::make_unique<LighttpdFront>(root, socket);
    }

    // What the browser shows after opening the address: "name=value" lines (browser_page.py).
    std::string show(const std::string& path) {
        // A child's output is appended to its file, so one call per root keeps the result to a
        // single page.
        const std::string output = root.path("/tmp/browser.out");
        support::ChildProcess browser({{SYSTEM_PYTHON, BROWSER_PAGE, server->url(path), CHROMIUM, CHROMEDRIVER,
                                        root.path("/tmp/chromium-profile")},
                                       support::environment_with({}), output});
        // On a time-out the browser script is stopped first; what it had printed by then goes into
        // the exception.
        if (!browser.wait(milliseconds(60000))) {
            browser.stop(milliseconds(5000));
            throw std::runtime_error("the browser does not end: " + support::read_file(output).value_or(""));
        }
        return support::read_file(output).value_or("");
    }

    std::unique_ptr<LighttpdFront> server;
};

// The legacy address redirects and sets the cookie in one answer. The session is known on the new
// page only if Chromium stored that cookie and sent it with the next request.
TEST_F(BrowserTest, ChromiumFollowsTheLegacyAddressToTheSessionPage) {
    const std::string shown = show("/cgi-bin/cgiServer.cgi?p=echo&q=redirect");
    EXPECT_THAT(shown, HasSubstr("url=" + server->url("/servlet?p=session&q=show") + "\n"));
    EXPECT_THAT(shown, HasSubstr("title=session page\n"));
    EXPECT_THAT(shown, HasSubstr("user=tester\n"));
    EXPECT_THAT(shown, HasSubstr("session=known\n"));  // the cookie came with the 302
    // Loading the page again shows that the cookie was kept and not used just for the redirect.
    EXPECT_THAT(shown, HasSubstr("reloaded session=known\n"));
    // These attributes are read from the browser's cookie store, so they show what Chromium
    // understood and not just the header's text.
    EXPECT_THAT(shown, HasSubstr("cookie JSESSIONID httpOnly=True sameSite=Strict\n"));
}

}  // namespace
