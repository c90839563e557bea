// The start-up handshake between the real sipua program and the phone application: guiapp starts
// the call logic through the talk screens, and sipua's synchronous PHONE_MSG_GETWORKSTATUS gets the
// call logic's answer; without a phone application sipua gives up after its tries.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/phone_root.h"
#include "support/process_group.h"
#include "support/sipua_peer.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

constexpr char kUiIsUp[] = "[SIP] ui thread is up and can handle message, sip begin to run....\n";
constexpr char kWaitForUi[] = "[SIP] wait for ui thread sync, max wait for";

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(WorkStatusPeer, SipuaGoesOnOnceTheCallLogicOfGuiappAnswers) {
    support::PhoneRoot root;
    support::ProcessGroup phone(root);
    phone.start("guiapp", GUIAPP, {}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(phone.wait_for_queue("guiapp", "app_ziRazod")) << phone.output("guiapp");

    support::sip_peer::SipuaProgram sipua(root, {});
    sipua.start("stdout");
    EXPECT_TRUE(support::wait_until([&] { return sipua.output().find(kUiIsUp) != std::string::npos; }, 30s))
        << sipua.output();
    EXPECT_EQ(phone.sanitizer_reports("guiapp"), "");
}

TEST(WorkStatusPeer, WithoutAPhoneApplicationSipuaGivesUpAfterItsTries) {
    support::PhoneRoot root;
    support::sip_peer::SipuaProgram sipua(root, {});
    root.write("/config/system/system.ini",
               "[REGSURGE]\nUIThreadSyncTime=2\nCheckAutopResultBeforRegister=10\nRegSurgePrevention=0\n");
    sipua.start("stdout");
    // The autop wait comes after the last try of the phone application's.
    EXPECT_TRUE(support::wait_until([&] { return sipua.output().find("autop config is finish") != std::string::npos; },
                                    30s))
        << sipua.output();
    const std::string output = sipua.output();
    EXPECT_EQ(output.find(kUiIsUp), std::string::npos);
    EXPECT_EQ(Occurrences(output, kWaitForUi), 2) << output;
}

}  // namespace
