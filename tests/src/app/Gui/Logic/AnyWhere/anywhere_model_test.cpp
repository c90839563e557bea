// The Anywhere model without a server: requests that cannot go out (network down, no request file),
// the null command, the batches' pauses, the account check and the reading functions of an empty
// model.
#include <algorithm>
#include <filesystem>

#include "anywhere_fixture.h"

namespace anywhere_test {
namespace {

using xsi_test::set_network;

class AnywhereModelTest : public AnywhereTest {
protected:
    static bool logged_starting(const std::string& start) {
        for (const std::string& line : log_lines())
            if (line.compare(0, start.size(), start) == 0) return true;
        return false;
    }
};

TEST_F(AnywhereModelTest, RequestsThatCannotGoOutReportTheirActionType) {
    const struct {
        const char* name;
        bool network;
        const char* tmp;  // the helper's temporary folder
        void (*request)();
        Notification error;
        const char* failure;
    } cases[] = {
        {"list, network down", false, "/tmp/", [] { EXPECT_FALSE(AnyWhere_RequestAllLocationList()); },
         {ANYWHERE_REQUEST_ERROR, 1, 41}, "RequestLocationList failed.\n"},
        {"detail", false, "/tmp/", [] { AnyWhere_RequestLocationDetail("5551001"); }, {ANYWHERE_REQUEST_ERROR, 2, 41},
         "RequestLocationDetail failed.\n"},
        {"delete", false, "/tmp/", [] { AnyWhere_RequestDeleteLocation("5551001"); }, {ANYWHERE_REQUEST_ERROR, 3, 41},
         "RequestLocationList failed.\n"},
        {"modify", false, "/tmp/", [] { AnyWhere_RequestModifyLocation("5551001", location("5551001", "")); },
         {ANYWHERE_REQUEST_ERROR, 4, 41}, "RequestLocationList failed.\n"},
        {"add", false, "/tmp/", [] { AnyWhere_RequestAddLocation(location("5551001", "")); },
         {ANYWHERE_REQUEST_ERROR, 5, 41}, "RequestLocationList failed.\n"},
        {"existence", false, "/tmp/", [] { AnyWhere_RequestQueryLocationExist("5551001"); },
         {ANYWHERE_REQUEST_ERROR, 6, 41}, "RequestLocationDetail failed.\n"},
        // A body that cannot be written: 80 before the network is looked at; a GET likewise has
        // no file, a DELETE needs none.
        {"add without a folder", true, "/tmp/none/", [] { AnyWhere_RequestAddLocation(location("5551001", "")); },
         {ANYWHERE_REQUEST_ERROR, 5, 80}, "RequestLocationList failed.\n"},
        {"list without a folder", true, "/tmp/none/", [] { EXPECT_FALSE(AnyWhere_RequestAllLocationList()); },
         {ANYWHERE_REQUEST_ERROR, 1, 80}, "RequestLocationList failed.\n"},
        {"delete without a folder", false, "/tmp/none/", [] { AnyWhere_RequestDeleteLocation("5551001"); },
         {ANYWHERE_REQUEST_ERROR, 3, 41}, "RequestLocationList failed.\n"},
    };
    for (const auto& c : cases) {
        set_network(c.network);
        on_main([&] {
            AnyWhere_SetTemporalDirPath(c.tmp);
            c.request();
        });
        EXPECT_EQ(answered(), std::vector<Notification>{c.error}) << c.name;
        EXPECT_TRUE(logged(c.failure)) << c.name;
        // The file the request took went with it.
        for (int i = 0; i <= 20; ++i) EXPECT_FALSE(root_.exists("/tmp/anywhere_cmd" + std::to_string(i))) << c.name;
    }
    EXPECT_TRUE(logged("CAnywhereController::RequestAllLocationList\n"));
    EXPECT_TRUE(logged_starting("CAnywhereHttpActionHelper: cannot create /tmp/none/anywhere_cmd"));
    EXPECT_TRUE(logged("CAnywhereHttpActionHelper: no free request file in /tmp/none/\n"));
}

TEST_F(AnywhereModelTest, ANullCommandIsRefusedWithActionTypeZero) {
    EXPECT_EQ(on_main([] { return AnywhereHelperProbe::helper().DoAction(nullptr); }), 2);
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 0, 80}}));
}

TEST_F(AnywhereModelTest, ABodyThatCannotBeSavedFailsBeforeTheNetwork) {
    // A modify command whose method is not PUT writes no body: the POST it is sent as fails.
    const int result = on_main([] {
        auto* cmd = new CAnywhereModifyLoactionCmdParser(IAnywhereCmdParser::EAM_POST);
        cmd->SetActionType(4);
        return AnywhereHelperProbe::helper().DoAction(cmd);
    });
    EXPECT_EQ(result, 3);
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 4, 80}}));
    EXPECT_TRUE(logged_starting("CAnywhereHttpActionHelper(SaveRequestCmdToFile) failed(/tmp/anywhere_cmd"));
    for (int i = 0; i <= 20; ++i) EXPECT_FALSE(root_.exists("/tmp/anywhere_cmd" + std::to_string(i)));
}

