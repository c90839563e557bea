// The image cache, the theme and language helpers, the style and the dialog base class.
#include <QImage>

#include "guikernel_dialog.h"
#include "guikernel_application.h"
#include "support/gui_application.h"
#include "guikernel_style.h"
#include "guikernel_theme.h"
#include "stubjournal.h"

namespace guikernel_test {
namespace {

// The tests call the library's helpers and check both their results and the journal entries they
// leave. Files are written under the phone root, while the helpers are given logical paths and
// have to find the files through that root. The application object is obtained first; the image
// cache and the journal are then cleared, so that the entry counts in each test cover only its own
// calls.
class ImagesTest : public testing::Test {
protected:
    void SetUp() override {
        support::gui_application();
        myPxCache::guikernelx_clear();
        stubjournal::clear();
    }

    // A 3x2 PNG at a logical path of the root.
    void write_png(const std::string& logical) {
        // QImage::save creates no folders, so the file is first written empty through the root and
        // then overwritten with the PNG data.
        support::gui_root().write(logical, "");
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QString::fromStdString(support::gui_root().path(logical)), "PNG"));
    }
};

TEST_F(ImagesTest, ImagesAreReadThroughTheRootUnderTheirLogicalPath) {
    write_png("/phone/resource/theme/MerlinImage/common/widget/radio_on.png");
    myPxCache::RegisterImage(2, "/phone/resource/theme/MerlinImage/common/widget/radio_on.png");
    myPxCache::RegisterImage(3, "/phone/resource/theme/MerlinImage/common/widget/missing.png");
    EXPECT_EQ(myPxCache::ImagePath(2), "/phone/resource/theme/MerlinImage/common/widget/radio_on.png");
    // The size 3x2 matches the generated picture, which proves the file was really read through
    // the root.
    EXPECT_EQ(myPxCache::Image(2).size(), QSize(3, 2));
    // Registering a missing file is allowed and gives a null image. Index 4 was never registered
    // and has no path either.
    EXPECT_TRUE(myPxCache::Image(3).isNull());
    EXPECT_TRUE(myPxCache::Image(4).isNull());
    EXPECT_TRUE(myPxCache::ImagePath(4).isEmpty());
}

TEST_F(ImagesTest, ALaterRegistrationReplacesAndIndexesOutsideTheCacheAreRefused) {
    myPxCache::RegisterImage(5, "/first.png");
    myPxCache::RegisterImage(5, "/second.png");
    myPxCache::RegisterImage(-1, "/negative.png");
    // The limit itself is the first index refused, 64 as the journal entry below shows; -1 is the
    // nearest one below the range.
    myPxCache::RegisterImage(myPxCache::kIndexLimit, "/beyond.png");
    EXPECT_EQ(myPxCache::ImagePath(5), "/second.png");
    EXPECT_TRUE(myPxCache::ImagePath(-1).isEmpty());
    EXPECT_TRUE(myPxCache::Image(myPxCache::kIndexLimit).isNull());
    // Every call is journaled, refused ones included.
    const auto entries = stubjournal::entries("guikernel");
    // Two accepted and two refused registrations make four entries, and the lookups above add
    // none.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].json(), "{\"call\":\"myPxCache::RegisterImage\",\"index\":64,\"path\":\"/beyond.png\"}");
}

TEST_F(ImagesTest, ThemeFolderIsLogicalAndMappedOnlyForQt) {
    support::gui_root().write("/phone/resource/theme/MerlinImage/common/menu/menu_aa.png", "x");
    EXPECT_TRUE(GetThemeManager()->LoadTheme("/phone/resource/theme/MerlinImage/"));
    EXPECT_EQ(GetThemeManager()->ThemeFolder(), "/phone/resource/theme/MerlinImage/");
    // The theme folder keeps its logical form, and only the path meant for Qt carries the location
    // of the root in front.
    EXPECT_EQ(GetThemeManager()->MappedPath("common/menu/menu_aa.png").toStdString(),
              support::gui_root().path("/phone/resource/theme/MerlinImage/common/menu/menu_aa.png"));
    // Nothing was written for this theme, so loading fails, yet the attempt is still journaled
    // with found set to 0.
    EXPECT_FALSE(GetThemeManager()->LoadTheme("/phone/resource/theme/Other/"));
    const auto entries = stubjournal::entries("guikernel");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].field("found"), "1");
    EXPECT_EQ(entries[1].field("found"), "0");
}

TEST_F(ImagesTest, LanguageHelperKeepsTheLanguageItWasGiven) {
    GetLanguageHelper()->InitializeLangHelper("Deutsch");
    EXPECT_EQ(GetLanguageHelper()->CurrentLanguage(), "Deutsch");
    // A null language replaces the earlier one with an empty text instead of leaving "Deutsch" in
    // place.
    GetLanguageHelper()->InitializeLangHelper(nullptr);
    EXPECT_EQ(GetLanguageHelper()->CurrentLanguage(), "");
}

TEST_F(ImagesTest, StyleDrawsWithABaseStyleAndDialogsRecordTheirPreparation) {
    qKestrelStyle style;
    EXPECT_NE(style.baseStyle(), nullptr);
    CBaseDialog dialog("CDlgIdleScreen", "");
    EXPECT_FALSE(dialog.IsPrepared());
    // The call itself marks the dialog as prepared, even when the data is null.
    dialog.SetData(nullptr);
    EXPECT_TRUE(dialog.IsPrepared());
    const auto entries = stubjournal::entries("guikernel");
    // One entry comes from the style and one from SetData; constructing the dialog adds none. The
    // null data appears as 0.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].call, "qKestrelStyle");
    EXPECT_EQ(entries[1].json(), "{\"call\":\"CBaseDialog::SetData\",\"class\":\"CDlgIdleScreen\",\"data\":0}");
}

}  // namespace
}  // namespace guikernel_test
