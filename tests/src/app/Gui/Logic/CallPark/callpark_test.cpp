// Call park without a server: the server's park notifications, failures of requests that cannot
// reach the network, and the manager's handlers.
#include <gtest/gtest.h>

#include <algorithm>

#include "callpark_fixture.h"

namespace callpark_test {
namespace {

// Sends park notifications and park requests in through their entry points and checks what comes
// out: the parks read back, the result notifications, the log lines and the helpers still alive.
// `body` wraps an identity in the park XML, which goes in through `notify_park` or straight
// through `OrvMsgHandler_NotifyAppEx`. A test delivers its input first and then compares
// `read_parks` or `results` with the full expected records. The last test looks up the registered
// handler and calls it directly.
std::string body(const std::string& identity) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><callpark-info><callpark><parked>" + identity +
           "</parked></callpark></callpark-info>";
}

// The number is the text between "sip:" and an "@" after it, wherever "sip:" stands, so `"x"
// sip:55@pbx` gives 55. Without such a pair the whole text is kept: in `a@b;sip:77` the only "@"
// comes too early.
TEST_F(CallParkTest, ParkNotificationsGiveTheParkedNumberAndDisplayName) {
    const struct {
        const char* name;
        std::string body;
        Park seen;
    } cases[] = {
        {"sip URI", body("<identity display=\"Bob\">sip:2001@pbx</identity>"), {3, 1, "2001", "Bob"}},
        {"telephone URI", body("<identity>tel:+15551234</identity>"), {3, 1, "tel:+15551234", ""}},
        {"no sip:", body("<identity>2001@pbx</identity>"), {3, 1, "2001@pbx", ""}},
        {"@ before sip:", body("<identity>a@b;sip:77</identity>"), {3, 1, "a@b;sip:77", ""}},
        {"sip: not at the start", body("<identity>\"x\" sip:55@pbx</identity>"), {3, 1, "55", ""}},
        {"no user part", body("<identity display=\"Al\">sip:@pbx</identity>"), {3, 0, "", "Al"}},
    };
    for (const auto& c : cases) {
        notify_park(c.body, 3);
        EXPECT_TRUE(results().empty()) << c.name;
        // The last case expects an empty number right after one that gave 55: an identity without
        // a user part overwrites the number, while a missing identity keeps it.
        EXPECT_EQ(read_parks().back(), c.seen) << c.name;
    }
    EXPECT_TRUE(logged("strNumber = 2001\n"));
    EXPECT_TRUE(logged("msg.wParam = 3,bEnable = 1\n"));
}

TEST_F(CallParkTest, ANotificationWithoutAPartyEndsTheParkAndKeepsTheLastOne) {
    notify_park(body("<identity display=\"Bob\">sip:2001@pbx</identity>"));
    notify_park(body(""));  // no identity
    notify_park("<callpark-info><callpark>");  // does not parse
    sent();
    // The second field drops to 0 for both later bodies while 2001 and Bob stay, so an empty
    // parked element and unparsable XML end the park alike.
    EXPECT_EQ(read_parks(), (std::vector<Park>{{0, 1, "2001", "Bob"}, {0, 0, "2001", "Bob"}, {0, 0, "2001", "Bob"}}));
    EXPECT_EQ(on_main([] { return GetCallParkManager()->GetNotifyHelper().GetData().strNumber; }), "2001");
}

TEST_F(CallParkTest, SwitchedOffNotificationsPostNothing) {
    // Each round turns off just one of the two settings, so either one alone is enough to suppress
    // the notification.
    for (const auto& [visual, active] : {std::pair{1, 0}, std::pair{0, 1}}) {
        configParser_SetConfigInt("CallParkVisualNotifySwitch", visual);
        configParser_SetConfigInt("BSFTActive", active);
        notify_park(body("<identity>sip:2001@pbx</identity>"));
        sent();
        EXPECT_TRUE(read_parks().empty()) << visual << active;
    }
    EXPECT_FALSE(logged("ParkSIPMSGHelper::ProcessParkSIPMsg\n"));
}

TEST_F(CallParkTest, TheBodyIsReadWithinItsSize) {
    // The body ends in the middle of the text that follows it in memory: only its own bytes count.
    const std::string whole = body("<identity>sip:2001@pbx</identity>") + "TRAILING";
    // Drops the 8 characters of "TRAILING", giving the length that is passed along with the
    // pointer to the longer text.
    const std::string cut = whole.substr(0, whole.size() - 8);
    on_main([&] {
        OrvMsgHandler_NotifyAppEx(false, 0xA0044, 1, 0, static_cast<int>(cut.size()), whole.data());
    });
    sent();
    EXPECT_EQ(read_parks(), (std::vector<Park>{{1, 1, "2001", ""}}));
    EXPECT_TRUE(logged("strTest = " + cut + "\n"));
}

TEST_F(CallParkTest, AQueuedNotificationReadsItsOwnRecord) {
    // Both bodies are parsed before the first CALLPARK_NOTIFY is delivered.
    const std::string first = body("<identity display=\"Bob\">sip:2001@pbx</identity>");
    const std::string second = body("<identity display=\"Eve\">sip:2002@pbx</identity>");
    // Both calls share one `on_main` block so that the second is parsed while the first still
    // waits. If the two shared a single record, 2002 and Eve would be read twice.
    on_main([&] {
        for (const std::string* text : {&first, &second})
            OrvMsgHandler_NotifyAppEx(true, 0xA0044, 0, 0, static_cast<int>(text->size()), text->data());
    });
    const std::vector<Notification> kept = sent();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].data.size(), sizeof(DataParkNotify));
    EXPECT_EQ(read_parks(), (std::vector<Park>{{0, 1, "2001", "Bob"}, {0, 1, "2002", "Eve"}}));
    // Only the last delivered record is still held.
    EXPECT_EQ(on_main([] { return GetCallParkManager()->GetNotifyHelper().PostedCount(); }), 1u);
}