TEST_F(AnywhereModelTest, RequestFilesAreHeldWhileOutAndMadeAnewWithoutFollowingLinks) {
    // A link left at a request file's name is removed, not followed.
    root_.write("/config/victim", "keep");
    for (int i = 0; i <= 20; ++i)
        std::filesystem::create_symlink(root_.path("/config/victim"), root_.path("/tmp/anywhere_cmd" + std::to_string(i)));
    // The jobs come back to the main thread only once it is free: all 21 names are held together.
    on_main([] {
        for (int i = 0; i < 21; ++i) EXPECT_TRUE(AnyWhere_RequestAllLocationList()) << i;
        std::vector<std::string> files = AnywhereHelperProbe::files();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(std::unique(files.begin(), files.end()), files.end());
        EXPECT_EQ(files.size(), 21u);
        EXPECT_FALSE(AnyWhere_RequestAllLocationList());  // none free: 80 before the network
        AnyWhere_RequestDeleteLocation("5551001");       // a DELETE needs none
        EXPECT_EQ(AnywhereHelperProbe::pending(), 22u);
        AnyWhere_CancelAllRequest();
    });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 1, 80}}));
    EXPECT_TRUE(logged("CAnywhereHttpActionHelper: no free request file in /tmp/\n"));
    EXPECT_EQ(root_.read("/config/victim"), "keep");
    // The cancelled requests' files went when their jobs came back.
    for (int i = 0; i <= 20; ++i) EXPECT_FALSE(root_.exists("/tmp/anywhere_cmd" + std::to_string(i))) << i;
}

TEST_F(AnywhereModelTest, AFileNamedNullIsNeverRemoved) {
    // A DELETE has no local file; its path "null" names a file of the working directory.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(root_.path("/data").c_str()), 0);
    root_.write("/data/null", "keep");
    set_network(false);
    on_main([] { AnyWhere_RequestDeleteLocation("5551001"); });  // fails at the network
    set_network(true);
    on_main([] {
        AnyWhere_RequestDeleteLocation("5551001");  // out, then lost
        CAnywhereModel::GetInstance()->OnNetworkException();
    });
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 3, 41}, {ANYWHERE_REQUEST_ERROR, 3, 41}}));
    EXPECT_EQ(root_.read("/data/null"), "keep");
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(AnywhereModelTest, BatchesPauseBetweenTheirRequestsAndCountWhatTheyStart) {
    set_network(false);
    std::vector<std::string> numbers{"5551001", "5551002", "5551003"};
    SAYWLocationArray two;
    two.m_locatArr = {location("5551001", "a"), location("5551002", "b")};
    // As many as both lists have.
    EXPECT_TRUE(on_main([&] { return AnyWhere_RequestModifyMutilLocations(numbers, two); }));
    EXPECT_EQ(batch_pauses(), (std::vector<int>{2}));
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 4, 41}, {ANYWHERE_REQUEST_ERROR, 4, 41}}));
    std::vector<std::string> none;
    EXPECT_FALSE(on_main([&] { return AnyWhere_RequestModifyMutilLocations(none, two); }));
    EXPECT_TRUE(logged("--(CAnywhereModel, RequestModifyMutilLocations, 225\n"));
    // Nothing cached: a delete of all sends nothing.
    on_main([] { AnyWhere_RequestDeleteAllLocation(); });
    EXPECT_TRUE(logged("CAnywhereModel::RequestDeleteAllLocation(0)\n"));
    EXPECT_EQ(batch_pauses(), (std::vector<int>{2}));
    EXPECT_TRUE(answered().empty());
}

TEST_F(AnywhereModelTest, TheLineIsCheckedAndTheEmptyModelReadsEmpty) {
    set_network(false);
    EXPECT_EQ(on_main([] { return AnyWhere_GetLineID(); }), 0);
    on_main([] {
        AnyWhere_SetLineID(-1);
        AnyWhere_RequestAddLocation(location("5551001", ""));
    });
    EXPECT_EQ(consistency_reports(), std::vector<std::string>{"m_nLineID > -1"});
    EXPECT_EQ(answered(), (std::vector<Notification>{{ANYWHERE_REQUEST_ERROR, 5, 41}}));
    on_main([] {
        EXPECT_EQ(AnyWhere_GetCachedLocationCount(), 0);
        SAYWLocation l = location("x", "y");
        EXPECT_FALSE(AnyWhere_GetCachedLocationInfoByNumber("x", l));
        EXPECT_FALSE(AnyWhere_GetLocationDetailQueryResult(l));
        EXPECT_TRUE(l.m_strPhoneNumber.empty());
        EXPECT_FALSE(AnyWhere_CheckNumberExit(nullptr));
        EXPECT_FALSE(AnyWhere_CheckNumberExit(""));
    });
}

}  // namespace
}  // namespace anywhere_test
