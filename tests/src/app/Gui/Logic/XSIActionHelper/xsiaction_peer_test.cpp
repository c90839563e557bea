// The XSI request helper against the XSI server of the tests (lighttpd on loopback): each method
// on the wire with its body, content type and Basic login, the answers handed to the commands,
// a refused login, HTTPS with the phone's trust folder, and a cancelled request's late answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "XSIActionHelperInterface.h"
#include "support/xsi_server.h"
#include "xsiaction_fixture.h"
#include "xsiaction_test_command.h"

namespace xsi_test {
namespace {

using support::XsiServer;

// The fixed part of the path; the encoded user id and the command's suffix follow it.
constexpr char kUserPath[] = "/com.broadsoft.xsi-actions/v2.0/user/";

// Base of the tests with a server. Each test starts its own through start_server(), after the
// check that one can be run, and then applies line(), which reads the host, port and scheme from
// the running server.
class XSIActionPeerTest : public XsiTest {
protected:
    // The server stays up until the base class has finished. reset() does nothing when the test
    // was skipped before a server was started.
    void TearDown() override {
        XsiTest::TearDown();
        server_.reset();
    }

    void start_server(XsiServer::Options options = {}) {
        // The new server is built before the assignment destroys an old one, so for a moment both
        // can exist.
        server_ = std::make_unique<XsiServer>(root_, options);
        // The certificate authority is put into the trust folder for all the https variants, so a
        // refused certificate is refused for its own fault and not for a missing authority.
        if (options.transport == XsiServer::Transport::Https)
            root_.write("/config/certs/ca/ca.pem", server_->ca_certificate());
    }
    // Needs a running server: server_ is dereferenced without a check.
    XsiLine line(const std::string& user = "4001", const std::string& password = kPassword) const {
        XsiLine s;
        s.host = server_->host();
        s.port = std::to_string(server_->port());
        s.type = server_->scheme();
        s.user = user;
        s.password = password;
        return s;
    }
    // Starts the command on the line and waits until it was deleted.
    int run(TestCmd* cmd, int number, int lineId = 0, const char* group = "g") {
        // The command may already be deleted when this returns, so the wait goes by its journal
        // number and not by the pointer. Call it from the test thread: the result is handled on
        // the main thread, which must stay free.
        const int result = on_main([&] {
            int id = 0;
            return XSIActionHelper_DoAction(cmd, group, id, lineId);
        });
        EXPECT_TRUE(CmdJournal::wait_deleted(number));
        return result;
    }
    // The requests that carried a login: the transfer library sends one only after the
    // server's 401, so each request comes first without (user "", status 401).
    std::vector<XsiServer::Request> logged_in() const {
        std::vector<XsiServer::Request> out;
        // Leaves out just the first, anonymous round. A wrong password is a 401 as well, but it
        // carries a user name and is kept.
        for (const XsiServer::Request& r : server_->requests())
            if (!(r.user.empty() && r.status == 401)) out.push_back(r);
        return out;
    }
    // Looks for files by name in the host directory, so leftovers of any request are found, not
    // just those in the journal.
    bool no_request_files() const {
        for (const auto& entry : std::filesystem::directory_iterator(root_.path("/tmp")))
            if (entry.path().filename().string().rfind("xsiaction_cmd", 0) == 0) return false;
        return true;
    }

