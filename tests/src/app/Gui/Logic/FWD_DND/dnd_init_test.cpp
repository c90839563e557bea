// The do-not-disturb manager's start, in a program of its own: the first Init of the process sends
// no feature code, whatever is on, and registers its handlers in their order.
#include <gtest/gtest.h>

#include "dnd_fixture.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "support/logic_stub_recorder.h"

namespace dnd_test {
namespace {

using DndInitTest = DndTest;

TEST_F(DndInitTest, StartingSendsNoCodeButTheFeatureSyncAndActionUrlsAndRegistersThreeHandlers) {
    configParser_SetConfigInt("DndStatus", 1);
    configParser_SetConfigString("DndOnCode", "*78");
    subscribe(0);
    clear_all();
    init();
    EXPECT_EQ(sent(0), (Sent{"sync", "url 18"}));
    EXPECT_EQ(support::LogicStubRecorder::sent_action_urls().size(), 6u);
    EXPECT_TRUE(status_shown());
    EXPECT_EQ(logged("DND: SendSyncStatus# iSendTypes[253], iNeedSyncTypes[255], iLineId[0], bForce[1]"), 1)
        << "the mode changed from none: forced, without the code";

    std::vector<OrvxHandlerEntry> added;
    for (const OrvxHandlerEntry& entry : orvx_msghandler_entries())
        if (entry.handler == CDNDMng::OnAccountChange || entry.handler == CDNDMng::OnConfigChange)
            added.push_back(entry);
    EXPECT_EQ(added, (std::vector<OrvxHandlerEntry>{{0x849, 0x849, CDNDMng::OnAccountChange},
                                                    {0x848, 0x848, CDNDMng::OnAccountChange},
                                                    {0x10007, 0x10007, CDNDMng::OnConfigChange}}));

    // Once started, a change sends its code.
    clear_all();
    configParser_SetConfigString("DndOnCode", "*77");
    config_change(30);
    EXPECT_EQ(sent(0), (Sent{"code sip:*77@sip0.example.com"}));
}

}  // namespace
}  // namespace dnd_test
