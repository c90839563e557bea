// The paging library's recorder: its journal, settable results and events raised from a thread of
// its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "broadcall.h"
#include "stubjournal.h"

namespace {

// Calls the paging functions and checks what the recorder kept of them. The calls go to a journal
// shared by the process, read back under the name broadcall; results and callbacks are set through
// the recorder's own functions. pagingx_reset drops those results and callbacks but leaves the
// journal, so SetUp clears the two separately. Page supplies one filled record, with a different
// value in each port and address so that swapped fields show up.
class BroadcallTest : public ::testing::Test {
protected:
    void SetUp() override {
        pagingx_reset();
        stubjournal::clear();
    }
    void TearDown() override { pagingx_reset(); }

    static PAGING_PARAM_T Page() {
        PAGING_PARAM_T page{};
        page.iPagingIn = 1;
        page.iCodecPayload = 9;
        std::strcpy(page.szCodecName, "G722");
        std::strcpy(page.szLocalIP, "10.0.0.5");
        page.iLocalRTPPort = 11780;
        std::strcpy(page.szRemoteIP, "239.1.2.3");
        page.iRemotePort = 5000;
        std::strcpy(page.szRequestIP, "10.0.0.9");
        page.iRemoteRTPPort = 11782;
        return page;
    }
};

TEST_F(BroadcallTest, EveryCallIsJournalledWithItsRecord) {
    PAGING_PARAM_T page = Page();
    EXPECT_EQ(paging_init(), 0);
    EXPECT_EQ(paging_set_debug_level(3), 0);
    EXPECT_EQ(paging_add_listen(&page), 0);
    EXPECT_EQ(paging_start(&page), 0);
    EXPECT_EQ(paging_stop(&page, SP_HOLD), 0);
    EXPECT_EQ(paging_remove_listen(&page), 0);
    EXPECT_EQ(paging_exit(), 0);

    const auto entries = stubjournal::entries("broadcall");
    // An ASSERT, because the lines below index into the entries.
    ASSERT_EQ(entries.size(), 7u);
    const char* calls[] = {"paging_init",  "paging_set_debug_level", "paging_add_listen", "paging_start",
                           "paging_stop", "paging_remove_listen",   "paging_exit"};
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].call, calls[i]);
    EXPECT_EQ(entries[1].field("level"), "3");
    EXPECT_EQ(entries[3].json(),
              "{\"call\":\"paging_start\",\"group\":\"239.1.2.3:5000\",\"local_rtp_port\":11780,"
              "\"remote_rtp_port\":11782,\"paging_in\":1,\"payload\":9,\"codec\":\"G722\","
              "\"local_ip\":\"10.0.0.5\",\"request_ip\":\"10.0.0.9\"}");
    EXPECT_EQ(entries[4].fields[1].name, "type");  // right after the group
    EXPECT_EQ(entries[4].field("type"), "1");
}

TEST_F(BroadcallTest, FailuresAreSetPerCallUntilReset) {
    PAGING_PARAM_T page = Page();
    pagingx_set_result("paging_start", -1);
    // A set result is passed back as it is, so a positive number works as well as -1.
    pagingx_set_result("paging_stop", 5);
    EXPECT_EQ(paging_start(&page), -1);
    EXPECT_EQ(paging_stop(&page, SP_STOP), 5);
    EXPECT_EQ(paging_add_listen(&page), 0);
    pagingx_reset();
    EXPECT_EQ(paging_start(&page), 0);
    // Two failed calls, the listen and the start after the reset make four, which also shows that
    // the reset kept the earlier entries.
    EXPECT_EQ(stubjournal::entries("broadcall").size(), 4u);  // failed calls are journalled too
}

TEST_F(BroadcallTest, TextsThatFillTheirFieldsAreReadWithinThem) {
    PAGING_PARAM_T page;
    // Every text field is now full to its last byte, so reading one as a C string would run on
    // into the next field. The expected lengths, 48 and 16, are the sizes of the fields.
    std::memset(&page, 'x', sizeof page);  // no text has a NUL
    // Gives the port a known value, since the fill overwrote the numbers too.
    page.iRemotePort = 7;
    EXPECT_EQ(paging_start(&page), 0);
    const auto entries = stubjournal::entries("broadcall");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].field("group"), std::string(48, 'x') + ":7");
    EXPECT_EQ(entries[0].field("codec"), std::string(16, 'x'));
    EXPECT_EQ(entries[0].field("request_ip"), std::string(48, 'x'));
}

// Filled by a callback on the library's thread and read by the test without a lock or a wait. That
// works only if the callback has finished when pagingx_raise_event returns.
struct Delivered {
    std::thread::id thread;
    PAGING_PARAM_T page{};
    int calls = 0;
};
Delivered g_started;
Delivered g_stopped;

void OnStart(const PAGING_PARAM_T* page) {
    g_started.thread = std::this_thread::get_id();
    // Copies the record, so the test does not depend on the pointer after the callback has
    // returned.
    g_started.page = *page;
    ++g_started.calls;
}
void OnStop(const PAGING_PARAM_T* page) {
    g_stopped.thread = std::this_thread::get_id();
    g_stopped.page = *page;
    ++g_stopped.calls;
}

TEST_F(BroadcallTest, EventsReachTheirCallbackOnAThreadOfTheLibrary) {
    // These are globals, so a repeated run in one process would otherwise start with old counts.
    g_started = Delivered();
    g_stopped = Delivered();
    EXPECT_FALSE(pagingx_raise_event(PAGING_EVENT_START, Page()));  // no callback yet
    EXPECT_EQ(paging_set_event_callback(PAGING_EVENT_START, OnStart), 0);
    EXPECT_EQ(paging_set_event_callback(PAGING_EVENT_STOP, OnStop), 0);
    // Only the start and stop events can have a callback; another number is refused both here and
    // when raised.
    EXPECT_EQ(paging_set_event_callback(3, OnStop), -1);
    EXPECT_FALSE(pagingx_raise_event(3, Page()));

    PAGING_PARAM_T page = Page();
    ASSERT_TRUE(pagingx_raise_event(PAGING_EVENT_START, page));
    EXPECT_EQ(g_started.calls, 1);
    // Raising one event must not run the callback of the other.
    EXPECT_EQ(g_stopped.calls, 0);
    EXPECT_NE(g_started.thread, std::this_thread::get_id());
    EXPECT_EQ(std::memcmp(&g_started.page, &page, sizeof page), 0);

    page.iRemotePort = 6000;
    ASSERT_TRUE(pagingx_raise_event(PAGING_EVENT_STOP, page));
    EXPECT_EQ(g_stopped.calls, 1);
    EXPECT_EQ(g_stopped.page.iRemotePort, 6000);

    const auto entries = stubjournal::entries("broadcall");
    // The two entries are the two accepted registrations; raising an event adds none.
    ASSERT_EQ(entries.size(), 2u);  // the refused event number is not journalled
    EXPECT_EQ(entries[1].field("event"), "2");
    EXPECT_EQ(entries[1].field("set"), "1");

    // After the reset the stop event has no callback, so raising it fails as it did at the start.
    pagingx_reset();
    EXPECT_FALSE(pagingx_raise_event(PAGING_EVENT_STOP, page));
}

}  // namespace