    std::unique_ptr<XsiServer> server_;
};

TEST_F(XSIActionPeerTest, EachMethodReachesTheServerWithItsBodyAndLogin) {
    SUPPORT_REQUIRE_XSI_SERVER();
    XsiServer::Options options;
    // The second user has a space in the name, which must be encoded in the address but not in the
    // login.
    options.users = {{"4001", kPassword}, {"alice smith@example.com", kPassword}};
    start_server(options);
    apply(line(), 0);
    apply(line("alice smith@example.com"), 1);
    for (const char* method : {"POST", "PUT", "DELETE"}) {
        XsiServer::Answer done;
        done.status = 200;
        // The table below expects POST and PUT to get back their own text, so this body must not
        // show up in the file handed to the command.
        done.body = "<ignored/>";
        server_->answer(method, "test/echo", done);
    }
    XsiServer::Answer answer;
    answer.body = "<answer>1</answer>";
    server_->answer("GET", "test/echo", answer);

    // One file serves both directions: a GET finds the server's answer in it, while POST and PUT
    // find what they wrote. The single byte \xE9 must arrive unchanged, as the charset is just
    // named in the header and nothing is converted.
    const struct {
        const char* name;
        EActionMethod method;
        const char* charset;
        std::string body;          // written by the command
        const char* wire_method;
        std::string content_type;  // on the wire
        std::string wire_body;
        std::string handed;        // the file's content handed to the command
        int line;
    } cases[] = {
        {"POST", EAM_POST, nullptr, "<new>1</new>", "POST", "application/xml;charset=UTF-8", "<new>1</new>", "<new>1</new>", 0},
        {"PUT", EAM_PUT, "ISO-8859-1", "<on>caf\xE9</on>", "PUT", "application/xml;charset=ISO-8859-1", "<on>caf\xE9</on>",
         "<on>caf\xE9</on>", 0},
        {"GET", EAM_GET, nullptr, "", "GET", "", "", "<answer>1</answer>", 0},
        {"DELETE", EAM_DELETE, nullptr, "", "DELETE", "", "", "", 0},
        {"GET of a user id to encode", EAM_GET, nullptr, "", "GET", "", "", "<answer>1</answer>", 1},
    };
    for (const auto& c : cases) {
        // The count of two requests below holds for one case at a time.
        server_->clear_requests();
        const int number = next_cmd();
        auto* cmd = new TestCmd(number, c.method, "test/echo", c.body);
        // Left unset, the charset on the wire is UTF-8, as the POST case expects.
        if (c.charset != nullptr) cmd->SetCharset(c.charset);
        EXPECT_EQ(run(cmd, number, c.line), XSI_ACTION_STARTED) << c.name;
        EXPECT_EQ(CmdJournal::outcome(number), (std::vector<std::string>{"response", "deleted"})) << c.name;
        const auto saved = CmdJournal::find(number, CmdEvent::Saved);
        const auto response = CmdJournal::find(number, CmdEvent::Response);
        ASSERT_TRUE(response.has_value()) << c.name;
        if (c.method == EAM_DELETE) {
            EXPECT_FALSE(saved.has_value()) << "a DELETE writes no body";
            // With no local file, the command is handed the text "null" as its path, so a command
            // must not take it for a real file.
            EXPECT_EQ(response->path, "null");
        } else {
            ASSERT_TRUE(saved.has_value()) << c.name;
            // The answer comes under the very name the command was asked to write.
            EXPECT_EQ(response->path, saved->path) << c.name;
            EXPECT_TRUE(response->exists) << c.name;
            EXPECT_EQ(response->content, c.handed) << c.name;
            // The file exists during the callback and is gone after it, so a command has to read
            // it inside OnXSIActionResponse().
            EXPECT_FALSE(file_exists(saved->path)) << c.name << ": deleted afterwards";
        }

        const std::vector<XsiServer::Request> all = server_->requests();
        // Exactly two: the anonymous try and the one with the login. A third would mean that a
        // change such as a POST had been sent again.
        ASSERT_EQ(all.size(), 2u) << c.name;
        // An empty user, a space and the status make " 401", which checks both values at once.
        EXPECT_EQ(all[0].user + " " + std::to_string(all[0].status), " 401") << c.name;
        const XsiServer::Request& r = all[1];
        // The address holds the encoded form, with the space as %20 and "@" left as it is. The
        // login further down holds the plain name.
        const std::string user = c.line == 0 ? "4001" : "alice%20smith@example.com";
        EXPECT_EQ(r.method, c.wire_method) << c.name;
        EXPECT_EQ(r.path, kUserPath + user + "/test/echo") << c.name;
        EXPECT_EQ(r.user, c.line == 0 ? "4001" : "alice smith@example.com") << c.name;
        EXPECT_EQ(r.status, 200) << c.name;
        // Compared just for the cases with a body; for GET and DELETE the header is left open.
        if (!c.content_type.empty()) {
            EXPECT_EQ(r.content_type, c.content_type) << c.name;
        }
        EXPECT_EQ(r.body, c.wire_body) << c.name;
    }
}

TEST_F(XSIActionPeerTest, AnErrorOfTheServerReachesTheCommand) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start_server();
    XsiServer::Answer refused;
    refused.status = 403;
    server_->answer("PUT", "test/refused", refused);
    // "test/echo" has no answer set here, yet the wrong password gives 401 and not 404, since the
    // login is checked first. "test/missing" passes the login and so gets the 404.
    const struct {
        const char* name;
        const char* password;
        EActionMethod method;
        const char* path;
        std::string outcome;
    } cases[] = {
        {"wrong password", "wrong-password", EAM_GET, "test/echo", "error 401"},
        {"refused change", kPassword, EAM_PUT, "test/refused", "error 403"},
        {"nothing there", kPassword, EAM_GET, "test/missing", "error 404"},
    };
    for (const auto& c : cases) {
        server_->clear_requests();
        // Applied anew in each case, so the wrong password of the first one does not carry over.
        apply(line("4001", c.password), 0);
        const int number = next_cmd();
        EXPECT_EQ(run(new TestCmd(number, c.method, c.path, "<b/>"), number), XSI_ACTION_STARTED) << c.name;
        EXPECT_EQ(CmdJournal::outcome(number), (std::vector<std::string>{c.outcome, "deleted"})) << c.name;
        // One try with the login and no more: a refused password is not sent a second time.
        ASSERT_EQ(logged_in().size(), 1u) << c.name;
        EXPECT_EQ(logged_in()[0].user, "4001") << c.name;
    }
    // Error answers must leave no file behind either, whether the server refused the login, the
    // change or the path.
    EXPECT_TRUE(no_request_files());
}

TEST_F(XSIActionPeerTest, HttpsChecksTheServersCertificate) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // The last column counts requests with a login. It is 0 where the handshake fails, because
    // neither address nor password may be sent to a server that was not verified.
    const struct {
        XsiServer::Certificate certificate;
        const char* name;
        std::string outcome;
        std::size_t requests;
    } cases[] = {
        {XsiServer::Certificate::Trusted, "trusted", "response", 1},
        // The job's error type for a failed handshake.
        {XsiServer::Certificate::WrongName, "another name", "error 80", 0},
        {XsiServer::Certificate::SelfSigned, "self-signed", "error 80", 0},
    };
    for (const auto& c : cases) {
        XsiServer::Options options;
        options.transport = XsiServer::Transport::Https;
        options.certificate = c.certificate;
        start_server(options);
        XsiServer::Answer answer;
        answer.body = "<secure/>";
        server_->answer("GET", "test/echo", answer);
        apply(line(), 0);
        const int number = next_cmd();
        EXPECT_EQ(run(new TestCmd(number, EAM_GET, "test/echo"), number), XSI_ACTION_STARTED) << c.name;
        // A failed handshake still starts as a normal request; the error comes later through the
        // callback, with the same number 80 as a request that cannot start.
        EXPECT_EQ(CmdJournal::outcome(number), (std::vector<std::string>{c.outcome, "deleted"})) << c.name;
        if (c.requests == 1) {
            EXPECT_EQ(CmdJournal::find(number, CmdEvent::Response)->content, "<secure/>");
        }
        // Counts what the server saw, which the command's error alone would not prove.
        EXPECT_EQ(logged_in().size(), c.requests) << c.name;
        // Renews the base part by hand for the next case. The qualified call passes over this
        // class's TearDown(), so server_ lives on until start_server() replaces it. The last
        // SetUp() is matched by the framework's own TearDown().
        XsiTest::TearDown();
        XsiTest::SetUp();
    }
}

