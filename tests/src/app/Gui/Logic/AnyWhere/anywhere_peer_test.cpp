// The Anywhere model against the XSI server of the tests (lighttpd on loopback), which keeps the
// user's locations: a scripted run through every kind of request, the batches and their counters,
// answers that cannot be read, the existence query, the request files, cancelling and the lost
// network.
#include <gtest/gtest.h>

#include <algorithm>

#include "anywhere_fixture.h"
#include "support/xsi_server.h"

namespace anywhere_test {
namespace {

using support::XsiServer;
using xsi_test::XsiLine;

constexpr char kService[] = "/com.broadsoft.xsi-actions/v2.0/user/4001/services/BroadWorksAnywhere";
constexpr char kLocation[] = "services/BroadWorksAnywhere/Location/";

class AnywherePeerTest : public AnywhereTest {
protected:
    void SetUp() override {
        AnywhereTest::SetUp();
        if (!XsiServer::available()) return;
        server_ = std::make_unique<XsiServer>(root_);
        XsiLine s;
        s.port = std::to_string(server_->port());
        xsi_test::apply(s, 0);
    }
    void TearDown() override {
        AnywhereTest::TearDown();
        server_.reset();
    }

    // "METHOD path-after-the-service status" of each request past the login, then forgets them.
    // The jobs run side by side: requests started together may arrive in any order, `sorted`.
    std::vector<std::string> wire(bool sorted = false) {
        std::vector<std::string> out;
        for (const XsiServer::Request& r : server_->requests_after_login())
            out.push_back(r.method + " " + r.path.substr(std::string(kService).size()) + " " + std::to_string(r.status));
        server_->clear_requests();
        if (sorted) std::sort(out.begin(), out.end());
        return out;
    }
    SAYWLocationArray cache() {
        return on_main([] {
            SAYWLocationArray out;
            AnyWhere_GetAllLocationsQueryResultList(out);
            return out;
        });
    }
    // "number:description" of each cached location.
    std::string numbers_and_descriptions() {
        std::string out;
        for (const SAYWLocation& l : cache())
            out += (out.empty() ? "" : " ") + l.m_strPhoneNumber + ":" + l.m_strDescription;
        return out;
    }
    // Adds the locations through the model and reads the list back.
    void seed(std::vector<SAYWLocation> locations) {
        for (const SAYWLocation& l : locations) add(l);
        EXPECT_TRUE(on_main([] { return AnyWhere_RequestAllLocationList(); }));
        EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_LIST, 0, 0}}));
        server_->clear_requests();
    }
    // One add, answered.
    void add(const SAYWLocation& l) {
        on_main([&] { AnyWhere_RequestAddLocation(l); });
        EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_ADDED, 0, 0}})) << l.m_strPhoneNumber;
    }
    XsiServer::Answer slow(int times = 1) const {
        XsiServer::Answer out;
        out.delay = std::chrono::milliseconds(1000);
        out.times = times;
        return out;
    }
    bool arrived(size_t count) {
        return support::wait_until([&] { return server_->requests_after_login().size() >= count; },
                                   std::chrono::seconds(10));
    }

    std::unique_ptr<XsiServer> server_;
};

