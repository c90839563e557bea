// The photo, contact-image and theme lists.
#include <algorithm>
#include <filesystem>

#include "MediaFixture.h"

namespace media_test {
namespace {

// The full path serves as the registered icon, as a file on disk and as part of the logged sort
// key, so all three have to stay the same text.
const std::string kDefaultImage = "/phone/resource/theme/MerlinImage/common/contacts/default_contact_image.png";

class MediaListsTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        // Set after the base SetUp has released the old lists and before a new one exists, because
        // a contact image list keeps the default icon it was created with.
        CommonUnits_SetDefaultIcon(CU_ICON_CONTACT_IMAGE, kDefaultImage);
    }
    // Has to run before the first look-up, which creates the list from these files. The resulting
    // order is the default image at 0, r1 at 1, r2 at 2 and u1 at 3.
    void ContactImages() {
        List("contact_image_file_list.xml",
             ListFile("RootContactImage", ".png", {{"Resource:", 1, 0}, {"Config:", 1, 1}}));
        Files({"/phone/resource/sysdata/contact-image/r1.png", "/phone/resource/sysdata/contact-image/r2.png",
               "/data/userdata/contact-image/u1.png", kDefaultImage.c_str()});
    }
};

TEST_F(MediaListsTest, EveryPhotoFolderItemIsAFolderInItsOrder) {
    // The folders in a fixed order that is not the order of their paths; one cannot be scanned.
    List("photo_file_list.xml", ListFile("RootPhoto", ".jpg,.png",
                                         {{"Config:", 1, 1}, {"opt/missing/", 1, 0}, {"Resource:", 1, 0},
                                          {"Booked:", 0, 0}, {"opt/extra/", 1, 0}}));
    // Two of these files are left out of the list: r.txt does not match the filter, and b.jpg lies
    // in "Booked:", whose can_read is 0.
    Files({"/data/userdata/ePhoto/u.jpg", "/phone/resource/sysdata/ePhoto/r.png", "/phone/resource/sysdata/ePhoto/r.txt",
           "/phone/resource/vardata/ePhoto/b.jpg", "/opt/extra/e.jpg"});
    PhotoListData list;
    ASSERT_TRUE(CommonUnits_GetPhotoList(&list));
    EXPECT_EQ(Paths(list.m_listPath), (std::vector<std::string>{"/data/userdata/ePhoto/u.jpg",
                                                                "/phone/resource/sysdata/ePhoto/r.png",
                                                                "/opt/extra/e.jpg"}));
    // "Z_" after the fifth folder "E_"; the first photo of a list goes to 0.
    EXPECT_EQ(CommonUnits_AddPhoto("/phone/resource/vardata/ePhoto/b.jpg"), 2) << "\"D_\", before \"E_\"";
    // Letters are given to every folder item, even the missing and the unreadable one: A Config, B
    // missing, C Resource, D Booked, E extra. With b.jpg sorted in under D the list is u, r, b, e,
    // so a path outside all folders, under Z, lands at 4. It need not exist on disk.
    EXPECT_EQ(CommonUnits_AddPhoto("/a.jpg"), 4);
    EXPECT_EQ(CommonUnits_AddPhoto("/a.jpg"), -1);
    EXPECT_EQ(CommonUnits_GetPhotoPathByIndex(4), "/a.jpg");
    EXPECT_EQ(CommonUnits_GetPhotoPathByIndex(-1), "");
    // Removal looks at no writable flag.
    EXPECT_EQ(CommonUnits_RemovePhoto(""), 3);
    // The answers differ by reason: 3 for an empty path, 1 for a path that is not listed, 0 for a
    // photo that was removed.
    EXPECT_EQ(CommonUnits_RemovePhoto("/data/userdata/ePhoto/none.jpg"), 1);
    // This folder has can_write 0, yet the photo leaves both the list and the disk.
    EXPECT_EQ(CommonUnits_RemovePhoto("/phone/resource/sysdata/ePhoto/r.png"), 0);
    EXPECT_FALSE(root_.exists("/phone/resource/sysdata/ePhoto/r.png"));

    // A list in memory would not notice the new list file, so it is released and the next call
    // builds it afresh. With u.jpg deleted too, that new list starts empty.
    NS_CU::CPhotoFileManager::ReleaseInstance();
    List("photo_file_list.xml", ListFile("RootPhoto", "", {{"Config:", 1, 1}}));
    ::unlink(root_.path("/data/userdata/ePhoto/u.jpg").c_str());
    EXPECT_EQ(CommonUnits_AddPhoto("/data/userdata/ePhoto/n.jpg"), 0) << "the first photo of an empty list";
}

