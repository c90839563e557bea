// Call park against the XSI server of the tests (lighttpd on loopback): the lookup of the server's
// call id, park, group park and retrieve on the wire, their failures and the helpers' ends.
#include <gtest/gtest.h>

#include <memory>
#include <pugixml.hpp>
#include <sstream>

#include "callpark_fixture.h"
#include "support/xsi_server.h"

namespace callpark_test {
namespace {

using support::XsiServer;
using support::xsi::Call;

// The path ends in a slash, so what remains after it is cut off starts with "calls".
constexpr char kUser[] = "/com.broadsoft.xsi-actions/v2.0/user/4001/";

class CallParkPeerTest : public CallParkTest {
protected:
    void SetUp() override {
        CallParkTest::SetUp();
        // Without the server the member stays null, so each test must begin with the require macro
        // before it touches it.
        if (!XsiServer::available()) return;
        server_ = std::make_unique<XsiServer>(root_);
        xsi_test::XsiLine s;
        s.port = std::to_string(server_->port());
        for (int lineId = 0; lineId < 3; ++lineId) xsi_test::apply(s, lineId);
    }
    void TearDown() override {
        // The base is torn down first, while the server still exists, and the server goes last.
        CallParkTest::TearDown();
        server_.reset();
    }
    // The requests past the login: "<method> <path below the user>[?query]".
    std::vector<std::string> wire() {
        // The requests are read after things have settled, so that a surplus request shows up in
        // the comparison. They are then cleared: each call gives what came since the last
        // clearing. A PUT below the user's path with the query address=2001 reads "PUT
        // calls/c1/Park?address=2001".
        EXPECT_TRUE(settle());
        std::vector<std::string> out;
        for (const XsiServer::Request& r : server_->requests_after_login()) {
            // rfind with position 0 tests for the prefix alone. sizeof counts the closing NUL,
            // hence the 1 taken off. Other paths are kept whole, so a request for the wrong user
            // stands out.
            std::string path = r.path.rfind(kUser, 0) == 0 ? r.path.substr(sizeof kUser - 1) : r.path;
            out.push_back(r.method + " " + path + (r.query.empty() ? "" : "?" + r.query));
        }
        server_->clear_requests();
        return out;
    }
    // The finish messages kept by sent(): their helper ids.
    static std::vector<intptr_t> finished(const std::vector<Notification>& kept) {
        std::vector<intptr_t> ids;
        for (const Notification& n : kept)
            if (n.id == CALLPARK_CMD_FINISHED) ids.push_back(n.wparam);
        return ids;
    }
    // The prepared answer serves one request; later ones to the same path get the server's usual
    // answer.
    void answer_once(const char* method, const std::string& path, int status, const std::string& body) {
        XsiServer::Answer a;
        a.status = status;
        a.body = body;
        a.times = 1;
        server_->answer(method, path, a);
    }

    // Waits until the server has `count` requests past the login.
    bool arrived(size_t count) {
        // More requests than asked for also pass here; it is the comparison of the list that finds
        // them. Requests of an earlier step count too unless they were cleared.
        return support::wait_until([&] { return server_->requests_after_login().size() >= count; },
                                   std::chrono::seconds(10));
    }

    std::unique_ptr<XsiServer> server_;
};

TEST_F(CallParkPeerTest, OneCallIsParkedWithoutDetailsAndItsHelperEnds) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // With a single call there is nothing to choose, so the park follows the summary directly,
    // without a request for the call's details.
    server_->calls({{"c1", "sip:300@pbx", "sip:300@pbx"}});
    // An empty extension leaves out the whole query, not just its value.
    for (const auto& [extension, put] : {std::pair{"2001", "PUT calls/c1/Park?address=2001"},
                                         std::pair{"", "PUT calls/c1/Park"}}) {
        on_main([&] { callPark_CallPark(7, extension, "300", 0); });
        ASSERT_TRUE(arrived(2));
        // Collected before wire(), because the finish message of this round is counted from this
        // list.
        const std::vector<Notification> kept = sent();
        EXPECT_EQ(wire(), (std::vector<std::string>{"GET calls", put}));
        EXPECT_EQ(finished(kept).size(), 1u);
        // The finish message has been delivered by now and has taken its helper out of the
        // manager.
        EXPECT_EQ(on_main([] { return helpers(); }), 0u) << extension;
    }
    EXPECT_TRUE(logged("CCallParkCmdHelper Do Call Park CallID=c1, Extension=2001, AccountID=0\n"));
}

TEST_F(CallParkPeerTest, AParkSendsAnEmptyBody) {
    SUPPORT_REQUIRE_XSI_SERVER();
    server_->calls({{"c1", "sip:300@pbx", ""}});
    on_main([] { callPark_CallPark(7, "2001", "300", 0); });
    ASSERT_TRUE(arrived(2));
    EXPECT_TRUE(settle());
    const std::vector<XsiServer::Request> requests = server_->requests_after_login();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "PUT");
    // The extension travels in the query, so nothing is left for the body.
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].status, 200);
}

