// Remote office and simultaneous ring against the XSI server of the tests (lighttpd on loopback):
// queries and changes with their notifications and cached values, the documents on the wire,
// answers that cannot be read, failed requests, the cancels of each feature and the network
// exception.
#include <gtest/gtest.h>

#include <sstream>

#include <pugixml.hpp>

#include "netfeatures_fixture.h"
#include "support/xsi_documents.h"
#include "support/xsi_server.h"

namespace xsi_test {
namespace {

using support::XsiServer;
using support::xsi::service_document;

// User 4001 is part of the path the server records, so the wire checks compare the method, a
// space, this prefix and the service name as one string.
constexpr char kServices[] = "/com.broadsoft.xsi-actions/v2.0/user/4001/services/";
constexpr char kRemoteOffice[] = "RemoteOffice";
constexpr char kSimRing[] = "SimultaneousRingPersonal";
// Valid child element for answers that must fail for another reason, such as a wrong root or a
// missing active element.
constexpr char kDoNotRing[] = "<incomingCalls>Do not Ring if on a Call</incomingCalls>";

// A change's body as pugixml writes it with a tab as indentation and its defaults: the declaration,
// the service's root in the XSI namespace and `fill`'s children.
template <class Fill>
std::string change_document(const char* service, Fill fill) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "ISO-8859-1";
    pugi::xml_node root = document.append_child(service);
    root.append_attribute("xmlns") = "http://schema.broadsoft.com/xsi";
    // The children go in after the xmlns attribute and in the order fill appends them. Bodies are
    // compared as text, so that order has to match what the command writes.
    fill(root);
    std::ostringstream out;
    document.save(out, "\t");
    return out.str();
}

// Builds the element that stands for "no value" in a change, used for an empty number and for an
// empty list of locations. The order of the two attributes matters because the result is compared
// as text.
void append_nil(pugi::xml_node parent, const char* name) {
    pugi::xml_node nil = parent.append_child(name);
    nil.append_attribute("xs:nil") = "true";
    nil.append_attribute("xmlns:xs") = "http://www.w3.org/2001/XMLSchema-instance";
}

// The arguments are pasted in as they are, without XML escaping, so callers must pass text that is
// already valid. An empty locations string leaves the simRingLocations element out altogether.
std::string sim_ring_document(const char* active, const char* incoming, const std::string& locations) {
    return service_document(kSimRing, std::string("<active>") + active + "</active><incomingCalls>" + incoming +
                                          "</incomingCalls>" + locations);
}

std::string locations_element(std::initializer_list<std::pair<const char*, const char*>> entries) {
    std::string out = "<simRingLocations>";
    for (const auto& [address, confirm] : entries) {
        out += "<simRingLocation>";
        // A null address leaves the element out, which lets a test send a location that has only
        // its confirmation flag.
        if (address != nullptr) out += std::string("<address>") + address + "</address>";
        out += std::string("<answerConfirmationRequired>") + confirm + "</answerConfirmationRequired></simRingLocation>";
    }
    return out + "</simRingLocations>";
}

class NetFeaturesPeerTest : public NetFeaturesTest {
protected:
    void SetUp() override {
        NetFeaturesTest::SetUp();
        // Without a server the pointer stays null, so a test has to go through
        // SUPPORT_REQUIRE_XSI_SERVER before it touches server_.
        if (!XsiServer::available()) return;
        server_ = std::make_unique<XsiServer>(root_);
        XsiLine s;
        // The port is known only once the server object exists, so the lines are configured after
        // it is created.
        s.port = std::to_string(server_->port());
        for (int lineId = 0; lineId < 10; ++lineId) apply(s, lineId);
    }
    void TearDown() override {
        // The base fixture is torn down while the server still exists, and the server goes last.
        // Resetting is harmless when SetUp returned early and the pointer is null.
        NetFeaturesTest::TearDown();
        server_.reset();
    }

