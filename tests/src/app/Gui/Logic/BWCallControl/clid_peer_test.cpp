// Calling-line identity blocking and anonymous call rejection against the XSI server of the tests
// (lighttpd on loopback): queries and changes with their notifications and cached states, the
// documents on the wire, answers that cannot be read, and failed and cancelled requests.
#include <gtest/gtest.h>

#include <sstream>

#include <pugixml.hpp>

#include "clid_fixture.h"
#include "support/xsi_documents.h"
#include "support/xsi_server.h"

namespace xsi_test {
namespace {

using support::XsiServer;

// Each test starts a query or change through the manager on the main thread, lets the server of
// the tests answer it, and then compares four things: the notifications taken by sent(), the
// cached state, the log, and the requests the server recorded. The fixture gives several line ids
// the same account, so the server holds one state per service while the cache is kept per line. A
// test therefore works on line ids whose cache is still untouched, and reads the notifications of
// one request before it starts the next.
constexpr char kServices[] = "/com.broadsoft.xsi-actions/v2.0/user/4001/services/";

// The body of a change as pugixml writes it with a tab as indentation and its defaults.
std::string change_document(const char* service, bool active) {
    // The result is compared byte for byte with the body on the wire, so attribute order,
    // indentation and the closing newline all count. For rejection on, it is the declaration line,
    // the AnonymousCallRejection element with its xmlns, a tab with <active>true</active>, and the
    // closing tag. The explicit declaration node keeps save() from writing its own default one,
    // which would lack the encoding.
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "ISO-8859-1";
    pugi::xml_node root = document.append_child(service);
    root.append_attribute("xmlns") = "http://schema.broadsoft.com/xsi";
    root.append_child("active").text() = active ? "true" : "false";
    std::ostringstream out;
    document.save(out, "\t");
    return out.str();
}

// The text is passed as a string, not a bool, so that tests can also send values such as "True" or
// "1".
std::string active_document(const char* service, const char* text) {
    return support::xsi::service_document(service, std::string("<active>") + text + "</active>");
}

class ClidPeerTest : public ClidTest {
protected:
    // The server must exist before the lines are applied, because line() reads its port. Without a
    // server the set-up stops here and server_ stays null, so a test has to begin with
    // SUPPORT_REQUIRE_XSI_SERVER before it touches server_.
    void SetUp() override {
        ClidTest::SetUp();
        if (!XsiServer::available()) return;
        server_ = std::make_unique<XsiServer>(root_);
        for (int lineId : {2, 3, 5, 6, 7}) apply(line(), lineId);
    }
    // The base class is torn down while the server still runs; the server goes last.
    void TearDown() override {
        ClidTest::TearDown();
        server_.reset();
    }

    XsiLine line(const std::string& password = kPassword) const {
        XsiLine s;
        s.port = std::to_string(server_->port());
        s.password = password;
        return s;
    }
    // Login requests are left out, so the counts in the tests cover service requests alone.
    std::vector<XsiServer::Request> logged_in() const { return server_->requests_after_login(); }

    std::unique_ptr<XsiServer> server_;
};

TEST_F(ClidPeerTest, AQueryReadsTheServersStateIntoTheCache) {
    SUPPORT_REQUIRE_XSI_SERVER();
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallRejectionState(3); }));
    server_->service("4001", kszBroadsoftACRServiceName, active_document(kszBroadsoftACRServiceName, "true"));
    EXPECT_TRUE(with_manager([](CCLIDManager& m) { return m.QueryAnonymousCallRejectionState(3); }));
    // The notification of a query carries the state read, here 1, and then the line id.
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_ANONYMOUS_RESULT4, 1, 3}}));
    EXPECT_TRUE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallRejectionState(3); }));
    EXPECT_TRUE(logged("AnonymousCallRejection: 1\n"));

    // Delivery blocking starts off at the server; the other service's cache stays.
    EXPECT_TRUE(with_manager([](CCLIDManager& m) { return m.QueryAnonymousCallState(3); }));
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_ANONYMOUS_RESULT2, 0, 3}}));
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallState(3); }));
    EXPECT_TRUE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallRejectionState(3); }));

    // Two entries in this order: the first query had notified before the second was started.
    const std::vector<XsiServer::Request> wire = logged_in();
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[0].method + " " + wire[0].path, std::string("GET ") + kServices + "AnonymousCallRejection");
    EXPECT_EQ(wire[1].method + " " + wire[1].path, std::string("GET ") + kServices + "CallingLineIDDeliveryBlocking");
}

