// The ring list: folders of the list file in order, sorting, adding, removing, the default ring,
// the default and upload folders, and the area-53 rebuild.
#include "MediaFixture.h"

namespace media_test {
namespace {

using NS_CU::CRingFileManager;

// The answer for the default ring until one is chosen by position. It lies in neither folder of
// TwoFolders(), so it does not appear in Listed() even when the file exists.
const std::string kDefaultRing = "/phone/resource/sys-res/sound/default-ring.wav";

class RingFilesTest : public MediaTest {
protected:
    // "Resource:" readable, not writable; "Config:" readable and writable.
    void TwoFolders(const std::string& upload = "Config:") {
        // Each entry is a folder, its readable flag and its writable flag. The order of the
        // entries ranks the list: "Resource:" stands for /phone/resource/sysdata/sound/ and comes
        // before "Config:", which is /data/userdata/sound/, although "/data" sorts before
        // "/phone".
        List("ring_file_list.xml",
             ListFile("RootRing", ".wav", {{"Resource:", 1, 0}, {"Config:", 1, 1}}, upload));
    }
    static CRingFileManager* Rings() { return CRingFileManager::GetInstance(); }
    // A failed fetch is reported without stopping the test, so the caller then compares whatever
    // the list holds.
    static std::vector<std::string> Listed() {
        RingFileListData list;
        EXPECT_TRUE(Rings()->GetRingList(&list));
        return Paths(list.m_listPath);
    }
};

TEST_F(RingFilesTest, FactoryRingsComeFirstThenTheUsersEachSortedByPath) {
    TwoFolders();
    // Written before the first Rings() call of the test, because the folders are scanned when the
    // list is built and not at each query. skip.mp3 fails the ".wav" filter of the list file.
    Files({"/phone/resource/sysdata/sound/b.wav", "/phone/resource/sysdata/sound/a.wav",
           "/phone/resource/sysdata/sound/skip.mp3", "/data/userdata/sound/0.wav", "/data/userdata/sound/c.wav"});
    // The folder's rank is compared before the path: 0.wav stands third, behind b.wav of the
    // factory folder.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"/phone/resource/sysdata/sound/a.wav",
                                                  "/phone/resource/sysdata/sound/b.wav", "/data/userdata/sound/0.wav",
                                                  "/data/userdata/sound/c.wav"}));
    EXPECT_EQ(Rings()->GetDefaultRingFolder(), "/phone/resource/sysdata/sound/");
    EXPECT_EQ(Rings()->GetUserUploadRingFolder(), "/data/userdata/sound/");
    EXPECT_EQ(Rings()->GetRingByIndex(3), "/data/userdata/sound/c.wav");
    // Four rings have the indexes 0 to 3, so 4 is one past the end. Both it and a negative index
    // give an empty path and are not clamped to a neighbour.
    EXPECT_EQ(Rings()->GetRingByIndex(4), "");
    EXPECT_EQ(Rings()->GetRingByIndex(-1), "");
    EXPECT_TRUE(Rings()->IsRingExist("/data/userdata/sound/c.wav"));
    EXPECT_FALSE(Rings()->IsRingExist("/data/userdata/sound/missing.wav")) << "not listed";
    // A file uploaded without a broadcast is not seen; area 53 rescans, other areas do nothing.
    Files({"/data/userdata/sound/d.wav"});
    ORV_MsgQueueHelper::msgObject other(NS_CU::COMMONUNITS_CONFIG_CHANGE, NS_CU::ST_WALLPAPER, 0, nullptr, 0, nullptr);
    // The result tells whether the message was taken: 0 for the wallpaper area, 1 for the ring
    // area.
    EXPECT_EQ(Rings()->OnConfigChange(other), 0);
    EXPECT_EQ(Listed().size(), 4u);
    ORV_MsgQueueHelper::msgObject rings(NS_CU::COMMONUNITS_CONFIG_CHANGE, NS_CU::ST_RINGFILE, 0, nullptr, 0, nullptr);
    EXPECT_EQ(Rings()->OnConfigChange(rings), 1);
    EXPECT_EQ(Listed().back(), "/data/userdata/sound/d.wav");
    root_.write("/data/userdata/sound/gone.wav", "x");
    // The five rings now listed hold 0 to 4 and "gone.wav" sorts after "d.wav", so it gets
    // position 5.
    EXPECT_EQ(Rings()->AddRingFile("/data/userdata/sound/gone.wav"), 5);
    ::unlink(root_.path("/data/userdata/sound/gone.wav").c_str());
    EXPECT_FALSE(Rings()->IsRingExist("/data/userdata/sound/gone.wav")) << "listed, but its file is gone";
}

TEST_F(RingFilesTest, FoldersWithoutAnUploadOrAFactoryFolder) {
    // No upload folder is named, and neither entry has the readable but not writable form of
    // "Resource:" in TwoFolders(). The two getters answer this differently: "/" for the upload
    // folder, an empty text for the factory folder.
    List("ring_file_list.xml", ListFile("RootRing", "", {{"Config:", 1, 1}, {"opt/sounds/", 0, 1}}));
    EXPECT_EQ(Rings()->GetUserUploadRingFolder(), "/");
    EXPECT_EQ(Rings()->GetDefaultRingFolder(), "");
}