    void answer_once(const char* method, const char* service, XsiServer::Answer answer) {
        // The answer was passed by value, so limiting it to one use does not alter the caller's
        // object.
        answer.times = 1;
        server_->answer(method, std::string("services/") + service, answer);
    }
    // The one second delay keeps a request pending long enough for a test to look at the cache,
    // cancel it or report a lost network before the answer arrives.
    XsiServer::Answer slow() const {
        XsiServer::Answer out;
        out.delay = std::chrono::milliseconds(1000);
        return out;
    }
    // Waits until the server has `count` requests past the login.
    bool arrived(size_t count) {
        // Gives up after ten seconds and returns false, so callers assert the result. The
        // comparison is "at least", and the count runs from the last clear_requests().
        return support::wait_until([&] { return server_->requests_after_login().size() >= count; },
                                   std::chrono::seconds(10));
    }

    std::unique_ptr<XsiServer> server_;
};

TEST_F(NetFeaturesPeerTest, ARemoteOfficeQueryReadsTheStateAndTheNumber) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // Only the exact text "true" makes the feature active: "TRUE" and "1" both read as inactive,
    // and neither is treated as an error. A nil number and a missing number both end up as an
    // empty string.
    const struct {
        const char* name;
        std::string children;  // none: the server's starting state
        Notification loaded;
        const char* cached;
    } cases[] = {
        {"starting state", "", {NETFEATURE_REMOTEOFFICE_LOADED, 0, 1}, "inactive ''"},
        {"active with a number", "<active>true</active><remoteOfficeNumber>+1 555 0100</remoteOfficeNumber>",
         {NETFEATURE_REMOTEOFFICE_LOADED, 1, 1, "+1 555 0100"}, "active '+1 555 0100'"},
        {"capitals", "<active>TRUE</active><remoteOfficeNumber>5550100</remoteOfficeNumber>",
         {NETFEATURE_REMOTEOFFICE_LOADED, 0, 1, "5550100"}, "inactive '5550100'"},
        {"a digit", "<active>1</active>", {NETFEATURE_REMOTEOFFICE_LOADED, 0, 1}, "inactive ''"},
        {"a nil number",
         "<active>true</active><remoteOfficeNumber xsi:nil=\"true\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>",
         {NETFEATURE_REMOTEOFFICE_LOADED, 1, 1}, "active ''"},
    };
    for (const auto& c : cases) {
        // A document set here stays on the server for the cases after it. The case with no
        // children relies on the server's starting state, so it has to remain the first in the
        // table.
        if (!c.children.empty()) server_->service("4001", kRemoteOffice, service_document(kRemoteOffice, c.children));
        // Forgets the previous case's requests, so that the size of 1 checked below counts this
        // query alone.
        server_->clear_requests();
        EXPECT_TRUE(on_main([] { return RO_QueryRemoteOffice(1); })) << c.name;
        // The notification carries the state, the line and the number, here 1, 1 and "+1 555 0100"
        // for the active case. It is checked before the cache because the query only starts the
        // request, and the values are there once its answer has been handled.
        EXPECT_EQ(sent(), std::vector<Notification>{c.loaded}) << c.name;
        EXPECT_EQ(text(remote_office(1)), c.cached) << c.name;
        const std::vector<XsiServer::Request> wire = server_->requests_after_login();
        ASSERT_EQ(wire.size(), 1u) << c.name;
        EXPECT_EQ(wire[0].method + " " + wire[0].path, std::string("GET ") + kServices + kRemoteOffice);
    }
}