TEST_F(ClidPeerTest, AChangeSendsTheServicesDocumentAndReadsItBack) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // The order of the cases matters, as each needs the cache to hold the opposite of what it
    // sets. Blocking goes from the saved true to false, and then from that false to true;
    // rejection starts from the false of an unused line.
    const struct {
        const char* name;
        const char* service;
        bool state;
        MSGID id;
        bool (*start)(CCLIDManager&, bool);
        bool (*cached)(CCLIDManager&);
    } cases[] = {
        {"blocking off", kszBroadsoftACServiceName, false, NETFEATURE_ANONYMOUS_RESULT,
         [](CCLIDManager& m, bool on) { return m.SetAnonymousCallState(on, 2); },
         [](CCLIDManager& m) { return m.GetAnonymousCallState(2); }},
        {"blocking on", kszBroadsoftACServiceName, true, NETFEATURE_ANONYMOUS_RESULT,
         [](CCLIDManager& m, bool on) { return m.SetAnonymousCallState(on, 2); },
         [](CCLIDManager& m) { return m.GetAnonymousCallState(2); }},
        {"rejection on", kszBroadsoftACRServiceName, true, NETFEATURE_ANONYMOUS_RESULT3,
         [](CCLIDManager& m, bool on) { return m.SetAnonymousCallRejectionState(on, 2); },
         [](CCLIDManager& m) { return m.GetAnonymousCallRejectionState(2); }},
    };
    // The cache holds the opposite first: only the server's answer changes it.
    with_manager([](CCLIDManager& m) { return m.SaveAnonymousCallState(true, 2); });
    for (const auto& c : cases) {
        server_->clear_requests();
        // Start and cache read share one call on the main thread, so the answer cannot be handled
        // between them.
        EXPECT_TRUE(with_manager([&](CCLIDManager& m) {
            const bool started = c.start(m, c.state);
            EXPECT_EQ(c.cached(m), !c.state) << "unchanged while the request is out";
            return started;
        })) << c.name;
        // The middle value is 0 for on and off alike: unlike a query's, the notification of a
        // change does not carry the state.
        EXPECT_EQ(sent(), (std::vector<Notification>{{c.id, 0, 2}})) << c.name;
        EXPECT_EQ(with_manager(c.cached), c.state) << c.name;

        const std::vector<XsiServer::Request> wire = logged_in();
        // Exactly one PUT: the cache is brought up to date without a GET after it.
        ASSERT_EQ(wire.size(), 1u) << c.name;
        EXPECT_EQ(wire[0].method + " " + wire[0].path, std::string("PUT ") + kServices + c.service) << c.name;
        EXPECT_EQ(wire[0].content_type, "application/xml;charset=ISO-8859-1") << c.name;
        EXPECT_EQ(wire[0].body, change_document(c.service, c.state)) << c.name;
        EXPECT_EQ(wire[0].status, 200) << c.name;
        EXPECT_NE(server_->service("4001", c.service).find(c.state ? "<active>true</active>" : "<active>false</active>"),
                  std::string::npos)
            << c.name;
    }
}

TEST_F(ClidPeerTest, AnswersThatCannotBeReadAreDropped) {
    SUPPORT_REQUIRE_XSI_SERVER();
    const std::string cut = "<AnonymousCallRejection><active>true</act";
    // The expected log line contains pugixml's numeric parse status, so the same text is parsed
    // here to obtain it instead of fixing the number.
    pugi::xml_document probe;
    const int cutStatus = probe.load_string(cut.c_str()).status;
    const struct {
        const char* name;
        std::string body;
        std::string line;
    } cases[] = {
        {"the other service", active_document(kszBroadsoftACServiceName, "true"),
         "CLID:ParseReponseCmdFromFile ReponseCmd CallingLineIDDeliveryBlocking do not match AnonymousCallRejection\n"},
        {"capitals", active_document(kszBroadsoftACRServiceName, "True"), "CLID:ParseReponseCmdFromFile active(True) not read\n"},
        {"a digit", active_document(kszBroadsoftACRServiceName, "1"), "CLID:ParseReponseCmdFromFile active(1) not read\n"},
        {"no active", support::xsi::service_document(kszBroadsoftACRServiceName, "<state>true</state>"),
         "CLID:ParseReponseCmdFromFile active() not read\n"},
        {"malformed", cut, "CAnonymousCall::ParseReponseCmdFromFile parse xml error[" + std::to_string(cutStatus) + "]\n"},
    };
    for (const auto& c : cases) {
        server_->clear_answers();
        XsiServer::Answer answer;
        answer.body = c.body;
        server_->answer("GET", "services/AnonymousCallRejection", answer);
        EXPECT_TRUE(with_manager([](CCLIDManager& m) { return m.QueryAnonymousCallRejectionState(7); })) << c.name;
        // Neither a result nor an error is notified; the log line is the one trace of the dropped
        // answer.
        EXPECT_TRUE(sent().empty()) << c.name;
        EXPECT_TRUE(logged(c.line)) << c.name;
        // Several of these bodies hold a "true", so a cache that accepted one of them would show
        // it here.
        EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallRejectionState(7); })) << c.name;
    }
}

