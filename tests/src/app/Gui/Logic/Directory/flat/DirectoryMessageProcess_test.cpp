// A configuration change sent from another process, as the web pages send it: orvctl sends
// 0x10007 synchronously to "app_ziRazod" and prints the directory's reply.
#include <chrono>
#include <string>

#include "FlatFixture.h"
#include "support/process_group.h"

namespace local_contacts_test {
namespace {

using namespace std::chrono_literals;

TEST_F(FlatTest, AnotherProcessGetsTheImportsCodeAsItsReply) {
    WriteGroups(DefaultGroups());
    Open();
    ASSERT_EQ(Main([] { return Directory_RegisterMessage(); }), 1);
    struct Case {
        const char* value;
        const char* reply;
    };
    for (const Case& c : {Case{"1", "1\n"}, Case{"9", "0\n"}}) {
        SCOPED_TRACE(c.value);
        support::ProcessGroup group(root_);
        const std::string name = std::string("orvctl-") + c.value;
        support::ChildProcess& child = group.start(name, ORVCTL, {"send", "app_ziRazod", "0x10007", "46", c.value});
        const auto status = child.wait(10000ms);
        ASSERT_TRUE(status && status->exited() && status->code() == 0) << group.output(name);
        EXPECT_EQ(group.output(name), c.reply);
    }
    EXPECT_EQ(LoggedCount("Directory:refObj.lResult: 0"), 1);
    EXPECT_EQ(Notices(), std::vector<Notice>{kChanged});  // for the answer 0 only
}

}  // namespace
}  // namespace local_contacts_test