TEST_F(AnywherePeerTest, AddListModifyDeleteAllAndListAgain) {
    SUPPORT_REQUIRE_XSI_SERVER();
    add(location("0123", "Home"));
    add(location("+49 30/77", "Car", false));
    add(location("5551003", ""));
    EXPECT_EQ(on_main([] { return AnyWhere_GetCachedLocationCount(); }), 0);  // adds do not touch the cache

    EXPECT_TRUE(on_main([] { return AnyWhere_RequestAllLocationList(); }));
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_LIST, 0, 0}}));
    EXPECT_EQ(numbers(cache()), "0123 +49 30/77 5551003");
    EXPECT_EQ(cache().m_locatArr[1].m_strDescription, "Car");
    EXPECT_FALSE(cache().m_locatArr[1].m_bActive);
    on_main([] {
        EXPECT_TRUE(AnyWhere_CheckNumberExit("123"));
        EXPECT_FALSE(AnyWhere_CheckNumberExit("0123"));
        EXPECT_FALSE(AnyWhere_CheckNumberExit("12"));
        SAYWLocation l;
        EXPECT_TRUE(AnyWhere_GetCachedLocationInfoByNumber("0123", l));
        EXPECT_EQ(l.m_strDescription, "Home");
        EXPECT_FALSE(AnyWhere_GetCachedLocationInfoByNumber("123", l));
    });

    // A change of one location: the cache takes the data sent.
    SAYWLocation changed = location("+49 30/77", "Car 2", true);
    changed.m_bAnswerConfirmationRequired = true;
    on_main([&] { AnyWhere_RequestModifyLocation("+49 30/77", changed); });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_MODIFIED, 0, 0}}));
    EXPECT_EQ(cache().m_locatArr[1].m_strDescription, "Car 2");

    // A detail of it reads the server's location.
    on_main([] { AnyWhere_RequestLocationDetail("+49 30/77"); });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_DETAIL, 1, 0}}));
    on_main([] {
        SAYWLocation l;
        EXPECT_TRUE(AnyWhere_GetLocationDetailQueryResult(l));
        EXPECT_EQ(l.m_strDescription, "Car 2");
        EXPECT_TRUE(l.m_bActive && l.m_bAnswerConfirmationRequired);
    });

    // Deleting all: three DELETEs 20 ms apart, one 0xA0B after the third; the cache keeps them.
    EXPECT_EQ(wire(), (std::vector<std::string>{
                          "POST /Location/0123 200", "POST /Location/+49%2030%2F77 200", "POST /Location/5551003 200",
                          "GET  200", "PUT /Location/+49%2030%2F77 200", "GET /Location/+49%2030%2F77 200"}));
    on_main([] { AnyWhere_RequestDeleteAllLocation(); });
    EXPECT_EQ(batch_pauses(), (std::vector<int>{20}));
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_DELETED, 0, 0}}));
    EXPECT_EQ(on_main([] { return AnyWhere_GetCachedLocationCount(); }), 3);
    EXPECT_EQ(wire(true), (std::vector<std::string>{"DELETE /Location/+49%2030%2F77 200", "DELETE /Location/0123 200",
                                                    "DELETE /Location/5551003 200"}));

    EXPECT_TRUE(on_main([] {
        const bool started = AnyWhere_RequestAllLocationList();
        EXPECT_EQ(AnyWhere_GetCachedLocationCount(), 0);  // emptied as the list request starts
        return started;
    }));
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_LIST, 0, 0}}));
    EXPECT_EQ(cache().size(), 0u);

    EXPECT_EQ(wire(), std::vector<std::string>{"GET  200"});
    // Every request carried the user; the password is in no log line (the fixture checks).
    EXPECT_TRUE(logged("AnyWhere UserID(4001)\n"));
    EXPECT_TRUE(logged("CAnywhereHttpActionHelper::DoAction: user(4001)\n"));
}

TEST_F(AnywherePeerTest, BatchesAnswerOnceAndAnErrorKeepsTheirCounterUp) {
    SUPPORT_REQUIRE_XSI_SERVER();
    seed({location("5551001", "a"), location("5551002", "b"), location("5551003", "c")});

    // Two changes: 0xA0D once, after the second; the one that changes its number leaves the
    // cached entry under the old number as it was.
    std::vector<std::string> numbers{"5551001", "5551002"};
    SAYWLocationArray changes;
    changes.m_locatArr = {location("5551001", "a2"), location("5559999", "moved")};
    EXPECT_TRUE(on_main([&] { return AnyWhere_RequestModifyMutilLocations(numbers, changes); }));
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_MODIFIED, 0, 0}}));
    EXPECT_EQ(numbers_and_descriptions(), "5551001:a2 5551002:b 5551003:c");
    EXPECT_EQ(wire(true), (std::vector<std::string>{"PUT /Location/5551001 200", "PUT /Location/5551002 200"}));

    // A delete of all where the server no longer holds one: its 0xA09, no 0xA0B.
    server_->answer("DELETE", std::string(kLocation) + "5551002", [] {
        XsiServer::Answer a;
        a.status = 404;
        a.times = 1;
        return a;
    }());
    on_main([] { AnyWhere_RequestDeleteAllLocation(); });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 3, 404}}));
    // The next batch sets the counter again.
    seed({location("5551004", "d")});
    on_main([] { AnyWhere_RequestDeleteAllLocation(); });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_DELETED, 0, 0}}));
    // A single change likewise after a failed one.
    server_->answer("PUT", std::string(kLocation) + "5551002", [] {
        XsiServer::Answer a;
        a.status = 500;
        a.times = 1;
        return a;
    }());
    on_main([] { AnyWhere_RequestModifyLocation("5551002", location("5551002", "x")); });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 4, 500}}));
}

