// The flat media functions: default icons, image types, which calls create a list, the media
// areas of the configuration dispatch, and paths that could leave the media folders.
#include <unistd.h>

#include "MediaFixture.h"

namespace media_test {
namespace {

// Before anything of this program registered an icon.
const std::string kIconAtLoad = CommonUnits_GetDefaultIcon(CU_ICON_CONTACT_IMAGE);

// One readable and writable folder with the filter .wav. For the ring list, "Config:" stands for
// /data/userdata/sound/, where the tests put a.wav.
const std::string kRingList = ListFile("RootRing", ".wav", {{"Config:", 1, 1}});

using MediaInterfaceTest = MediaTest;

TEST_F(MediaInterfaceTest, DefaultIconsAndImageTypes) {
    // The constant was filled during static initialisation, before any test ran, so it shows the
    // value without a registration even if another test has set an icon since.
    EXPECT_EQ(kIconAtLoad, "");
    CommonUnits_SetDefaultIcon(CU_ICON_CONTACT_IMAGE, "/a.png");
    CommonUnits_SetDefaultIcon(CU_ICON_CONTACT_IMAGE, "/b.png");
    EXPECT_EQ(CommonUnits_GetDefaultIcon(CU_ICON_CONTACT_IMAGE), "/b.png");
    struct Case {
        const char* path;
        int type;
    };
    // The type follows from the resolved folder: 1 for sysdata, 2 for vardata, 3 for userdata.
    // Everything else is 0, including sys-res and a path that still has its "Config:" prefix.
    const Case cases[] = {
        {"/phone/resource/sysdata/sound/x", 1},
        {"/phone/resource/vardata/sound/x", 2},
        {"/data/userdata/sound/x", 3},
        {"/phone/resource/sys-res/sound/default-ring.wav", 0},
        {"", 0},
        {"Config:x.wav", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CommonUnits_GetImageType(c.path), c.type) << c.path;
}

TEST_F(MediaInterfaceTest, OnlyQueriesThatNeedAListCreateIt) {
    // Each call runs before the list file exists; the list is then written, so a list created by
    // the call stays empty and one created later sees the file.
    struct Case {
        const char* what;
        void (*call)();
        // True when the call is expected to build the list at once, and so to fix it as empty.
        bool creates;
    };
    const Case cases[] = {
        {"GetRingFileByIndex(-1)", [] { EXPECT_EQ(CommonUnits_GetRingFileByIndex(-1), ""); }, true},
        {"GetRingFileList(nullptr)", [] { EXPECT_FALSE(CommonUnits_GetRingFileList(nullptr)); }, false},
        {"GetDefaultRingPath", [] { CommonUnits_GetDefaultRingPath(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh start: no list in memory, and no list file left over from the
        // round before.
        NS_CU::CRingFileManager::ReleaseInstance();
        ::unlink(root_.path(std::string(kMediaFolder) + "ring_file_list.xml").c_str());
        Files({"/data/userdata/sound/a.wav"});
        c.call();
        List("ring_file_list.xml", kRingList);
        // An existing list does not read its file again by itself. If the call created the list,
        // index 0 is empty; if it did not, this look-up creates it now and finds a.wav.
        EXPECT_EQ(CommonUnits_GetRingFileByIndex(0), c.creates ? "" : "/data/userdata/sound/a.wav");
    }
    NS_CU::CWallpaperManager::ReleaseInstance();
    // Unlike the ring list, the wallpaper list is not created by an index of -1. The list file
    // written next is therefore still read, and the default picture stands at index 0.
    EXPECT_EQ(CommonUnits_GetWallpaperByIndex(-1), "");
    List("wallpaper_file_list.xml", ListFile("RootWallpaper", "", {{"Config:", 1, 1}}));
    EXPECT_EQ(host_->call([] { return CommonUnits_GetWallpaperByIndex(0); }), "/phone/resource/sys-res/image/Default.jpg")
        << "created by the second call, with its list file";
}

TEST_F(MediaInterfaceTest, TheFirstMediaBroadcastCreatesItsList) {
    ASSERT_TRUE(OrvMsgHandler_RegisterMsgHandle(NS_CU::COMMONUNITS_CONFIG_CHANGE, NS_CU::COMMONUNITS_CONFIG_CHANGE,
                                                &ProcessConfigChangeMSG));
    List("ring_file_list.xml", kRingList);
    List("wallpaper_file_list.xml", ListFile("RootWallpaper", "", {{"Config:", 1, 1}}));
    Files({"/data/userdata/sound/a.wav", "/data/userdata/wallpaper/w.jpg"});
    Broadcast(NS_CU::ST_RINGFILE, 0);
    Broadcast(NS_CU::ST_WALLPAPER, 1);
    // The two wallpapers are the default picture and w.jpg. Creating the list loads it once, and
    // handling the same broadcast loads it again, which gives the line twice.
    EXPECT_EQ(Logged("CWallpaperManager::MyLoadWallpaperList size = 2\n"), 2) << "created, then rebuilt";
    // Without their list files now, lists created later would be empty.
    ::unlink(root_.path(std::string(kMediaFolder) + "ring_file_list.xml").c_str());
    ::unlink(root_.path(std::string(kMediaFolder) + "wallpaper_file_list.xml").c_str());
    // Both list files are gone, so these entries can only come from lists made during the
    // broadcasts. The wallpaper is asked for at index 1 because the default picture takes index 0.
    EXPECT_EQ(CommonUnits_GetRingFileByIndex(0), "/data/userdata/sound/a.wav");
    EXPECT_EQ(host_->call([] { return CommonUnits_GetWallpaperByIndex(1); }), "/data/userdata/wallpaper/w.jpg");
    Broadcast(NS_CU::ST_CONTACT_PHOTO, 1);  // not a media area of the dispatch: no list created
    EXPECT_EQ(NS_CU::CContactImageManager::Existing(), nullptr);
    // The handler registry is shared, so the entry is taken out again before the next test sends
    // its broadcasts.
    OrvMsgHandler_UnregisterMsgHandle(NS_CU::COMMONUNITS_CONFIG_CHANGE, NS_CU::COMMONUNITS_CONFIG_CHANGE,
                                      &ProcessConfigChangeMSG);
}

TEST_F(MediaInterfaceTest, PathsThatLeaveTheMediaFoldersAreNeverAddedOrDeleted) {
    // The file that the crafted paths point to. It has to exist, so that a wrong deletion would
    // show.
    root_.write("/config/system/system.ini", "[keep]\n");
    List("ring_file_list.xml", kRingList);
    List("wallpaper_file_list.xml", ListFile("RootWallpaper", "", {{"Config:", 1, 1}}));
    List("photo_file_list.xml", ListFile("RootPhoto", "", {{"Config:", 1, 1}}));
    List("contact_image_file_list.xml", ListFile("RootContactImage", "", {{"Config:", 1, 1}}));
    struct Manager {
        const char* name;
        int (*add)(const std::string&);
        int (*removes)(const std::string&);
        // Null for photos, which have no such query here; the loop tests for that before calling.
        bool (*canRemove)(const std::string&);
        const char* folder;
    };
    const Manager managers[] = {
        {"ring", CommonUnits_AddRing, CommonUnits_RemoveRing, CommonUnits_IsRingCanRemove, "/data/userdata/sound/"},
        {"wallpaper", CommonUnits_AddWallpaper, CommonUnits_RemoveWallpaper, CommonUnits_IsWallpaperCanRemove,
         "/data/userdata/wallpaper/"},
        {"photo", CommonUnits_AddPhoto, CommonUnits_RemovePhoto, nullptr, "/data/userdata/ePhoto/"},
        {"contact image", CommonUnits_AddContactImage, CommonUnits_RemoveContactImage,
         CommonUnits_IsContactImageCanRemove, "/data/userdata/contact-image/"},
    };
    for (const Manager& m : managers) {
        // Each tail climbs from a folder three levels deep to the root. For example,
        // /data/userdata/sound/ with ../../../ becomes /, and then /config/system/system.ini. The
        // others hide the climb behind "./", a doubled slash, or a folder x that the first step up
        // cancels.
        for (const char* tail : {"../../../config/system/system.ini", "./../../../config/system/system.ini",
                                       "/../../../config/system/system.ini", "x/../../../../config/system/system.ini"}) {
            const std::string path = std::string(m.folder) + tail;
            SCOPED_TRACE(std::string(m.name) + " " + path);
            EXPECT_EQ(host_->call([&] { return m.add(path); }), -1);
            // As the path was not added, removal answers 1, the same code the lists give for a
            // path they do not hold.
            EXPECT_EQ(host_->call([&] { return m.removes(path); }), 1);
            if (m.canRemove != nullptr) {
                EXPECT_FALSE(m.canRemove(path));
            }
        }
        // A path outside every folder may be listed, but is not deleted.
        SCOPED_TRACE(m.name);
        EXPECT_GE(host_->call([&] { return m.add("/config/system/system.ini"); }), 0);
        // The path is listed this time, so the answer is 3 instead of 1: the entry was found but
        // lies outside the media folders. The file has to remain for the next list's turn as well.
        EXPECT_EQ(host_->call([&] { return m.removes("/config/system/system.ini"); }), 3);
        EXPECT_TRUE(root_.exists("/config/system/system.ini"));
    }
}

}  // namespace
}  // namespace media_test