TEST_F(NetFeaturesPeerTest, ARemoteOfficeChangeSendsTheDocumentAndKeepsTheValuesSent) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // An empty number is a valid change and goes out as a nil element, so the feature can be
    // switched on without a number.
    EXPECT_TRUE(on_main([] { return RO_SetRemoteOffice(true, "", 2); }));
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_REMOTEOFFICE_SAVED, 1, 2}}));
    EXPECT_EQ(text(remote_office(2)), "active ''");
    std::vector<XsiServer::Request> wire = server_->requests_after_login();
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0].method + " " + wire[0].path, std::string("PUT ") + kServices + kRemoteOffice);
    EXPECT_EQ(wire[0].content_type, "application/xml;charset=ISO-8859-1");
    EXPECT_EQ(wire[0].body, change_document(kRemoteOffice, [](pugi::xml_node root) {
                  root.append_child("active").text() = "true";
                  append_nil(root, "remoteOfficeNumber");
              }));
    // Shows that the server stored the change, apart from what the client cached for itself.
    EXPECT_NE(server_->service("4001", kRemoteOffice).find("<active>true</active>"), std::string::npos);

    // The server's answer to a change is not read: the values sent are cached.
    XsiServer::Answer other;
    // This answer contradicts the change sent next, true and 999 against false and "+1 555 &
    // 0100", so the cached text shows which of the two was used.
    other.body = service_document(kRemoteOffice, "<active>true</active><remoteOfficeNumber>999</remoteOfficeNumber>");
    answer_once("PUT", kRemoteOffice, other);
    server_->clear_requests();
    EXPECT_TRUE(on_main([] { return RO_SetRemoteOffice(false, "+1 555 & 0100", 2); }));
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_REMOTEOFFICE_SAVED, 0, 2, "+1 555 & 0100"}}));
    EXPECT_EQ(text(remote_office(2)), "inactive '+1 555 & 0100'");
    wire = server_->requests_after_login();
    ASSERT_EQ(wire.size(), 1u);
    // The ampersand is escaped by pugixml in the expected body, while the notification and the
    // cache hold the plain character.
    EXPECT_EQ(wire[0].body, change_document(kRemoteOffice, [](pugi::xml_node root) {
                  root.append_child("active").text() = "false";
                  root.append_child("remoteOfficeNumber").text() = "+1 555 & 0100";
              }));

    // A refused change leaves the cache.
    XsiServer::Answer failing;
    failing.status = 500;
    answer_once("PUT", kRemoteOffice, failing);
    // The call returns true because the request could be started. The refusal comes later as an
    // error notification whose second value is the HTTP status, 500.
    EXPECT_TRUE(on_main([] { return RO_SetRemoteOffice(true, "5550199", 2); }));
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_REMOTEOFFICE_ERROR, 500, 2}}));
    // Still the number from the change before, so 5550199 was not kept when the server refused it.
    EXPECT_EQ(text(remote_office(2)), "inactive '+1 555 & 0100'");
}