TEST_F(AnywherePeerTest, UnreadableAnswersAndTheExistenceQuery) {
    SUPPORT_REQUIRE_XSI_SERVER();
    seed({location("5551001", "a")});
    XsiServer::Answer garbage;
    garbage.body = "<BroadWorksAnywhere><locations>";
    garbage.times = 1;
    server_->answer("GET", "services/BroadWorksAnywhere", garbage);
    EXPECT_TRUE(on_main([] { return AnyWhere_RequestAllLocationList(); }));
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_LIST, 0, 0}}));
    EXPECT_EQ(cache().size(), 0u);

    garbage.body = "<Other/>";
    server_->answer("GET", std::string(kLocation) + "5551001", garbage);
    on_main([] { AnyWhere_RequestLocationDetail("5551001"); });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_DETAIL, 0, 0}}));

    // Existence: a GET of the location, which changes nothing on the server.
    server_->clear_requests();
    on_main([] { AnyWhere_RequestQueryLocationExist("5551001"); });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_EXIST, 1, 0}}));
    on_main([] {
        SAYWLocation l;
        EXPECT_TRUE(AnyWhere_GetLocationDetailQueryResult(l));
        EXPECT_EQ(l.m_strDescription, "a");
    });
    on_main([] { AnyWhere_RequestQueryLocationExist("5550000"); });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 6, 404}}));
    on_main([] {
        SAYWLocation l;
        EXPECT_FALSE(AnyWhere_GetLocationDetailQueryResult(l));  // cleared as the query started
    });
    EXPECT_EQ(wire(), (std::vector<std::string>{"GET /Location/5551001 200", "GET /Location/5550000 404"}));
}

TEST_F(AnywherePeerTest, RequestFilesCancellingAndTheLostNetwork) {
    SUPPORT_REQUIRE_XSI_SERVER();
    // A GET writes no body: its file is empty while it is out; a failed request leaves its file.
    server_->answer("GET", "services/BroadWorksAnywhere", [] {
        XsiServer::Answer a = XsiServer::Answer();
        a.status = 500;
        a.delay = std::chrono::milliseconds(500);
        a.times = 1;
        return a;
    }());
    EXPECT_TRUE(on_main([] { return AnyWhere_RequestAllLocationList(); }));
    const std::vector<std::string> files = on_main([] { return AnywhereHelperProbe::files(); });
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(server_->requests_after_login()[0].body, "");
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 1, 500}}));
    EXPECT_TRUE(root_.exists(files[0]));
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "CAnywhereHttpActionHelper::OnTaskActionCallback: taskactionerr(500)\n"));
    // A successful one removes its file.
    EXPECT_TRUE(on_main([] { return AnyWhere_RequestAllLocationList(); }));
    const std::string ok = on_main([] { return AnywhereHelperProbe::files(); }).at(0);
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_LIST, 0, 0}}));
    EXPECT_FALSE(root_.exists(ok));
    server_->clear_requests();

    // Two pending: cancelling the latest drops only it; the older completes; the newer's late
    // answer is not found.
    server_->answer("POST", std::string(kLocation) + "5551001", slow());
    server_->answer("POST", std::string(kLocation) + "5551002", slow());
    on_main([] { AnyWhere_RequestAddLocation(location("5551001", "a")); });
    ASSERT_TRUE(arrived(1));
    on_main([] { AnyWhere_RequestAddLocation(location("5551002", "b")); });
    ASSERT_TRUE(arrived(2));
    on_main([] { AnyWhere_CancelLatestRequest(); });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_LOCATION_ADDED, 0, 0}}));
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "CAnywhereHttpActionHelper::OnTaskActionCallback: taskaction not found.\n"));
    server_->clear_requests();

    // The network lost with two pending: one 0xA09 with 41 each, in start order.
    server_->answer("GET", "services/BroadWorksAnywhere", slow());
    server_->answer("DELETE", std::string(kLocation) + "5551001", slow());
    EXPECT_TRUE(on_main([] { return AnyWhere_RequestAllLocationList(); }));
    ASSERT_TRUE(arrived(1));
    on_main([] { AnyWhere_RequestDeleteLocation("5551001"); });
    ASSERT_TRUE(arrived(2));
    on_main([] { return OrvMsgHandler_NotifyApp(true, BROAD_MSG_NETWORK_EXCEPTION, 1, 0); });  // not lost
    EXPECT_EQ(on_main([] { return AnywhereHelperProbe::pending(); }), 2u);
    on_main([] { return OrvMsgHandler_NotifyApp(true, BROAD_MSG_NETWORK_EXCEPTION, 0, 0); });
    EXPECT_EQ(on_main([] { return AnywhereHelperProbe::pending(); }), 0u);
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 1, 41}, {ANYWHERE_REQUEST_ERROR, 3, 41}}));
}

}  // namespace
}  // namespace anywhere_test