TEST_F(CallParkPeerTest, SeveralCallsAreExaminedInTurnUntilTheLocalCallsRemotePartyMatches) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // Call b has the number in its last field alone, which tests that this field is compared too.
    // Call c would match 300 as well but is not reached, as the search stops at b.
    const std::vector<Call> three = {{"a", "sip:100@pbx", ""}, {"b", "", "tel:300"}, {"c", "sip:300@pbx", ""}};
    const struct {
        const char* name;
        const char* remote;  // of local call 7; null: the call logic does not know the call
        std::vector<std::string> requests;
    } cases[] = {
        {"the address matches", "300",
         {"GET calls", "GET calls/a", "GET calls/b", "PUT calls/b/Park?address=2001"}},
        {"the first matches", "100", {"GET calls", "GET calls/a", "PUT calls/a/Park?address=2001"}},
        {"none matches: the first", "999",
         {"GET calls", "GET calls/a", "GET calls/b", "GET calls/c", "PUT calls/a/Park?address=2001"}},
        {"unknown call: the first", nullptr, {"GET calls", "GET calls/a", "PUT calls/a/Park?address=2001"}},
    };
    server_->calls(three);
    for (const auto& c : cases) {
        remote_numbers().clear();
        if (c.remote != nullptr) remote_numbers()[7] = c.remote;
        // The number passed here is 300 in every case, yet the remote number 100 parks call a: the
        // choice follows the local call's remote party.
        on_main([] { callPark_CallPark(7, "2001", "300", 0); });
        ASSERT_TRUE(arrived(c.requests.size())) << c.name;
        EXPECT_EQ(wire(), c.requests) << c.name;
        EXPECT_TRUE(results().empty()) << c.name;
    }
    // A server that names the root of one call "Calls" is read too.
    server_->calls(three, "Calls");
    remote_numbers()[7] = "300";
    on_main([] { callPark_CallPark(7, "", "300", 0); });
    // Four requests: the summary, the details of a and b, and the park.
    ASSERT_TRUE(arrived(4));
    EXPECT_EQ(wire(), (std::vector<std::string>{"GET calls", "GET calls/a", "GET calls/b", "PUT calls/b/Park"}));
}

