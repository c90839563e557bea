// The image tables, as the registrars hand them over during the start-up.
#include "CommonUnitsInterface.h"
#include "DirectoryInterface.h"
#include "XmlBrowserInterface.h"
#include "guikernel_style.h"
#include "startup_fixture.h"

namespace guiapp_test {
namespace {

using Registered = std::vector<std::pair<long long, std::string>>;

// Ends in a slash because the expected paths are built by plain concatenation, with no separator
// added.
const std::string kTheme = "/phone/resource/theme/MerlinImage/common/";

// Turns the recorded calls of one registrar into index and path pairs, taking the index from the
// call's first argument and the path from its text. Order and repeats are kept, so comparing the
// result with a table checks the sequence and the number of registrations as well as the paths.
Registered registered(const std::string& name) {
    Registered pairs;
    for (const support::StubCall& call : support::LogicStubRecorder::calls(name))
        pairs.emplace_back(call.first, call.text);
    return pairs;
}

// The table's entries with the folder put before each file.
Registered under(const std::string& folder, const Registered& files) {
    Registered pairs;
    // The folder has to bring its own trailing slash. An empty file name yields the bare folder,
    // which the last menu entry relies on.
    for (const auto& [index, file] : files) pairs.emplace_back(index, folder + file);
    return pairs;
}

// Every test here starts after a complete start-up has run, so the bodies only inspect what it
// left behind: the recorder's journal and the icons the libraries now return.
class StartupImagesTest : public StartupTest {
protected:
    void SetUp() override {
        // The base fixture goes first: it writes the configuration and board state files and
        // installs the recorder that run_main's calls must land in.
        StartupTest::SetUp();
        // All runs share one process, so image paths registered by an earlier test's start-up
        // could otherwise satisfy the ImagePath checks. It has to happen before run_main, which
        // registers them anew.
        myPxCache::guikernelx_clear();
        // A fatal failure in SetUp keeps the test body from running, so no table is compared after
        // a failed start-up.
        ASSERT_EQ(run_main(), 0);
    }
};

// Looks at the style images from both sides: the calls as recorded, and the paths the cache
// returns afterwards.
TEST_F(StartupImagesTest, StyleImagesInTableOrderAndTheFreeIndexesStayEmpty) {
    // The order is the table's, not ascending: 15 and 16 follow 1, and 6 comes after 8. Sorting
    // this list would break the comparison.
    EXPECT_EQ(registered("myPxCache::RegisterImage"), under(kTheme, {{1, "arrows/combox_icon.png"},
                                                                     {15, "widget/option_background.png"},
                                                                     {16, "widget/option_selected.png"},
                                                                     {2, "widget/radio_on.png"},
                                                                     {3, "widget/radio_off.png"},
                                                                     {14, "menu/menu_cover.png"},
                                                                     {7, "arrows/scroll_up.png"},
                                                                     {8, "arrows/scroll_down.png"},
                                                                     {6, "scroll/scroll_bar.png"},
                                                                     {9, "scroll/scroll_block.png"}}));
    // These seven are what remains of 0 to 16 once the ten registered indexes are taken away. A
    // new style image using one of them must also be removed here.
    for (int index : {0, 4, 5, 10, 11, 12, 13}) EXPECT_TRUE(myPxCache::ImagePath(index).isEmpty()) << index;
    EXPECT_EQ(myPxCache::ImagePath(15).toStdString(), kTheme + "widget/option_background.png");
}

// Setting and call log icons are checked through their recorded calls, the directory's and common
// units' through the libraries' own getters.
TEST_F(StartupImagesTest, DefaultIconsOfEachLibraryInTableOrder) {
    EXPECT_EQ(registered("Setting_SetDefaultIcon"), under(kTheme + "general/", {{0, "message_in_unread.png"},
                                                                                {1, "message_in_read.png"},
                                                                                {2, "message_out_draft.png"},
                                                                                {3, "message_out_sending.png"},
                                                                                {4, "message_out_sent.png"}}));
    EXPECT_EQ(registered("CallLog_SetDefaultIcon"),
              under(kTheme + "icon/",
                    {{0, "call_out.png"}, {1, "missedcall_big.png"}, {2, "call_in.png"}, {3, "forward_big.png"}}));
    // Indexed directly by the enum value, so the names must stay in enum order, with
    // DIRECTORY_ICON_CONTACT at 0 and no more than three types up to DIRECTORY_ICON_DEFAULT_PHOTO.
    const char* const contacts[] = {"contact_icon.png", "contact_group.png", "default_photo.png"};
    for (int type = DIRECTORY_ICON_CONTACT; type <= DIRECTORY_ICON_DEFAULT_PHOTO; ++type)
        EXPECT_EQ(Directory_GetDefaultIcon(static_cast<EDirectoryDefaultIconType>(type)),
                  kTheme + "contacts/" + contacts[type])
            << type;
    EXPECT_EQ(CommonUnits_GetDefaultIcon(CU_ICON_CONTACT_IMAGE), kTheme + "contacts/default_contact_image.png");
    // The XML browser is handed its six and keeps none: status icons come from its own table.
    for (int type = XB_ICON_FORWARD; type <= XB_ICON_NONE; ++type)
        EXPECT_EQ(xmlbrowser_GetDefaultIcon(static_cast<EXMLBrowserDefaultIconType>(type)), "") << type;
}

// The index 7 is skipped, which leaves 18 entries for 0 to 18. Two files serve twice: 2 and 16
// share the directory icon, 6 and 17 the call log icon.
TEST_F(StartupImagesTest, MenuIconsLeaveSevenOutAndEndWithTheFolderItself) {
    EXPECT_EQ(registered("Menu_SetDefaultIcon"), under(kTheme + "menu/", {{0, "menu_local_directory.png"},
                                                                          {1, "menu_xmlphonebook.png"},
                                                                          {2, "menu_broadsoft_directory.png"},
                                                                          {3, "menu_ldap_phonebook.png"},
                                                                          {4, "menu_uc_contact.png"},
                                                                          {5, "menu_local_call_log.png"},
                                                                          {6, "menu_broadsoft_call_log.png"},
                                                                          {8, "menu_call_forward.png"},
                                                                          {9, "menu_call_waiting.png"},
                                                                          {10, "menu_aa.png"},
                                                                          {11, "menu_dss.png"},
                                                                          {12, "menu_dnd.png"},
                                                                          {13, "menu_intercom.png"},
                                                                          {14, "menu_anonymous.png"},
                                                                          {15, "menu_advanced.png"},
                                                                          {16, "menu_broadsoft_directory.png"},
                                                                          {17, "menu_broadsoft_call_log.png"},
                                                                          {18, ""}}));
    // Spells out the path of index 18 in full, so this check does not depend on how under() joins
    // a folder with an empty name.
    EXPECT_EQ(registered("Menu_SetDefaultIcon").back().second, "/phone/resource/theme/MerlinImage/common/menu/");
}

}  // namespace
}  // namespace guiapp_test
