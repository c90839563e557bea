// The translation between real media paths and their stored form, over file kinds and prefixes.
#include <gtest/gtest.h>

#include <string>

#include "CommonUnitsInterface.h"

namespace {

// Runs media paths through `CommonUnits_Real2Hide` and `CommonUnits_Hide2Real`, which return the
// translation and also write it into the string passed in. The kind selects the known folders,
// each standing for a prefix: kind 3 turns `/data/userdata/sound/a.wav` into `Config:a.wav`. The
// first test goes there and back, the second starts from stored forms. Text that fits no folder or
// prefix of its kind comes back unchanged, as does everything tried with kinds 0 and 5.
TEST(PathHiderTest, PathsTranslateByKindAndPrefixBothWays) {
    struct Case {
        int kind;
        const char* real;    // Real2Hide gives `hidden`,
        const char* hidden;  // and Hide2Real gives `real` back
    };
    const Case cases[] = {
        {3, "/data/userdata/sound/a.wav", "Config:a.wav"},
        {3, "/phone/resource/sysdata/sound/r.wav", "Resource:r.wav"},
        {3, "/phone/resource/vardata/sound/b.wav", "Booked:b.wav"},
        {3, "/phone/resource/sys-res/sound/Ring1.wav", "Default:Ring1.wav"},
        {4, "/phone/resource/sys-res/sound/Ring1.wav", "/phone/resource/sys-res/sound/Ring1.wav"},
        {4, "/phone/resource/sys-res/image/w.jpg", "Default:w.jpg"},
        {4, "/data/userdata/wallpaper/w.jpg", "Config:w.jpg"},
        {2, "/data/userdata/ePhoto/p.jpg", "Config:p.jpg"},
        {1, "/phone/resource/sysdata/contact-image/a.png", "Resource:a.png"},
        {1, "/phone/resource/default/c.png", "Default:c.png"},
        {1, "/data/userdata/contact-image/c.png", "Config:c.png"},
        {3, "/data/userdata/sound/x/a.wav", "/data/userdata/sound/x/a.wav"},  // a subfolder
        {3, "/data/userdata/sound/", "Config:"},
        {0, "/data/userdata/sound/a.wav", "/data/userdata/sound/a.wav"},
        {5, "/data/userdata/sound/a.wav", "/data/userdata/sound/a.wav"},
        {3, "a.wav", "a.wav"},  // no "/"
        {3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.real);
        // A modifiable copy is needed because both calls rewrite their argument.
        std::string path = c.real;
        EXPECT_EQ(CommonUnits_Real2Hide(path, static_cast<PHFileType>(c.kind)), c.hidden);
        EXPECT_EQ(path, c.hidden) << "translated in place";
        // Takes the hidden form that the first call left in `path`, so the two calls must stay in
        // this order.
        EXPECT_EQ(CommonUnits_Hide2Real(path, static_cast<PHFileType>(c.kind)), c.real);
        EXPECT_EQ(path, c.real);
    }
}

// A prefix resolves only at the very start, in its exact letter case, and if the kind has a folder
// for it; `config:` and `xConfig:` therefore stay as they are.
TEST(PathHiderTest, OnlyALeadingPrefixOfTheKindResolves) {
    struct Case {
        int kind;
        const char* text;
        const char* real;
    };
    const Case cases[] = {
        {2, "Default:p.jpg", "Default:p.jpg"},  // photos have no "Default:" folder
        {0, "Config:a.wav", "Config:a.wav"},
        {5, "Config:a.wav", "Config:a.wav"},
        {3, "/data/userdata/sound/a.wav", "/data/userdata/sound/a.wav"},  // a real path
        {3, "config:a.wav", "config:a.wav"},
        {3, "xConfig:a.wav", "xConfig:a.wav"},
        {1, "Booked:b.png", "/phone/resource/vardata/contact-image/b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.text);
        std::string path = c.text;
        EXPECT_EQ(CommonUnits_Hide2Real(path, static_cast<PHFileType>(c.kind)), c.real);
        EXPECT_EQ(path, c.real);
    }
}

}  // namespace