TEST_F(CallParkPeerTest, AnswersWithoutAUsableCallEndTheLookupSilently) {
    SUPPORT_REQUIRE_XSI_SERVER();
    const std::string ns = " xmlns=\"http://schema.broadsoft.com/xsi\"";
    // The rows that reach the details list two calls, x and y, since a single call would be parked
    // without a look at its details. They stop at x: a bad answer there neither moves on to y nor
    // falls back to the first call.
    const struct {
        const char* name;
        std::string summary;
        std::string details;  // of calls/x, empty: the server's
        std::vector<std::string> requests;
        const char* line;
    } cases[] = {
        {"empty call ids", "<Calls" + ns + "><call><callId/></call><call><callId></callId></call></Calls>", "",
         {"GET calls"}, "CallId[]\n"},
        {"summary does not parse", "<Calls><call>", "", {"GET calls"},
         "CAllCallsSummaryActionCmd::OnXSIActionResponse parse error[14]\n"},
        {"other root", "<Other" + ns + "><call><callId>x</callId></call></Other>", "", {"GET calls"}, nullptr},
        {"details without remoteParty", "<Calls" + ns + "><call><callId>x</callId></call><call><callId>y</callId></call></Calls>",
         "<Call" + ns + "><callId>x</callId></Call>", {"GET calls", "GET calls/x"}, nullptr},
        {"details do not parse", "<Calls" + ns + "><call><callId>x</callId></call><call><callId>y</callId></call></Calls>",
         "<Call>", {"GET calls", "GET calls/x"}, "CCallsDetialActionCmd::OnXSIActionResponse parse error[14]\n"},
        {"empty server call id", "<Calls" + ns + "><call><callId>x</callId></call><call><callId>y</callId></call></Calls>",
         "<Call" + ns + "><callId/><remoteParty><userDN>sip:1@pbx</userDN></remoteParty></Call>",
         {"GET calls", "GET calls/x"}, nullptr},
    };
    for (const auto& c : cases) {
        answer_once("GET", "calls", 200, c.summary);
        if (!c.details.empty()) answer_once("GET", "calls/x", 200, c.details);
        on_main([] { callPark_CallPark(7, "2001", "300", 0); });
        // Waits for the last expected request; wire() below then shows that no park followed it.
        ASSERT_TRUE(arrived(c.requests.size())) << c.name;
        const std::vector<Notification> kept = sent();
        EXPECT_EQ(wire(), c.requests) << c.name;
        EXPECT_TRUE(kept.empty()) << c.name;  // no failure, no finish message
        if (c.line != nullptr) {
            EXPECT_TRUE(logged(c.line)) << c.name;
        }
        // The stopped helper goes with the next operation.
        EXPECT_EQ(on_main([] {
                      GetCallParkManager()->ClearCmdHelperByID(0);
                      return helpers();
                  }),
                  1u)
            << c.name;
        // The next operation may be of another kind and on another account, here a retrieve on
        // account 2.
        on_main([] { callPark_RetrieveCallPark("", 2); });
        ASSERT_TRUE(arrived(1));
        // Delivers the retrieve's own finish message too; without it the count below would still
        // include that helper.
        sent();
        server_->clear_requests();
        EXPECT_EQ(on_main([] { return helpers(); }), 0u) << c.name;
        // An answer that was not used up must not reach the next case.
        server_->clear_answers();
    }
}

TEST_F(CallParkPeerTest, FailuresAreNotifiedOnTheCall) {
    SUPPORT_REQUIRE_XSI_SERVER();
    server_->calls({{"c1", "sip:300@pbx", ""}});
    // A wrong password: 401 on the summary.
    xsi_test::XsiLine wrong;
    wrong.port = std::to_string(server_->port());
    wrong.password = "not-the-password";
    xsi_test::apply(wrong, 1);
    on_main([] { callPark_CallPark(9, "2001", "300", 1); });
    // The first value is the local call's id, 9, not the account, 1. The text is sent with its
    // closing NUL, which counts in the compared data.
    EXPECT_EQ(results(), (std::vector<Notification>{{CALLPARK_RESULT, 9, 0, std::string("Park Failed:auth error") + '\0'}}));
    // The park request itself refused.
    answer_once("PUT", "calls/c1/Park", 403, "");
    on_main([] { callPark_CallPark(7, "2001", "300", 0); });
    EXPECT_EQ(results(), (std::vector<Notification>{{CALLPARK_RESULT, 7, 0, std::string("Park Failed:Forbidden") + '\0'}}));
    // Group park: a refused park goes unreported, a failed lookup is.
    server_->clear_requests();
    // The lookup succeeds and the group park itself is refused. The same refusal of a plain park
    // above gave a notification.
    answer_once("PUT", "calls/c1/GroupCallPark", 500, "");
    on_main([] { callPark_GroupCallPark(7, "300", 0); });
    ASSERT_TRUE(arrived(2));
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(wire(), (std::vector<std::string>{"GET calls", "PUT calls/c1/GroupCallPark"}));
    EXPECT_TRUE(logged("CGroupCallParkCmdHelper Do Call Park CallID=c1, AccountID=0\n"));
    // Now the summary fails, before there is a call to park, and this is reported on call 8.
    answer_once("GET", "calls", 500, "");
    on_main([] { callPark_GroupCallPark(8, "300", 0); });
    EXPECT_EQ(results(), (std::vector<Notification>{{CALLPARK_RESULT, 8, 0, std::string("Park Failed:server error") + '\0'}}));
}