TEST_F(CallParkTest, RequestsThatCannotGoOutNotifyTheirFailure) {
    xsi_test::set_network(false);
    on_main([] {
        callPark_CallPark(7, "2001", "300", 0);
        callPark_GroupCallPark(8, "300", 0);
        callPark_RetrieveCallPark("2001", 0);
    });
    // The appended null counts as data: the expected text is 19 characters plus the terminator, 20
    // bytes in all.
    const std::string park = std::string("Park Failed:Unknown") + '\0';
    const std::string retrieve = std::string("Retrieve Failed.") + '\0';
    // The two park failures carry their call ids 7 and 8, while the retrieve request has no call
    // id and reports 0.
    EXPECT_EQ(results(), (std::vector<Notification>{{CALLPARK_RESULT, 7, 0, park},
                                                   {CALLPARK_RESULT, 8, 0, park},
                                                   {CALLPARK_RETRIEVE_RESULT, 0, 0, retrieve}}));
    EXPECT_TRUE(logged("strFail = Park Failed:Unknown\n"));
    EXPECT_TRUE(logged("CRetrieveParkCmdHelper Do Retrieve Park Extension=2001, AccountID=0\n"));
    // The stopped park helpers and the finished retrieve helper are gone.
    EXPECT_EQ(on_main([] { return helpers(); }), 0u);
}

TEST_F(CallParkTest, TheManagerHandlesItsMessagesAndReturnsOne) {
    const std::vector<OrvxHandlerEntry> entries = on_main([] { return orvx_msghandler_entries(); });
    std::vector<MSGID> ids;
    OrvMsgHandleFunc handler = nullptr;
    for (const OrvxHandlerEntry& entry : entries) {
        if (entry.first == CALLPARK_CMD_FINISHED || entry.first == 0xA0044) {
            // Equal first and last ids mean the entry covers this one message and no range around
            // it.
            EXPECT_EQ(entry.first, entry.last);
            ids.push_back(entry.first);
            if (handler == nullptr) handler = entry.handler;
            EXPECT_EQ(entry.handler, handler);
        }
    }
    // Sorting keeps the check independent of the order of registration.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<MSGID>{CALLPARK_CMD_FINISHED, 0xA0044}));
    ASSERT_NE(handler, nullptr);
    // No request in this test produced 123456, yet the handler must still return 1 for it.
    ORV_MsgQueueHelper::msgObject unknown(CALLPARK_CMD_FINISHED, 123456, 0, nullptr, 0, nullptr);
    EXPECT_EQ(on_main([&] { return handler(unknown); }), 1);
}

}  // namespace
}  // namespace callpark_test
