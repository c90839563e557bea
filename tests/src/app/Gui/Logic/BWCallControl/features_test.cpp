// Remote office, simultaneous ring and the flat interface without a server: the request bodies,
// requests refused or failed before the network, the current line of simultaneous ring, the
// location check and the two checks of the interface.
#include <gtest/gtest.h>

#include "knobstore.h"
#include "netfeatures_fixture.h"
#include "xsiaction_test_command.h"

namespace xsi_test {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
// Attributes of an element without a value. The order is part of the expected text, with xs:nil
// ahead of the namespace it uses.
constexpr char kNil[] = "xs:nil=\"true\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\"";

// Prepares a change without sending it. The setters are called on the concrete type, and the
// result is handed out as the base pointer so that one table can hold commands of both features.
std::unique_ptr<CXSIActionCmdBase> remote_office_change(bool active, const char* number) {
    auto cmd = std::make_unique<CRemoteOfficeParse>();
    // Without EAM_PUT, SaveRequestCmdToFile would write no body, as the queries at the end of the
    // next test show for EAM_GET.
    cmd->SetActionMethod(EAM_PUT);
    cmd->SetRemoteOfficeState(active);
    cmd->SetRemotePhoneNumber(number);
    return cmd;
}

std::unique_ptr<CXSIActionCmdBase> sim_ring_change(const SSimultaneousRing& settings) {
    auto cmd = std::make_unique<CSimultaneousRingParse>();
    cmd->SetActionMethod(EAM_PUT);
    cmd->SetSimultaneousRingInfo(settings);
    return cmd;
}

TEST_F(NetFeaturesTest, ChangesWriteTheServicesDocument) {
    const std::string ro = std::string(kDeclaration) + "<RemoteOffice xmlns=\"http://schema.broadsoft.com/xsi\">\n";
    const std::string sr =
        std::string(kDeclaration) + "<SimultaneousRingPersonal xmlns=\"http://schema.broadsoft.com/xsi\">\n";
    const struct {
        const char* name;
        // The table owns the commands. A unique_ptr cannot be copied, so the loop has to take the
        // cases by reference.
        std::unique_ptr<CXSIActionCmdBase> cmd;
        std::string body;
    } cases[] = {
        {"remote office on without a number", remote_office_change(true, ""),
         ro + "\t<active>true</active>\n\t<remoteOfficeNumber " + kNil + " />\n</RemoteOffice>\n"},
        {"remote office off with a number", remote_office_change(false, "+1 555 & <0100>"),
         ro + "\t<active>false</active>\n\t<remoteOfficeNumber>+1 555 &amp; &lt;0100&gt;</remoteOfficeNumber>\n"
              "</RemoteOffice>\n"},
        {"simultaneous ring on without locations", sim_ring_change(sim_ring(true, true)),
         sr + "\t<active>false</active>\n\t<incomingCalls>Do not Ring if on a Call</incomingCalls>\n"
              "\t<simRingLocations " + kNil + " />\n</SimultaneousRingPersonal>\n"},
        {"simultaneous ring on with locations",
         sim_ring_change(sim_ring(true, false, {location("", true), location("5551001", true), location("a&b@x", false)})),
         sr + "\t<active>true</active>\n\t<incomingCalls>Ring for all Incoming Calls</incomingCalls>\n"
              "\t<simRingLocations>\n"
              "\t\t<simRingLocation>\n\t\t\t<address>5551001</address>\n"
              "\t\t\t<answerConfirmationRequired>true</answerConfirmationRequired>\n\t\t</simRingLocation>\n"
              "\t\t<simRingLocation>\n\t\t\t<address>a&amp;b@x</address>\n"
              "\t\t\t<answerConfirmationRequired>false</answerConfirmationRequired>\n\t\t</simRingLocation>\n"
              "\t</simRingLocations>\n</SimultaneousRingPersonal>\n"},
        {"simultaneous ring off with a location", sim_ring_change(sim_ring(false, true, {location("5551001", false)})),
         sr + "\t<active>false</active>\n\t<incomingCalls>Do not Ring if on a Call</incomingCalls>\n"
              "\t<simRingLocations>\n\t\t<simRingLocation>\n\t\t\t<address>5551001</address>\n"
              "\t\t\t<answerConfirmationRequired>false</answerConfirmationRequired>\n\t\t</simRingLocation>\n"
              "\t</simRingLocations>\n</SimultaneousRingPersonal>\n"},
        // Locations without an address still count for "active", and none is sent.
        {"simultaneous ring on with an empty address", sim_ring_change(sim_ring(true, true, {location("", false)})),
         sr + "\t<active>true</active>\n\t<incomingCalls>Do not Ring if on a Call</incomingCalls>\n"
              "\t<simRingLocations />\n</SimultaneousRingPersonal>\n"},
    };
    for (const auto& c : cases) {
        // The cases share one path, so a body must fully replace the one before it. The short body
        // with the empty address follows longer ones and would show any text left over.
        EXPECT_TRUE(c.cmd->SaveRequestCmdToFile("/tmp/change")) << c.name;
        EXPECT_EQ(file_text("/tmp/change"), c.body) << c.name;
        // A body that cannot be written is reported, not sent empty.
        EXPECT_FALSE(c.cmd->SaveRequestCmdToFile("/tmp/no-such-folder/change")) << c.name;
    }

    CRemoteOfficeParse roQuery;
    CSimultaneousRingParse srQuery;
    // The element type is spelled out because the two addresses have different types, from which a
    // common base pointer would not be deduced.
    for (CXSIActionCmdBase* query : std::initializer_list<CXSIActionCmdBase*>{&roQuery, &srQuery}) {
        query->SetActionMethod(EAM_GET);
        EXPECT_TRUE(query->SaveRequestCmdToFile("/tmp/query"));
        // A query succeeds without creating a file, so callers cannot take the result true as
        // proof that a body exists.
        EXPECT_FALSE(file_exists("/tmp/query"));
        EXPECT_EQ(std::string(query->GetCharset()), "ISO-8859-1");
    }
    EXPECT_EQ(std::string(roQuery.GetURISuffix()), "services/RemoteOffice");
    EXPECT_EQ(std::string(srQuery.GetURISuffix()), "services/SimultaneousRingPersonal");
}

TEST_F(NetFeaturesTest, WithTheNetworkDownEveryRequestFailsWithError41) {
    XsiLine s;
    s.port = "1";
    // The line is configured first, so that the failures below come from the network and not from
    // missing settings.
    apply(s, 4);
    set_network(false);
    const struct {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the line number 4 is
        // written out in each of them.
        bool (*start)();
        Notification error;
        const char* failure;
    } cases[] = {
        {"query remote office", [] { return RO_QueryRemoteOffice(4); }, {NETFEATURE_REMOTEOFFICE_ERROR, 41, 4},
         "QueryRemoteOffice failed.\n"},
        {"set remote office", [] { return RO_SetRemoteOffice(true, "5550100", 4); }, {NETFEATURE_REMOTEOFFICE_ERROR, 41, 4},
         "SetRemoteOffice failed.\n"},
        {"query simultaneous ring", [] { return SRP_QuerySimultaneousRing(4); }, {NETFEATURE_SIMRING_ERROR, 41, 4},
         "QuerySimultaneousRing failed.\n"},
        {"set simultaneous ring", [] { return SRP_SetSimultaneousRing(sim_ring(true, true, {location("1", false)}), 4); },
         {NETFEATURE_SIMRING_ERROR, 41, 4}, "SetSimultaneousRing failed.\n"},
    };
    for (const auto& c : cases) {
        // With the network down the call returns false and also sends the error notification, so a
        // caller that handles both sees the same failure twice.
        EXPECT_FALSE(on_main(c.start)) << c.name;
        EXPECT_EQ(sent(), std::vector<Notification>{c.error}) << c.name;
        EXPECT_TRUE(logged(c.failure)) << c.name;
    }
    // Method 3 is the change, here with state 1 and number 5550100. The line is logged as a
    // warning before the request fails.
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "ExecCmd(eMethod = 3, nLineID = 4, bState = 1, strPhoneNumber = 5550100)\n"));
    EXPECT_TRUE(logged("CRemoteOfficeParse::OnRequestError\n"));
    EXPECT_TRUE(logged("CSimultaneousRingParse::OnRequestError\n"));
    // The failed change asked for active with 5550100 and the cache shows neither, so values are
    // not stored ahead of success.
    EXPECT_EQ(text(remote_office(4)), "inactive ''");
    EXPECT_EQ(text(sim_ring_of(4)), "active=0 busy=1 []");
}