TEST_F(XSIActionPeerTest, ACancelledRequestsLateAnswerIsDroppedAndItsFileRemoved) {
    SUPPORT_REQUIRE_XSI_SERVER();
    start_server();
    apply(line(), 0);
    XsiServer::Answer slow;
    slow.body = "<late/>";
    // Long enough to cancel the request while its answer is still outstanding.
    slow.delay = std::chrono::milliseconds(1500);
    server_->answer("GET", "test/slow", slow);
    XsiServer::Answer own;
    own.body = "<own/>";
    server_->answer("GET", "test/own", own);

    const int cancelled = next_cmd();
    on_main([&] {
        int id = 0;
        EXPECT_EQ(XSIActionHelper_DoAction(new TestCmd(cancelled, EAM_GET, "test/slow"), "clid", id, 0), XSI_ACTION_STARTED);
    });
    // Waits for the request with the login, not the anonymous one before it, so the cancel meets a
    // job that is already waiting for the slow answer.
    ASSERT_TRUE(support::wait_until([this] { return logged_in().size() == 1; }, std::chrono::seconds(10)));
    on_main([] { XSIActionHelper_CancelGroupRequest("clid"); });
    // Needs no wait: the cancel deletes the command before the call on the main thread returns.
    EXPECT_EQ(CmdJournal::outcome(cancelled), std::vector<std::string>{"deleted"});

    // While the late answer is on its way, its name is not given to another request.
    const int next = next_cmd();
    EXPECT_EQ(run(new TestCmd(next, EAM_GET, "test/own"), next), XSI_ACTION_STARTED);
    EXPECT_NE(CmdJournal::find(next, CmdEvent::Saved)->path, CmdJournal::find(cancelled, CmdEvent::Saved)->path);
    // The second request gets its own answer, so the late one did not end up in its file.
    EXPECT_EQ(CmdJournal::find(next, CmdEvent::Response)->content, "<own/>");

    // Waits for the slow job to come back. Looking earlier would prove nothing about what happens
    // to its answer.
    EXPECT_TRUE(settle());
    EXPECT_EQ(CmdJournal::outcome(cancelled), std::vector<std::string>{"deleted"});
    // The cancelled request's file can go only after its job has finished with it, hence the check
    // at the very end.
    EXPECT_TRUE(no_request_files());
}

}  // namespace
}  // namespace xsi_test