TEST_F(NetFeaturesPeerTest, ASimultaneousRingChangeSendsTheLocationsWithAnAddress) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // The first case passes three locations, but the one with an empty address is left out of both
    // the body and the cache. The second asks for active with no locations at all, and both the
    // body and the cache turn that into inactive.
    const struct {
        const char* name;
        SSimultaneousRing settings;
        std::string body;
        const char* cached;
    } cases[] = {
        {"locations",
         sim_ring(true, false, {location("", true), location("5551001", true), location("sip:a&b@x", false)}),
         change_document(kSimRing,
                         [](pugi::xml_node root) {
                             root.append_child("active").text() = "true";
                             root.append_child("incomingCalls").text() = "Ring for all Incoming Calls";
                             pugi::xml_node locations = root.append_child("simRingLocations");
                             // Two entries for three locations given: the empty address must leave
                             // no simRingLocation element behind. The address "sip:a&b@x" also
                             // checks escaping.
                             for (const auto& [address, confirm] :
                                  {std::make_pair("5551001", "true"), std::make_pair("sip:a&b@x", "false")}) {
                                 pugi::xml_node entry = locations.append_child("simRingLocation");
                                 entry.append_child("address").text() = address;
                                 entry.append_child("answerConfirmationRequired").text() = confirm;
                             }
                         }),
         "active=1 busy=0 [5551001:1 sip:a&b@x:0]"},
        {"active without locations", sim_ring(true, true),
         change_document(kSimRing,
                         [](pugi::xml_node root) {
                             root.append_child("active").text() = "false";
                             root.append_child("incomingCalls").text() = "Do not Ring if on a Call";
                             append_nil(root, "simRingLocations");
                         }),
         "active=0 busy=1 []"},
    };
    for (const auto& c : cases) {
        server_->clear_requests();
        EXPECT_TRUE(on_main([&] { return SRP_SetSimultaneousRing(c.settings, 3); })) << c.name;
        // The second value is 0 in both cases, although the first case is active. Unlike the
        // remote office notification, this one does not carry the state, so the settings have to
        // be read from the cache.
        EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_SIMRING_SAVED, 0, 3}})) << c.name;
        EXPECT_EQ(text(sim_ring_of(3)), c.cached) << c.name;
        const std::vector<XsiServer::Request> wire = server_->requests_after_login();
        ASSERT_EQ(wire.size(), 1u) << c.name;
        EXPECT_EQ(wire[0].method + " " + wire[0].path, std::string("PUT ") + kServices + kSimRing) << c.name;
        EXPECT_EQ(wire[0].content_type, "application/xml;charset=ISO-8859-1") << c.name;
        EXPECT_EQ(wire[0].body, c.body) << c.name;
        EXPECT_EQ(wire[0].status, 200) << c.name;
    }
    // The server took the change: a query reads it back.
    EXPECT_TRUE(on_main([] { return SRP_QuerySimultaneousRing(3); }));
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_SIMRING_LOADED, 0, 3}}));
    // The nil locations sent last are read back as an empty list.
    EXPECT_EQ(text(sim_ring_of(3)), "active=0 busy=1 []");
}

TEST_F(NetFeaturesPeerTest, ASimultaneousRingQueryReadsTheSettings) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // Both texts are matched exactly, capitals included: "True" reads as inactive, and "Do not
    // ring if on a call" as not busy because only "Do not Ring if on a Call" counts. A location
    // without an address is kept when read, shown as ":0", whereas a change would not send it.
    const struct {
        const char* name;
        std::string document;
        const char* cached;
    } cases[] = {
        {"locations in order", sim_ring_document("true", "Ring for all Incoming Calls",
                                                 locations_element({{"5551001", "true"}, {"5551002", "false"},
                                                                    {nullptr, "TRUE"}})),
         "active=1 busy=0 [5551001:1 5551002:0 :0]"},
        // A query starts from no locations: an answer without them leaves none.
        {"no locations", sim_ring_document("true", "Do not Ring if on a Call", ""), "active=1 busy=1 []"},
        {"another text of incoming calls", sim_ring_document("True", "Do not ring if on a call", ""), "active=0 busy=0 []"},
    };
    for (const auto& c : cases) {
        // The delay leaves time to read the old settings between the start of the query and its
        // answer.
        XsiServer::Answer answer = slow();
        answer.body = c.document;
        answer_once("GET", kSimRing, answer);
        // Until the answer is read the line has the settings it had.
        const std::string before = text(sim_ring_of(8));
        EXPECT_TRUE(on_main([] { return SRP_QuerySimultaneousRing(8); })) << c.name;
        // Line -1 stands for the current line, which is 8 by now. The read must still give the old
        // settings, as the answer is held back for a second.
        EXPECT_EQ(text(sim_ring_of(-1)), before) << c.name;
        EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_SIMRING_LOADED, 0, 8}})) << c.name;
        EXPECT_EQ(text(sim_ring_of(-1)), c.cached) << c.name;
    }
    // Only the start of the log line is fixed, since the file name continues after this prefix, so
    // the lines are matched by prefix.
    const std::string reading = "bool CSimultaneousRingParse::ParseReponseCmdFromFile(LPCSTR strFilePath = /tmp/xsiaction_cmd";
    const std::vector<std::string> lines = log_lines();
    // One parse for each of the three queries above. The count is taken before the 404 request
    // below, so that request has no part in it.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(reading, 0) == 0; }), 3);

    XsiServer::Answer missing;
    missing.status = 404;
    answer_once("GET", kSimRing, missing);
    EXPECT_TRUE(on_main([] { return SRP_QuerySimultaneousRing(8); }));
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_SIMRING_ERROR, 404, 8}}));
    // A failed query does not clear anything: these are the settings read by the last successful
    // case.
    EXPECT_EQ(text(sim_ring_of(8)), "active=0 busy=0 []");
}

