// The network features in the running phone application: guiapp in a temporary root with the XSI
// server of the tests, its settings screens played through phonectl. The features' flat functions
// are reached by the screens at run time, their requests go to the server, and their
// notifications come back to the screens.
#include <gtest/gtest.h>

#include "guiapp_screens.h"
#include "knobstore.h"
#include "support/xsi_documents.h"
#include "support/xsi_server.h"

namespace {

using guiapp_screens::journalled;
using guiapp_screens::phonectl;
using guiapp_screens::screens_answer;

std::string notification(int id, int wparam, int lparam, const std::string& data) {
    return "{\"call\":\"netfeature_notification\",\"id\":" + std::to_string(id) + ",\"wparam\":" + std::to_string(wparam) +
           ",\"lparam\":" + std::to_string(lparam) + ",\"data\":\"" + data + "\"}";
}

TEST(NetFeaturesGuiappTest, TheSettingsScreensReachTheNetworkFeaturesOfTheRunningProgram) {
    SUPPORT_REQUIRE_XSI_SERVER();
    support::PhoneRoot root;
    support::XsiServer server(root);
    const auto key = [](const char* name) { return configParser_GetAccountConfigName(name, 0); };
    configParser_SetConfigString(key("AccountBroadsoftXSIHostAddr"), server.host());
    configParser_SetConfigString(key("AccountBroadsoftXSIPort"), std::to_string(server.port()));
    configParser_SetConfigString(key("AccountBroadsoftXSIUserID"), "4001");
    configParser_SetConfigString(key("AccountBroadsoftXSIPassword"), "Xsi-test-secret-4");

    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, {"QT_QPA_PLATFORM=offscreen", "PHONE_LOG_JOURNAL=1"});
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");
    ASSERT_TRUE(screens_answer(group)) << group.output("guiapp");

    // A program just started has no current simultaneous ring line.
    EXPECT_EQ(phonectl(group, {"netfeature", "SRP_GetSimultaneousRingInfo", "-1"}),
              std::make_pair(0, std::string("active 0\ndo_not_ring_if_on_a_call 1\nresult 0\n")));
    EXPECT_EQ(phonectl(group, {"netfeature", "BWCallControl_IsAccountXSIEnable", "0"}),
              std::make_pair(0, std::string("result 1\n")));
    EXPECT_EQ(phonectl(group, {"netfeature", "BWCallControl_IsAccountXSIEnable", "1"}),
              std::make_pair(0, std::string("result 0\n")));

    // A change of remote office goes to the server and comes back as 0xA1E with the number.
    EXPECT_EQ(phonectl(group, {"netfeature", "RO_SetRemoteOffice", "1", "0", "+1", "555", "0100"}),
              std::make_pair(0, std::string("result 1\n")));
    EXPECT_TRUE(journalled(root, notification(0xA1E, 1, 0, "+1 555 0100"))) << group.output("guiapp");
    EXPECT_EQ(phonectl(group, {"netfeature", "RO_GetRemoteOfficeInfo", "0"}),
              std::make_pair(0, std::string("active 1\nnumber +1 555 0100\nresult 1\n")));
    EXPECT_NE(server.service("4001", "RemoteOffice").find("<remoteOfficeNumber>+1 555 0100</remoteOfficeNumber>"),
              std::string::npos);

    // A query reads what the server holds now.
    server.service("4001", "RemoteOffice",
                   support::xsi::service_document("RemoteOffice", "<active>false</active>"
                                                                  "<remoteOfficeNumber>5550199</remoteOfficeNumber>"));
    EXPECT_EQ(phonectl(group, {"netfeature", "RO_QueryRemoteOffice", "0"}), std::make_pair(0, std::string("result 1\n")));
    EXPECT_TRUE(journalled(root, notification(0xA1F, 0, 0, "5550199"))) << group.output("guiapp");
    EXPECT_EQ(phonectl(group, {"netfeature", "RO_GetRemoteOfficeInfo", "0"}).second,
              "active 0\nnumber 5550199\nresult 1\n");

    std::vector<std::string> wire;
    for (const support::XsiServer::Request& r : server.requests_after_login()) wire.push_back(r.method + " " + r.path);
    EXPECT_EQ(wire, (std::vector<std::string>{"PUT /com.broadsoft.xsi-actions/v2.0/user/4001/services/RemoteOffice",
                                              "GET /com.broadsoft.xsi-actions/v2.0/user/4001/services/RemoteOffice"}));
    EXPECT_EQ(group.output("guiapp").find("Xsi-test-secret-4"), std::string::npos);

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
}

}  // namespace
