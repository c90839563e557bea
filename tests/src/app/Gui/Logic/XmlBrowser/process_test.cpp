// The XML browser in the guiapp program: the start-up registers its push handlers, so that an
// object pushed through the web (0x3001a) is taken into the next load file, parsed, and the
// XML-browser screens are redrawn; a SIP push is refused while "EnableSIPNotifyPushXML" is 0.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

constexpr char kScreen[] = "<TrelvikIPPhoneTextScreen><Text>pushed</Text></TrelvikIPPhoneTextScreen>";

TEST(XmlBrowserProcessTest, AWebPushReachesTheRealXmlBrowserInGuiapp) {
    support::PhoneRoot root;
    root.write("/tmp/XmlBrowserFile.xml", kScreen);
    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, {"QT_QPA_PLATFORM=offscreen", "PHONE_LOG_JOURNAL=1"});
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");
    const HTHREAD app = msgGetThreadByName("app_ziRazod");
    ASSERT_NE(app, 0);

    const std::string journal = "/run/journal/uistub.jsonl";
    const auto journaled = [&](const std::string& call) {
        return root.exists(journal) && root.read(journal).find("{\"call\":\"" + call + "\"") != std::string::npos;
    };
    ASSERT_EQ(msgPostMsgToThreadEx(app, 0xa0021, 0, -1, sizeof kScreen, kScreen), 1);
    ASSERT_EQ(msgPostMsgToThread(app, 0x3001a, 0, 0), 1);
    // The first load file of the process; the placeholder of the screen objects takes nothing, so
    // the records are freed and the pushed file stays.
    EXPECT_TRUE(support::wait_until([&] { return root.exists("/tmp/XmlBrowserFile1.xml"); }, 20000ms))
        << group.output("guiapp");
    EXPECT_FALSE(root.exists("/tmp/XmlBrowserFile.xml"));
    EXPECT_FALSE(root.exists("/tmp/XmlBrowserFile2.xml"));  // the SIP push was refused
    EXPECT_TRUE(support::wait_until([&] { return journaled("XmlBrowserUI_UpdateWnd"); }, 20000ms));

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
    const std::string output = group.output("guiapp");
    EXPECT_NE(output.find("warning! not accept sip notify."), std::string::npos) << output;
    EXPECT_NE(output.find("Rename file (/tmp/XmlBrowserFile.xml)to(/tmp/XmlBrowserFile1.xml)"), std::string::npos)
        << output;
}

}  // namespace
