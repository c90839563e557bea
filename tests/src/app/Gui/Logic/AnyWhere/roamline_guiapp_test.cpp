// The Anywhere locations in the running phone application: guiapp in a temporary root with the XSI
// server of the tests, its settings screens played through phonectl. The flat functions are reached
// by the screens at run time, the requests go to the server, and the notifications come back to
// the screens.
#include <gtest/gtest.h>

#include "guiapp_screens.h"
#include "knobstore.h"
#include "support/xsi_server.h"

namespace {

using guiapp_screens::journalled;
using guiapp_screens::phonectl;
using guiapp_screens::screens_answer;

std::string notification(int id, int wparam, int lparam) {
    return "{\"call\":\"anywhere_notification\",\"id\":" + std::to_string(id) + ",\"wparam\":" + std::to_string(wparam) +
           ",\"lparam\":" + std::to_string(lparam) + "}";
}

std::pair<int, std::string> ok(const std::string& lines) { return {0, lines}; }

TEST(RoamlineGuiappTest, TheSettingsScreensReachTheLocationsOfTheRunningProgram) {
    SUPPORT_REQUIRE_XSI_SERVER();
    support::PhoneRoot root;
    support::XsiServer server(root);
    const auto key = [](const char* name) { return configParser_GetAccountConfigName(name, 0); };
    configParser_SetConfigString(key("AccountBroadsoftXSIHostAddr"), server.host());
    configParser_SetConfigString(key("AccountBroadsoftXSIPort"), std::to_string(server.port()));
    configParser_SetConfigString(key("AccountBroadsoftXSIServerType"), "http");
    configParser_SetConfigString(key("AccountBroadsoftXSIUserID"), "4001");
    configParser_SetConfigString(key("AccountBroadsoftXSIPassword"), "Xsi-test-secret-4");

    support::ProcessGroup group(root);
    group.start("guiapp", GUIAPP, {}, {"QT_QPA_PLATFORM=offscreen", "PHONE_LOG_JOURNAL=1"});
    ASSERT_TRUE(group.wait_for_queue("guiapp", "app_ziRazod")) << group.output("guiapp");
    ASSERT_TRUE(screens_answer(group)) << group.output("guiapp");

    // A program just started: no line, nothing cached.
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_GetLineID"}), ok("line -1\n"));
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_SetLineID", "0"}), ok(""));
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_GetCachedLocationCount"}), ok("count 0\n"));

    // An add goes to the server (0xA0C), a list reads it back (0xA08).
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_RequestAddLocation", "05551001", "1", "Home", "office"}), ok(""));
    EXPECT_TRUE(journalled(root, notification(0xA0C, 0, 0))) << group.output("guiapp");
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_RequestAllLocationList"}), ok("result 1\n"));
    EXPECT_TRUE(journalled(root, notification(0xA08, 0, 0))) << group.output("guiapp");
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_GetAllLocationsQueryResultList"}),
              ok("alert 0\nlocation 05551001 1 Home office\n"));
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_CheckNumberExit", "5551001"}), ok("result 1\n"));

    // A location the server does not hold: 0xA09 with the existence query's type and 404.
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_RequestQueryLocationExist", "5550000"}), ok(""));
    EXPECT_TRUE(journalled(root, notification(0xA09, 6, 404))) << group.output("guiapp");

    // Deleting all: 0xA0B; the server's list is empty.
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_RequestDeleteAllLocation"}), ok(""));
    EXPECT_TRUE(journalled(root, notification(0xA0B, 0, 0))) << group.output("guiapp");
    EXPECT_EQ(server.service("4001", "BroadWorksAnywhere").find("05551001"), std::string::npos);

    // Usage errors are the screens' own.
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_RequestAddLocation", "1", "yes"}).first, 1);
    EXPECT_EQ(phonectl(group, {"anywhere", "AnyWhere_Unknown"}).first, 1);

    std::vector<std::string> wire;
    for (const support::XsiServer::Request& r : server.requests_after_login()) wire.push_back(r.method + " " + r.path);
    const std::string service = "/com.broadsoft.xsi-actions/v2.0/user/4001/services/BroadWorksAnywhere";
    EXPECT_EQ(wire, (std::vector<std::string>{"POST " + service + "/Location/05551001", "GET " + service,
                                              "GET " + service + "/Location/5550000",
                                              "DELETE " + service + "/Location/05551001"}));
    EXPECT_EQ(group.output("guiapp").find("Xsi-test-secret-4"), std::string::npos);

    EXPECT_EQ(group.stop("guiapp"), support::StopStep::Quit) << group.output("guiapp");
    EXPECT_EQ(group.sanitizer_reports("guiapp"), "");
}

}  // namespace
