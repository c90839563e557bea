// The wallpaper list: the default first, the current-wallpaper check with 0x527, the area-86
// broadcast, and a missing list file.
#include "MediaFixture.h"
#include "knobstore.h"

namespace media_test {
namespace {

using NS_CU::CWallpaperManager;

// The picture that heads the list. It belongs to neither folder of TwoFolders() and is added by
// the manager itself.
const std::string kDefault = "/phone/resource/sys-res/image/Default.jpg";

class WallpapersTest : public MediaTest {
protected:
    // Both pictures exist in each test, also in the one without a list file, so an empty list
    // there is not due to empty folders.
    void SetUp() override {
        MediaTest::SetUp();
        Files({"/data/userdata/wallpaper/w1.jpg", "/phone/resource/sysdata/wallpaper/f.jpg"});
    }
    // Left to the tests to call, since one of them needs the list file to be absent.
    void TwoFolders() {
        List("wallpaper_file_list.xml",
             ListFile("RootWallpaper", ".jpg", {{"Resource:", 1, 0}, {"Config:", 1, 1}}));
    }
    static CWallpaperManager* Wallpapers() { return CWallpaperManager::GetInstance(); }
    // The stored choice is a folder word and a file name, such as "Config:w1.jpg", not a full
    // path.
    static std::string Current() { return configParser_GetConfigString("CurrentWallpaper"); }
    std::vector<std::string> Shown() {
        // The first use of the manager in a test also loads the list and checks the stored choice
        // against it, so calling this can change Current() and Notices().
        return host_->call([] {
            WallPaperListData list;
            EXPECT_TRUE(CommonUnits_GetWallpaperList(&list));
            return Paths(list.m_listPath);
        });
    }
};

TEST_F(WallpapersTest, TheListStartsWithTheDefaultAndKeepsAListedChoice) {
    TwoFolders();
    configParser_SetConfigString("CurrentWallpaper", "Config:w1.jpg");
    // The default comes first, then the folders in the order of the list file: three entries in
    // all.
    EXPECT_EQ(Shown(), (std::vector<std::string>{kDefault, "/phone/resource/sysdata/wallpaper/f.jpg",
                                                "/data/userdata/wallpaper/w1.jpg"}));
    EXPECT_EQ(Logged("CWallpaperManager::MyLoadWallpaperList size = 3\n"), 1);
    EXPECT_EQ(Logged("CWallpaperManager::GetWallpaperList: size = 3\n"), 1);
    // "Config:w1.jpg" resolves to a listed path, so the check neither rewrites the setting nor
    // sends a notice.
    EXPECT_EQ(Current(), "Config:w1.jpg");
    EXPECT_TRUE(Notices().empty());
    EXPECT_FALSE(CommonUnits_IsWallpaperCanRemove("/phone/resource/sysdata/wallpaper/f.jpg"));
    EXPECT_TRUE(CommonUnits_IsWallpaperCanRemove("/data/userdata/wallpaper/w1.jpg"));
    // An empty path has its own result, 3; a picture in a folder that is not writable gives 1.
    EXPECT_EQ(CommonUnits_RemoveWallpaper(""), 3);
    EXPECT_EQ(CommonUnits_RemoveWallpaper("/phone/resource/sysdata/wallpaper/f.jpg"), 1);
    EXPECT_EQ(CommonUnits_GetWallpaperByIndex(0), kDefault);
}

TEST_F(WallpapersTest, AChoiceNoLongerListedFallsBackToTheDefault) {
    TwoFolders();
    configParser_SetConfigString("CurrentWallpaper", "Config:w1.jpg");
    // This removes the current wallpaper itself, which leaves the setting naming a deleted file
    // until something runs the check.
    host_->call([] { return Wallpapers()->RemoveWallpaper("/data/userdata/wallpaper/w1.jpg"); });
    EXPECT_FALSE(root_.exists("/data/userdata/wallpaper/w1.jpg"));
    EXPECT_TRUE(Notices().empty()) << "a removal does not run the check";
    EXPECT_EQ(Current(), "Config:w1.jpg");
    // Removing an unlisted wallpaper does.
    EXPECT_EQ(host_->call([] { return Wallpapers()->RemoveWallpaper("/data/userdata/wallpaper/none.jpg"); }), 1);
    EXPECT_EQ(Current(), "Default:Default.jpg");
    const std::vector<WallpaperNotice> sent = Notices();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wParam, 0);
    EXPECT_EQ(sent[0].lParam, 0);
    // The notice carries the path with its terminating zero, so the expected text is one character
    // longer than the path.
    EXPECT_EQ(sent[0].extra, kDefault + std::string(1, '\0'));
    // The stored default is listed now: nothing more is sent.
    host_->call([] { Wallpapers()->SynDefaultWallpaper(); });
    // Notices() still holds the earlier notice, so an unchanged count of 1 means that no second
    // one was sent.
    EXPECT_EQ(Notices().size(), 1u);
}

TEST_F(WallpapersTest, AreaEightySixAnnouncesTheChoiceOrRebuilds) {
    TwoFolders();
    configParser_SetConfigString("CurrentWallpaper", "Config:w1.jpg");
    EXPECT_EQ(Shown().size(), 3u);
    // Written after the list was loaded, so w2.jpg can only appear through a rebuild.
    Files({"/data/userdata/wallpaper/w2.jpg"});
    // Drops the log lines of the first load; the counts below start from here.
    clear();
    host_->call([] {
        ORV_MsgQueueHelper::msgObject msg(NS_CU::COMMONUNITS_CONFIG_CHANGE, NS_CU::ST_WALLPAPER, 0, nullptr, 0, nullptr);
        EXPECT_EQ(Wallpapers()->OnConfigChange(msg), 0);
    });
    std::vector<WallpaperNotice> sent = Notices();
    ASSERT_EQ(sent.size(), 1u);
    // The notice holds the full path resolved from "Config:w1.jpg", not the stored form.
    EXPECT_EQ(sent[0].extra, std::string("/data/userdata/wallpaper/w1.jpg") + '\0');
    EXPECT_EQ(Logged("CWallpaperManager::MyHandleConfigureMessage: MSG[65543] wParam[86] lParam[0]\n"), 1);
    EXPECT_EQ(Shown().size(), 3u) << "the list is left alone";

    // With lParam 1 the same area rebuilds the list and answers 1. The ring area is ignored
    // whatever its lParam.
    host_->call([] {
        ORV_MsgQueueHelper::msgObject msg(NS_CU::COMMONUNITS_CONFIG_CHANGE, NS_CU::ST_WALLPAPER, 1, nullptr, 0, nullptr);
        EXPECT_EQ(Wallpapers()->OnConfigChange(msg), 1);
        ORV_MsgQueueHelper::msgObject rings(NS_CU::COMMONUNITS_CONFIG_CHANGE, NS_CU::ST_RINGFILE, 1, nullptr, 0, nullptr);
        EXPECT_EQ(Wallpapers()->OnConfigChange(rings), 0);
    });
    // The default, f.jpg, w1.jpg and now w2.jpg.
    EXPECT_EQ(Shown().size(), 4u);
    EXPECT_EQ(Logged("CWallpaperManager::MyLoadWallpaperList size = 4\n"), 1);
    // The one notice is that of the first message; the rebuild ran the check, found w1.jpg and
    // stayed silent.
    EXPECT_EQ(Notices().size(), 1u) << "the choice is still listed";
}

TEST_F(WallpapersTest, AMissingListFileLeavesTheListEmptyUntilARebuild) {
    configParser_SetConfigString("CurrentWallpaper", "Config:gone.jpg");
    // Without a list file even the default is left out.
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Logged("CWallpaperManager::MyLoadWallpaperList size = 0\n"), 0);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(Current(), "Config:gone.jpg") << "no check without a list file";
    // Adding still works on the empty list and gives position 0.
    EXPECT_EQ(CommonUnits_AddWallpaper("/data/userdata/wallpaper/w1.jpg"), 0) << "every path is \"Z_\"";
    host_->call([] {
        ORV_MsgQueueHelper::msgObject msg(NS_CU::COMMONUNITS_CONFIG_CHANGE, NS_CU::ST_WALLPAPER, 1, nullptr, 0, nullptr);
        Wallpapers()->OnConfigChange(msg);
    });
    // The rebuild starts afresh: the path added by hand is gone and the default is put in,
    // although there is still no list file.
    EXPECT_EQ(Shown(), std::vector<std::string>{kDefault});
    EXPECT_EQ(Current(), "Default:Default.jpg");
    // Now that there is a list, the check runs, does not find gone.jpg, stores the default and
    // announces it once.
    EXPECT_EQ(Notices().size(), 1u);
}

}  // namespace
}  // namespace media_test