TEST_F(MediaListsTest, ContactImagesStartWithTheDefaultAndGiveWindows) {
    ContactImages();
    NS_CU::CContactImageManager* images = NS_CU::CContactImageManager::GetInstance();
    EXPECT_EQ(images->GetDefaultImage(), kDefaultImage);
    ContactImageListData window;
    // The window starts at index 2 and takes two entries, so it returns indexes 2 and 3 of the
    // four images.
    window.m_nIndexFrom = 2;
    window.m_nCountToGet = 2;
    // The log is emptied here, so the key lines counted below come from the query that follows.
    // Each of the four entries is logged once, although the window returns just two.
    clear();
    ASSERT_TRUE(CommonUnits_GetContactImageList(&window));
    EXPECT_EQ(Paths(window.m_listPath), (std::vector<std::string>{"/phone/resource/sysdata/contact-image/r2.png",
                                                                  "/data/userdata/contact-image/u1.png"}));
    // The keys decide the order. The character @ comes directly before A in ASCII, which keeps the
    // default image ahead of the folders, lettered A and B as in the list file.
    for (const std::string& key : {"@_" + kDefaultImage, std::string("A_/phone/resource/sysdata/contact-image/r1.png"),
                                  std::string("A_/phone/resource/sysdata/contact-image/r2.png"),
                                  std::string("B_/data/userdata/contact-image/u1.png")})
        EXPECT_EQ(Logged("Contact image: path with mask is " + key + "\n"), 1) << key;
    ContactImageListData whole;
    whole.m_nCountToGet = 4;
    ASSERT_TRUE(CommonUnits_GetContactImageList(&whole));
    EXPECT_EQ(Paths(whole.m_listPath), (std::vector<std::string>{kDefaultImage,
                                                                 "/phone/resource/sysdata/contact-image/r1.png",
                                                                 "/phone/resource/sysdata/contact-image/r2.png",
                                                                 "/data/userdata/contact-image/u1.png"}));
    ContactImageListData beyond;
    // The four images have the indexes 0 to 3, so 4 is the first position past the end: the call
    // fails and the list stays empty.
    beyond.m_nIndexFrom = 4;
    beyond.m_nCountToGet = 1;
    EXPECT_FALSE(CommonUnits_GetContactImageList(&beyond));
    EXPECT_TRUE(beyond.m_listPath.empty());
    EXPECT_FALSE(CommonUnits_GetContactImageList(nullptr));

    // Adding a contact image twice answers 0, not its index 3, whereas the photo list answers -1
    // to a repeated path.
    EXPECT_EQ(CommonUnits_AddContactImage("/data/userdata/contact-image/u1.png"), 0) << "already listed";
    EXPECT_EQ(CommonUnits_GetImagePathByIndex(4), "");
    EXPECT_TRUE(CommonUnits_IsContactImageExist("/data/userdata/contact-image/u1.png"));
    EXPECT_FALSE(CommonUnits_IsContactImageCanRemove(kDefaultImage));
    // The default image is refused with 1, the same answer as for an unlisted path, and its file
    // stays on disk.
    EXPECT_EQ(CommonUnits_RemoveContactImage(kDefaultImage), 1);
    EXPECT_TRUE(root_.exists(kDefaultImage));
    EXPECT_EQ(CommonUnits_RemoveContactImage("/data/userdata/contact-image/none.png"), 1);
    EXPECT_EQ(CommonUnits_RemoveContactImage("/data/userdata/contact-image/u1.png"), 0) << "past the first entry";
    EXPECT_FALSE(CommonUnits_IsContactImageExist("/data/userdata/contact-image/u1.png"));
    // The removed image was the last one, at index 3, so three entries are left and this index is
    // now empty.
    EXPECT_EQ(CommonUnits_GetImagePathByIndex(3), "");
}