TEST_F(NetFeaturesPeerTest, AnswersThatCannotBeReadAreDropped) {
    SUPPORT_REQUIRE_XSI_SERVER();
    const std::string cut = "<RemoteOffice><active>true</act";
    pugi::xml_document probe;
    // The number pugixml gives for this cut text is taken from the library itself, so the expected
    // log lines agree with the pugixml in use and no status value is written into the test.
    const int cutStatus = probe.load_string(cut.c_str()).status;
    const struct {
        const char* name;
        const char* service;
        bool (*query)();
        std::string body;
        std::string line;
    } cases[] = {
        {"remote office: another root", kRemoteOffice, [] { return RO_QueryRemoteOffice(7); },
         service_document(kSimRing, "<active>true</active>"),
         "CRemoteOfficeParse:ParseReponseCmdFromFile ReponseCmd SimultaneousRingPersonal do not match RemoteOffice\n"},
        {"remote office: no active", kRemoteOffice, [] { return RO_QueryRemoteOffice(7); },
         service_document(kRemoteOffice, "<remoteOfficeNumber>1</remoteOfficeNumber>"),
         "CRemoteOfficeParse:ParseReponseCmdFromFile no active\n"},
        {"remote office: malformed", kRemoteOffice, [] { return RO_QueryRemoteOffice(7); }, cut,
         "CRemoteOfficeParse::ParseReponseCmdFromFile parse xml error status[" + std::to_string(cutStatus) + "]\n"},
        {"simultaneous ring: another root", kSimRing, [] { return SRP_QuerySimultaneousRing(7); },
         service_document(kRemoteOffice, std::string("<active>true</active>") + kDoNotRing),
         "CSimultaneousRingParse:ParseReponseCmdFromFile ReponseCmd RemoteOffice do not match SimultaneousRingPersonal\n"},
        {"simultaneous ring: no active", kSimRing, [] { return SRP_QuerySimultaneousRing(7); },
         service_document(kSimRing, kDoNotRing), "CSimultaneousRingParse:ParseReponseCmdFromFile no active\n"},
        {"simultaneous ring: no incoming calls", kSimRing, [] { return SRP_QuerySimultaneousRing(7); },
         service_document(kSimRing, "<active>true</active>"),
         "CSimultaneousRingParse:ParseReponseCmdFromFile no incomingCalls\n"},
        {"simultaneous ring: malformed", kSimRing, [] { return SRP_QuerySimultaneousRing(7); }, cut,
         "CSimultaneousRingParse::ParseReponseCmdFromFile parse xml error status[" + std::to_string(cutStatus) + "]\n"},
    };
    for (const auto& c : cases) {
        // Only the body is replaced. The request itself succeeds, and the fault lies in the
        // document alone.
        XsiServer::Answer answer;
        answer.body = c.body;
        answer_once("GET", c.service, answer);
        EXPECT_TRUE(on_main(c.query)) << c.name;
        // An unreadable answer gives neither a loaded nor an error notification, so the log line
        // is the only trace of it.
        EXPECT_TRUE(sent().empty()) << c.name;
        EXPECT_TRUE(logged(c.line)) << c.name;
    }
    EXPECT_EQ(text(remote_office(7)), "inactive ''");
    // These are the constructed settings, busy included. The answer without incomingCalls did say
    // active is true, so a document that fails part of the way must not leave its first values in
    // the cache.
    EXPECT_EQ(text(sim_ring_of(7)), "active=0 busy=1 []");
}

