// The preference and Alert-Info pages in headless chromium: a ring tone and a wallpaper
// uploaded through the forms appear in the lists of the next load, and the uploaded tone chosen
// as the phone's ring is shown chosen again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "browser_fixture.h"
#include "knobstore.h"

namespace servlettest {
namespace {

using ::testing::HasSubstr;
using SettingsBrowserTest = BrowserTest;

// Runs one browser session as the administrator and then checks what it printed, the files on disk
// and the stored setting. The steps depend on their order: the ring list is read once before the
// uploads and again after them, and the uploaded tone can only be chosen once the page has been
// loaded again. Labels given to the steps, such as "rings before", are the keys by which `shown`
// finds their output.
TEST_F(SettingsBrowserTest, UploadedRingAndWallpaperAreOfferedOnTheNextLoad) {
    // The first two files supply the "Resource:" entries. The .keep files only bring the user
    // folders into being, and the lists expected below do not offer them.
    root.write("/phone/resource/sysdata/sound/Ring1.wav", "RIFF");
    root.write("/phone/resource/sysdata/wallpaper/pictures (01).png", "png");
    root.write("/data/userdata/sound/.keep", "");
    root.write("/data/userdata/wallpaper/.keep", "");
    root.write("/tmp/upload/bell tone.wav", std::string(2000, 'r'));
    root.write("/tmp/upload/sky.png", std::string(3000, 'p'));

    const std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=settings-preference&q=load"}),
        step({"options", "rings before", "Ringtype"}),
        step({"attach", "nameUploadRing", root.path("/tmp/upload/bell tone.wav")}),
        step({"submit", "ringUploadForm"}),
        step({"url", "after ring"}),
        step({"attach", "nameUploadWallpaper", root.path("/tmp/upload/sky.png")}),
        step({"submit", "wallpaperUploadForm"}),
        step({"url", "after wallpaper"}),
        step({"options", "rings", "Ringtype"}),
        step({"options", "wallpapers", "CurrentWallpaper"}),
        step({"choose", "Ringtype", "Config:bell tone.wav"}),
        step({"submit", "preferenceForm"}),
        step({"value", "ring chosen", "Ringtype"}),
        step({"open", "/servlet?p=settings-ring&q=load"}),
        step({"options", "alert rings", "Ringer_1"}),
    });
    // A prefix in an option's value names the source: "Resource:" for the phone's own folder,
    // "Config:" for the user's. The Alert-Info list further down offers the same tones as bare
    // names.
    EXPECT_EQ(shown(out, "rings before"), "Default:default-ring.wav,Resource:Ring1.wav");
    EXPECT_EQ(shown(out, "after ring"), "/servlet?p=settings-preference&q=load");
    EXPECT_EQ(shown(out, "after wallpaper"), "/servlet?p=settings-preference&q=load");
    EXPECT_EQ(shown(out, "rings"), "Default:default-ring.wav,Resource:Ring1.wav,Config:bell tone.wav");
    EXPECT_EQ(shown(out, "wallpapers"), "Default:Default.jpg,Resource:pictures (01).png,Config:sky.png");
    // Read after the form was submitted, so it shows the choice on the page that came back.
    EXPECT_EQ(shown(out, "ring chosen"), "Config:bell tone.wav");
    EXPECT_EQ(shown(out, "alert rings"), "default-ring.wav,Ring1.wav,bell tone.wav");
    EXPECT_EQ(root.read("/data/userdata/sound/bell tone.wav"), std::string(2000, 'r'));
    EXPECT_EQ(root.read("/data/userdata/wallpaper/sky.png"), std::string(3000, 'p'));
    EXPECT_EQ(std::string(configParser_GetConfigString("Ringtype")), "Config:bell tone.wav");
}

}  // namespace
}  // namespace servlettest