TEST_F(NetFeaturesTest, RequestsWithoutMethodNumberOrSettingsAreRefusedSilently) {
    const struct {
        const char* name;
        bool (*start)();
    } cases[] = {
        {"remote office without method", [] { return CRemoteOfficeManager::GetInstance()->ExecCmd(EAM_NONE, 1, true, "1"); }},
        {"remote office without number", [] { return RO_SetRemoteOffice(true, nullptr, 1); }},
        {"simultaneous ring without method",
         [] { return CSimultaneousRingManager::GetInstance()->ExecCmd(EAM_NONE, 1, nullptr); }},
        {"simultaneous ring change without settings",
         [] { return CSimultaneousRingManager::GetInstance()->ExecCmd(EAM_PUT, 1, nullptr); }},
    };
    for (const auto& c : cases) EXPECT_FALSE(on_main(c.start)) << c.name;
    // Refused requests differ from failed ones here: false is the only sign the caller gets.
    EXPECT_TRUE(sent().empty());
    // The null number never reached the manager.
    for (const std::string& line : log_lines()) EXPECT_EQ(line.find("eMethod = 3"), std::string::npos) << line;

    // A line never asked for reads inactive without a number, whatever the record held.
    SRemoteOffice info;
    // Filled with the opposite of what is expected, so the test can tell a record that was
    // overwritten from one that was left alone.
    info.bActive = true;
    info.strRemoteOfficeNumber = "5550100";
    EXPECT_TRUE(on_main([&] { return RO_GetRemoteOfficeInfo(info, 9); }));
    EXPECT_EQ(text(info), "inactive ''");
}