TEST_F(NetFeaturesPeerTest, EachCancelDropsOnlyItsOwnRequests) {
    SUPPORT_REQUIRE_XSI_SERVER();
    const struct {
        const char* name;
        void (*cancel)();
        // The notifications of the two requests not cancelled, in the order they were started.
        std::vector<Notification> left;
    } cases[] = {
        {"remote office", RO_CancelRequest, {{NETFEATURE_ANONYMOUS_RESULT2, 0, 5}, {NETFEATURE_SIMRING_LOADED, 0, 5}}},
        {"simultaneous ring", SRP_CancelRequest,
         {{NETFEATURE_ANONYMOUS_RESULT2, 0, 5}, {NETFEATURE_REMOTEOFFICE_LOADED, 0, 5}}},
        {"calling-line identity", CLID_CancelRequest,
         {{NETFEATURE_REMOTEOFFICE_LOADED, 0, 5}, {NETFEATURE_SIMRING_LOADED, 0, 5}}},
    };
    for (const auto& c : cases) {
        server_->clear_answers();
        // arrived() counts from the start of the case, so requests left from the previous one
        // would let it return too early.
        server_->clear_requests();
        for (const char* service : {"CallingLineIDDeliveryBlocking", kRemoteOffice, kSimRing})
            answer_once("GET", service, slow());
        // Started one after another: the answers come back in this order.
        EXPECT_TRUE(on_main([] { return CLID_QueryAnonymousCallState(5); }));
        // Waiting for the server to have this request before starting the next fixes the order.
        // With the same delay on all three, the answers then come back in that order, which the
        // comparison at the end depends on.
        ASSERT_TRUE(arrived(1));
        EXPECT_TRUE(on_main([] { return RO_QueryRemoteOffice(5); }));
        ASSERT_TRUE(arrived(2));
        EXPECT_TRUE(on_main([] { return SRP_QuerySimultaneousRing(5); }));
        ASSERT_TRUE(arrived(3));
        on_main([&] {
            // All three requests have reached the server by now and their answers are held back,
            // so the cancel meets requests already under way and not ones still waiting to be
            // sent.
            c.cancel();
            return 0;
        });
        // A cancelled request must be silent: it gives no error notification, and its late answer
        // gives no loaded one.
        EXPECT_EQ(sent(), c.left) << c.name;
    }
}

TEST_F(NetFeaturesPeerTest, ALostNetworkFailsEveryPendingRequestOnce) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // One query and one change, both held back, so that the two kinds of pending request are
    // covered.
    answer_once("GET", kRemoteOffice, slow());
    answer_once("PUT", kSimRing, slow());
    EXPECT_TRUE(on_main([] { return RO_QueryRemoteOffice(6); }));
    EXPECT_TRUE(on_main([] { return SRP_SetSimultaneousRing(sim_ring(true, true, {location("5551001", false)}), 6); }));
    // Both requests must be on the wire before the exception is raised, otherwise it might find
    // only one of them pending.
    ASSERT_TRUE(arrived(2));
    on_main([] { return OrvMsgHandler_NotifyApp(true, BROAD_MSG_NETWORK_EXCEPTION, 0, 0); });
    // Both get error 41, the code also used for requests started with the network down, and in the
    // order they were started. The exact list rules out a second notification for either request.
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_REMOTEOFFICE_ERROR, 41, 6}, {NETFEATURE_SIMRING_ERROR, 41, 6}}));
    EXPECT_EQ(text(remote_office(6)), "inactive ''");
    // The pending change asked for active with 5551001, but values sent are cached only after
    // success, so the constructed settings remain.
    EXPECT_EQ(text(sim_ring_of(6)), "active=0 busy=1 []");
}

}  // namespace
}  // namespace xsi_test
