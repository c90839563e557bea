// The forward manager's start, in a program of its own: the first Init of the process sends no
// forward code, only the action URLs of the kinds found on, for each of the six accounts.
#include <gtest/gtest.h>

#include "FWDMng.h"
#include "dnd_fixture.h"
#include "knobstore.h"
#include "orvmsghandler.h"
#include "support/logic_stub_recorder.h"

namespace dnd_test {
namespace {

using FwdInitTest = DndTest;

TEST_F(FwdInitTest, StartingSendsNoCodeButTheActionUrlOfEveryKindOnForEveryAccount) {
    configParser_SetConfigInt("AlwaysForwardSwitch", 1);
    configParser_SetConfigString("AlwaysForwardTarget", "300");
    configParser_SetConfigString("AlwaysForwardOnCode", "*72");
    configParser_SetConfigInt("NoAnswerForwardSwitch", 1);
    configParser_SetConfigString("NoAnswerForwardTarget", "400");
    clear_all();
    init_fwd();
    EXPECT_EQ(sent(0), (Sent{"url 20", "url 24"}));
    std::vector<std::string> lines;
    for (const auto& url : support::LogicStubRecorder::sent_action_urls()) lines.push_back(url.data.strExtra1);
    EXPECT_EQ(lines, (std::vector<std::string>{"0", "0", "1", "1", "2", "2", "3", "3", "4", "4", "5", "5"}));
    std::vector<OrvxHandlerEntry> added;
    for (const OrvxHandlerEntry& entry : orvx_msghandler_entries())
        if (entry.handler == CFWDMng::OnAccountChange || entry.handler == CFWDMng::OnConfigChange)
            added.push_back(entry);
    EXPECT_EQ(added, (std::vector<OrvxHandlerEntry>{{0x849, 0x849, CFWDMng::OnAccountChange},
                                                    {0x848, 0x848, CFWDMng::OnAccountChange},
                                                    {0x10007, 0x10007, CFWDMng::OnConfigChange}}));
}

}  // namespace
}  // namespace dnd_test