TEST_F(NetFeaturesTest, TheCurrentLineFollowsTheLastLineNamed) {
    set_network(false);  // every request ends at once, with 0xA2B
    CSimultaneousRingManager& manager = *CSimultaneousRingManager::GetInstance();
    // A query of -1 makes -1 the current line again: no settings to read.
    EXPECT_FALSE(on_main([&] { return manager.QuerySimultaneousRing(-1); }));
    SSimultaneousRing settings = sim_ring(true, false, {location("x", true)});
    // With no current line the getter returns false and does not touch the record, so the settings
    // put in beforehand are still there.
    EXPECT_FALSE(on_main([&] { return manager.GetSimultaneousRingInfo(settings, -1); }));
    EXPECT_EQ(text(settings), "active=1 busy=0 [x:1]");
    // A change while there is none is reported and goes out for line -1.
    EXPECT_FALSE(on_main([&] { return manager.SetSimultaneousRing(sim_ring(false, true), -1); }));
    EXPECT_EQ(consistency_reports(), std::vector<std::string>{"m_nCurrentLineID != -1"});
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_SIMRING_ERROR, 41, -1}, {NETFEATURE_SIMRING_ERROR, 41, -1}}));

    // A query makes its line current: its cached settings, the constructed ones while none was read.
    EXPECT_FALSE(on_main([&] { return manager.QuerySimultaneousRing(1); }));
    EXPECT_TRUE(on_main([&] { return manager.GetSimultaneousRingInfo(settings, -1); }));
    EXPECT_EQ(text(settings), "active=0 busy=1 []");
    // Saving another line's settings leaves the current line; reading a line makes it current.
    on_main([&] {
        manager.SaveSimultaneousRingInfo(sim_ring(true, true, {location("5552002", false)}), 2);
        return 0;
    });
    EXPECT_EQ(text(sim_ring_of(-1)), "active=0 busy=1 []");
    EXPECT_EQ(text(sim_ring_of(2)), "active=1 busy=1 [5552002:0]");
    EXPECT_FALSE(on_main([&] { return manager.SetSimultaneousRing(sim_ring(false, true), -1); }));
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_SIMRING_ERROR, 41, 1}, {NETFEATURE_SIMRING_ERROR, 41, 2}}));
    // Still only the report from the start, because this time there was a current line.
    EXPECT_EQ(consistency_reports().size(), 1u);
}