TEST_F(CallParkPeerTest, RetrievePostsTheCallStartDocument) {
    SUPPORT_REQUIRE_XSI_SERVER();
    on_main([] { callPark_RetrieveCallPark("2001", 0); });
    ASSERT_TRUE(arrived(1));
    EXPECT_TRUE(settle());
    const std::vector<XsiServer::Request> requests = server_->requests_after_login();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, std::string(kUser) + "calls/parkretrieve");
    EXPECT_EQ(requests[0].query, "address=2001");
    EXPECT_EQ(requests[0].status, 200);
    // The expected body is built as a document and saved with tabs, so the comparison covers the
    // declaration, the order of the elements, the empty externalTrackingId and the indentation
    // byte for byte.
    pugi::xml_document expected;
    pugi::xml_node declaration = expected.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = expected.append_child("CallStartInfo");
    root.append_attribute("xmlns") = "http://schema.broadsoft.com/xsi";
    root.append_child("callid").text() = "2001";
    root.append_child("externalTrackingId");
    std::ostringstream text;
    expected.save(text, "\t");
    EXPECT_EQ(requests[0].body, text.str());
    EXPECT_TRUE(results().empty());
    server_->clear_requests();

    // Without an extension no address; any failure is "Retrieve Failed.".
    answer_once("POST", "calls/parkretrieve", 404, "");
    on_main([] { callPark_RetrieveCallPark("", 0); });
    EXPECT_EQ(results(),
              (std::vector<Notification>{{CALLPARK_RETRIEVE_RESULT, 0, 0, std::string("Retrieve Failed.") + '\0'}}));
    EXPECT_EQ(wire(), (std::vector<std::string>{"POST calls/parkretrieve"}));
}

TEST_F(CallParkPeerTest, TwoParksAtOnceEachEndOnlyTheirOwnHelper) {
    SUPPORT_REQUIRE_XSI_SERVER();
    server_->calls({{"c1", "sip:300@pbx", ""}});
    // The delay holds back one summary for 1.5 seconds, so that one park ends while the other is
    // still waiting for its answer.
    XsiServer::Answer slow;
    slow.delay = std::chrono::milliseconds(1500);
    slow.times = 1;
    server_->answer("GET", "calls", slow);  // the second park's lookup is still out
    on_main([] {
        callPark_CallPark(7, "2001", "300", 0);
        callPark_CallPark(8, "2002", "301", 0);
    });
    // This is the moment between the two ends: one helper has gone and the other must still be
    // there. Had the first finish message removed both, the count would go to 0.
    ASSERT_TRUE(support::wait_until([&] { return on_main([] { return helpers(); }) == 1u; }, std::chrono::seconds(10)));
    // Two parks with a summary and a park request each.
    ASSERT_TRUE(arrived(4));
    const std::vector<Notification> kept = sent();
    const std::vector<intptr_t> ids = finished(kept);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    std::vector<std::string> requests = wire();
    // How the requests of the two parks interleave is not fixed, so they are compared in sorted
    // order.
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{"GET calls", "GET calls", "PUT calls/c1/Park?address=2001",
                                                  "PUT calls/c1/Park?address=2002"}));
    EXPECT_EQ(on_main([] { return helpers(); }), 0u);
    // A finish message again with a used id changes nothing.
    EXPECT_EQ(on_main([&] {
                  callPark_RetrieveCallPark("5", 0);  // its own finish message is still queued
                  OrvMsgHandler_NotifyApp(true, CALLPARK_CMD_FINISHED, ids[0], 0);
                  return helpers();
              }),
              1u);
    // Lets the retrieve's queued finish message be delivered before the test ends.
    sent();
}

TEST_F(CallParkPeerTest, CallIdsAndExtensionsArePercentEncoded) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // The id has a space and a question mark, which would break the path or start a query if sent
    // as they are; the colon may stay in a path.
    server_->calls({{"call 1:x?y", "sip:300@pbx", ""}});
    on_main([] { callPark_CallPark(7, "20 01&z=1", "300", 0); });
    ASSERT_TRUE(arrived(2));
    // In the extension "&" becomes %26 and "=" becomes %3D; otherwise the server would read a
    // second parameter z and the address would end at "20 01".
    EXPECT_EQ(wire(), (std::vector<std::string>{"GET calls", "PUT calls/call%201:x%3Fy/Park?address=20%2001%26z%3D1"}));
    EXPECT_TRUE(results().empty());
}

}  // namespace
}  // namespace callpark_test