TEST_F(RingFilesTest, AddingSortsIntoPlaceAndRefusesRepeats) {
    TwoFolders();
    // AddRingFile answers the position at which the path was inserted. It does not ask for the
    // file to exist, as nothing is written here beforehand.
    EXPECT_EQ(Rings()->AddRingFile("/data/userdata/sound/m.wav"), 0) << "the first file of an empty list";
    EXPECT_EQ(Rings()->AddRingFile("/data/userdata/sound/z.wav"), 1) << "after every entry: the former count";
    EXPECT_EQ(Rings()->AddRingFile("/phone/resource/sysdata/sound/z.wav"), 0) << "the factory folder sorts first";
    // A repeat and an empty path give -1 and leave the list alone: the next addition still finds
    // three entries and gets 3.
    EXPECT_EQ(Rings()->AddRingFile("/data/userdata/sound/m.wav"), -1);
    EXPECT_EQ(Rings()->AddRingFile(""), -1);
    EXPECT_EQ(Rings()->AddRingFile("/tmp/elsewhere.wav"), 3) << "in no folder: \"Z_\", last";
    // Paths outside the folders share one rank and are sorted among themselves, so "/a/first.wav"
    // takes position 3 and pushes "/tmp/elsewhere.wav" to 4.
    EXPECT_EQ(Rings()->AddRingFile("/a/first.wav"), 3) << "still after every listed folder";
    EXPECT_EQ(Listed(), (std::vector<std::string>{"/phone/resource/sysdata/sound/z.wav", "/data/userdata/sound/m.wav",
                                                  "/data/userdata/sound/z.wav", "/a/first.wav", "/tmp/elsewhere.wav"}));
    EXPECT_TRUE(Rings()->IsCanRemove("/tmp/elsewhere.wav"));
    root_.write("/tmp/elsewhere.wav", "x");
    // A listed path in no known folder is refused with 3 although IsCanRemove just said yes. The
    // file is written first so that its survival proves something.
    EXPECT_EQ(Rings()->RemoveRingFile("/tmp/elsewhere.wav"), 3);
    EXPECT_TRUE(root_.exists("/tmp/elsewhere.wav"));
}

TEST_F(RingFilesTest, RemovingDeletesOnlyListedFilesOfWritableFolders) {
    TwoFolders();
    Files({"/phone/resource/sysdata/sound/f.wav", "/data/userdata/sound/u.wav", kDefaultRing.c_str()});
    // The list is f.wav, lost.wav, u.wav, hence position 1.
    EXPECT_EQ(Rings()->AddRingFile("/data/userdata/sound/lost.wav"), 1);  // listed, no file
    struct Case {
        const char* path;
        int result;
        bool canRemove;
        bool kept;  // the file is still there afterwards (where there is one)
    };
    // The rows share one list and run in order. IsCanRemove refuses only the default ring and the
    // folder that is not writable here; it answers true for an empty, an unlisted and a missing
    // file, so the result of RemoveRingFile is what counts.
    const Case cases[] = {
        {kDefaultRing.c_str(), 1, false, true},
        {"", 1, true, false},
        {"/phone/resource/sysdata/sound/f.wav", 1, false, true},  // not writable
        {"/data/userdata/sound/none.wav", 1, true, false},        // not listed
        {"/data/userdata/sound/lost.wav", 2, true, false},        // cannot be deleted: stays listed
        {"/data/userdata/sound/u.wav", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Rings()->IsCanRemove(c.path), c.canRemove);
        EXPECT_EQ(Rings()->RemoveRingFile(c.path), c.result);
        // An empty path names no file whose presence could be checked.
        if (*c.path != '\0') {
            EXPECT_EQ(root_.exists(c.path), c.kept);
        }
    }
    EXPECT_EQ(Listed(), (std::vector<std::string>{"/phone/resource/sysdata/sound/f.wav", "/data/userdata/sound/lost.wav"}));
}

TEST_F(RingFilesTest, TheDefaultRingIsChosenByPosition) {
    TwoFolders();
    Files({"/data/userdata/sound/a.wav", "/data/userdata/sound/b.wav", "/data/userdata/sound/c.wav"});
    EXPECT_EQ(CommonUnits_GetDefaultRingPath(), kDefaultRing);
    // Positions count from 0 over the sorted list, so 2 is c.wav.
    Rings()->SetDefaultRingFile(2);
    EXPECT_EQ(Rings()->GetDefaultRingFile(), "/data/userdata/sound/c.wav");
    Rings()->SetDefaultRingFile(3);
    EXPECT_EQ(Rings()->GetDefaultRingFile(), "/data/userdata/sound/c.wav") << "past the end: unchanged";
    // Being the default is enough to protect a file, even in the writable folder.
    EXPECT_FALSE(Rings()->IsCanRemove("/data/userdata/sound/c.wav"));
    EXPECT_EQ(Rings()->RemoveRingFile("/data/userdata/sound/c.wav"), 1);
    // A negative position picks the first ring, whereas one past the end changes nothing.
    CommonUnits_SetDefaultRingPath(-5);
    EXPECT_EQ(CommonUnits_GetDefaultRingPath(), "/data/userdata/sound/a.wav");
    // The next call builds a new manager, which starts again from the built-in default.
    CRingFileManager::ReleaseInstance();
    EXPECT_EQ(CommonUnits_GetDefaultRingPath(), kDefaultRing) << "not stored";
}

}  // namespace
}  // namespace media_test