TEST_F(MediaListsTest, AreaEightyEightRebuildsTheContactImagesWhileTheyExist) {
    ContactImages();
    // The handler exists only as long as the list does, so this broadcast creates nothing. The
    // look-up below builds the list.
    Broadcast(NS_CU::ST_CONTACT_PHOTO, 0);  // no list yet: nothing hears it
    EXPECT_EQ(CommonUnits_GetImagePathByIndex(3), "/data/userdata/contact-image/u1.png");
    // The new file is on disk but not in the list until a broadcast for the right area rebuilds
    // it. It then follows u1 at index 4.
    Files({"/data/userdata/contact-image/u2.png"});
    Broadcast(NS_CU::ST_RINGFILE, 0);
    EXPECT_EQ(CommonUnits_GetImagePathByIndex(4), "") << "another area";
    Broadcast(NS_CU::ST_CONTACT_PHOTO, 0);
    EXPECT_EQ(CommonUnits_GetImagePathByIndex(4), "/data/userdata/contact-image/u2.png");
    // A new default icon reaches later look-ups, not the existing list.
    CommonUnits_SetDefaultIcon(CU_ICON_CONTACT_IMAGE, "/other.png");
    EXPECT_EQ(CommonUnits_GetDefaultIcon(CU_ICON_CONTACT_IMAGE), "/other.png");
    // The registered icon has changed, but the list goes on using the default it took when it was
    // created, both as its default image and as its entry 0.
    EXPECT_EQ(CommonUnits_GetDefaultContactImage(), kDefaultImage);
    EXPECT_EQ(CommonUnits_GetImagePathByIndex(0), kDefaultImage);
    // Released, the handler is gone.
    host_->call([] { NS_CU::CContactImageManager::ReleaseInstance(); });
    // Looks through the whole registry, since an entry left behind would still be called by later
    // broadcasts after the list is gone.
    for (const OrvxHandlerEntry& entry : orvx_msghandler_entries())
        EXPECT_NE(entry.handler, &NS_CU::CContactImageManager::OnMessage);
}

TEST_F(MediaListsTest, TheDefaultThemeComesFirst) {
    for (const char* theme : {"/phone/resource/theme/blue/t", "/phone/resource/theme/default/t",
                              "/phone/resource/theme/zeta/t"})
        root_.write(theme, "x");
    // A plain file directly in the theme folder is no theme, so the count below stays at the three
    // directories.
    root_.write("/phone/resource/theme/file", "x");
    ThemeListData list;
    ASSERT_TRUE(CommonUnits_GetThemeList(&list));
    ASSERT_EQ(list.m_listPath.size(), 3u);
    EXPECT_EQ(list.m_listPath.front(), "/phone/resource/theme/default");
    // Only the place of the default theme is fixed. The rest come in the order of the directory
    // scan, which is not defined, so they are sorted before comparing.
    std::vector<std::string> others(std::next(list.m_listPath.begin()), list.m_listPath.end());
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"/phone/resource/theme/blue", "/phone/resource/theme/zeta"}));
    EXPECT_EQ(CommonUnits_GetThemePathByIndex(0), "/phone/resource/theme/default");
    EXPECT_EQ(CommonUnits_GetThemePathByIndex(3), "");
    EXPECT_EQ(CommonUnits_GetThemePathByIndex(-1), "");
    EXPECT_FALSE(CommonUnits_GetThemeList(nullptr));

    NS_CU::CThemeManager::ReleaseInstance();
    std::filesystem::remove_all(root_.path("/phone/resource/theme/default"));
    // The default theme's path is returned even when its directory is gone, but the list does not
    // include it: blue and zeta take indexes 0 and 1, and index 2 is empty.
    EXPECT_EQ(CommonUnits_GetDefThemePath(), "/phone/resource/theme/default") << "without the directory too";
    EXPECT_EQ(CommonUnits_GetThemePathByIndex(2), "");
}

}  // namespace
}  // namespace media_test