TEST_F(ClidPeerTest, FailedRequestsNotifyTheirErrorOnce) {
    SUPPORT_REQUIRE_XSI_SERVER();
    XsiServer::Answer slow;
    slow.body = active_document(kszBroadsoftACServiceName, "true");
    slow.delay = std::chrono::milliseconds(7000);  // past the job's 5 s transfer time-out
    server_->answer("GET", "services/CallingLineIDDeliveryBlocking", slow);
    XsiServer::Answer failing;
    failing.status = 500;
    server_->answer("PUT", "services/AnonymousCallRejection", failing);
    apply(line("wrong-password"), 6);

    // An error notification has the error code first and then 0, where a result has the line id.
    const struct {
        const char* name;
        bool (*start)(CCLIDManager&);
        Notification error;
    } cases[] = {
        {"refused login", [](CCLIDManager& m) { return m.SetAnonymousCallState(true, 6); }, {NETFEATURE_ANONYMOUS_ERROR, 401, 0}},
        {"server error", [](CCLIDManager& m) { return m.SetAnonymousCallRejectionState(true, 5); },
         {NETFEATURE_ANONYMOUS_ERROR, 500, 0}},
        // The job's error type for a transfer that timed out.
        {"slow answer", [](CCLIDManager& m) { return m.QueryAnonymousCallState(5); }, {NETFEATURE_ANONYMOUS_ERROR, 80, 0}},
    };
    for (const auto& c : cases) {
        // The start still returns true: the failure is only known later and comes as the
        // notification.
        EXPECT_TRUE(with_manager(c.start)) << c.name;
        EXPECT_EQ(sent(), std::vector<Notification>{c.error}) << c.name;
    }
    EXPECT_TRUE(logged("CAnonymousCall::OnRequestError\n"));
    // Both changes asked for true, so false shows that a failed change leaves the cache alone.
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallState(6); }));
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallRejectionState(5); }));
}

TEST_F(ClidPeerTest, ACancelledQueryNotifiesNothing) {
    SUPPORT_REQUIRE_XSI_SERVER();
    XsiServer::Answer slow;
    slow.body = active_document(kszBroadsoftACServiceName, "true");
    slow.delay = std::chrono::milliseconds(1000);
    server_->answer("GET", "services/CallingLineIDDeliveryBlocking", slow);
    slow.body = active_document(kszBroadsoftACRServiceName, "true");
    server_->answer("GET", "services/AnonymousCallRejection", slow);
    EXPECT_TRUE(with_manager([](CCLIDManager& m) { return m.QueryAnonymousCallState(5); }));
    EXPECT_TRUE(with_manager([](CCLIDManager& m) { return m.QueryAnonymousCallRejectionState(5); }));
    // Both requests must have reached the server before the cancel, so that it meets requests
    // already out. Their answers are held back for 1 s, which leaves time to cancel first.
    ASSERT_TRUE(support::wait_until([this] { return logged_in().size() == 2; }, std::chrono::seconds(10)));
    with_manager([](CCLIDManager& m) {
        m.CancelRequest();
        return 0;
    });
    EXPECT_TRUE(sent().empty());
    // Both delayed answers say true; false on both shows that neither was taken into the cache.
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallState(5); }));
    EXPECT_FALSE(with_manager([](CCLIDManager& m) { return m.GetAnonymousCallRejectionState(5); }));
}

}  // namespace
}  // namespace xsi_test