TEST_F(NetFeaturesTest, ANumberExistsOnlyAmongTheCurrentLinesAddresses) {
    set_network(false);
    on_main([] {
        CSimultaneousRingManager& m = *CSimultaneousRingManager::GetInstance();
        // Two lines get different numbers, so that a search through all lines would be told apart
        // from a search of the current one.
        m.SaveSimultaneousRingInfo(sim_ring(true, true, {location("5551001", false), location("sip:Bob@x", true)}), 6);
        m.SaveSimultaneousRingInfo(sim_ring(true, true, {location("5557007", false)}), 7);
        return 0;
    });
    sim_ring_of(6);
    // The whole address has to match, capitals included. For 5551001, both the shorter 555100 and
    // the longer 55510011 fail, and so does "sip:bob@x" for "sip:Bob@x". Empty and null numbers
    // are answered with false.
    const struct {
        const char* number;
        bool exists;
    } cases[] = {
        {"5551001", true}, {"sip:Bob@x", true}, {"sip:bob@x", false}, {"555100", false},
        {"55510011", false}, {"5557007", false}, {"", false}, {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(on_main([&] { return SRP_CheckNumberExit(c.number); }), c.exists) << (c.number ? c.number : "null");
    // No current line: nothing exists.
    EXPECT_FALSE(on_main([] { return SRP_QuerySimultaneousRing(-1); }));
    EXPECT_FALSE(on_main([] { return SRP_CheckNumberExit("5551001"); }));
    // The only notification comes from the query. The checks themselves send nothing.
    EXPECT_EQ(sent(), (std::vector<Notification>{{NETFEATURE_SIMRING_ERROR, 41, -1}}));
}

TEST_F(NetFeaturesTest, AnAccountIsSetUpForXsiWithAUserIdAndAHost) {
    // Account settings are stored under a name made from the setting and the line, so the same
    // setting has a separate value for each line.
    const auto key = [](const char* name, int line) { return configParser_GetAccountConfigName(name, line); };
    // Values stored under line -1's names are not looked at.
    configParser_SetConfigString(key("AccountBroadsoftXSIUserID", -1), "4001");
    configParser_SetConfigString(key("AccountBroadsoftXSIHostAddr", -1), "127.0.0.1");
    const struct {
        int line;
        const char* user;
        const char* host;
        bool enabled;
    } cases[] = {
        {-1, nullptr, nullptr, false}, {1, "4001", "", false}, {2, "", "127.0.0.1", false},
        {3, "4001", "127.0.0.1", true}, {4, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        if (c.user != nullptr) {
            configParser_SetConfigString(key("AccountBroadsoftXSIUserID", c.line), c.user);
            configParser_SetConfigString(key("AccountBroadsoftXSIHostAddr", c.line), c.host);
        }
        EXPECT_EQ(BWCallControl_IsAccountXSIEnable(c.line), c.enabled) << c.line;
    }
}

// Needs no fixture, since the check depends only on its two arguments.
TEST(NetFeaturesInterfaceTest, ANumberIsDigitsBlanksAndMinusSignsAfterOnePlusSign) {
    // The table keeps a pointer into this string, so it has to outlive the table.
    const std::string digits33(33, '7');
    const struct {
        const char* number;
        // The greatest length allowed, itself included: ten digits pass with 10, and 33 digits
        // fail with 32 but pass with 33. With 0 or a negative limit even "1" is refused.
        int most;
        bool valid;
    } cases[] = {
        {"+12 34-5", 32, true}, {"0123456789", 10, true}, {"+", 32, true},
        {"1+2", 32, false}, {"++12", 32, false}, {"12#", 32, false}, {"*12", 32, false}, {"12a", 32, false},
        {"12.3", 32, false}, {"", 32, false}, {nullptr, 32, false}, {"1", 0, false}, {"1", -1, false},
        {digits33.c_str(), 32, false}, {digits33.c_str(), 33, true},
    };
    // The message replaces a null number with the word null, because a null character pointer must
    // not be written to a stream.
    for (const auto& c : cases)
        EXPECT_EQ(BWCallControl_CheckPhoneNumberValid(c.number, c.most), c.valid)
            << (c.number ? c.number : "null") << " / " << c.most;
}

}  // namespace
}  // namespace xsi_test
