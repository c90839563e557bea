// The programmable-key page in headless chromium: a key's type changed in the page brings the
// new type's columns through the "typeChanged" answer, a label holding quotes, a backslash and
// "</script>" arrives intact, and the page stores what the form then holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <pugixml.hpp>

#include "browser_fixture.h"
#include "dsskey_fixture.h"
#include "knobstore.h"

namespace servlettest {
namespace {

using DssKeyBrowserTest = BrowserTest;

// Edits a programmable key in a real browser and follows a difficult label from the XML file to
// the page and back into the file. The test puts the label into the key file, then runs a list of
// browser steps whose named results are read back from the output. The steps depend on their
// order: values are read before the type changes, after the new columns have arrived, and again
// after the form is submitted. At the end the file is read directly, apart from what the page
// shows.
constexpr const char* kLabel = "He said \"hi\" \\ </script><b>";

TEST_F(DssKeyBrowserTest, ChangingATypeShowsItsColumnsAndTheFormStoresThem) {
    WriteKeyFiles(root);
    // The same preparation as in the constructor of DssKeyModelFixture.
    configParser_SetConfigString("BSFTActive", "1");
    const std::string file = root.path("/config/data/programkey.xml");
    {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(file.c_str()));
        // pugixml escapes the label on saving, so the file stays valid XML despite the quotes and
        // angle brackets.
        doc.child("programkey").child("item").child("itemdata").attribute("label").set_value(kLabel);
        ASSERT_TRUE(doc.save_file(file.c_str(), "\t"));
    }
    // The await step must stand between choosing type 13 and the reads after it; without it they
    // could still see the columns of the old type.
    const std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=dsskey&model=2&q=load"}),
        step({"value", "label shown", "memLabel_1"}),
        step({"attribute", "value disabled before", "memValue_1", "disabled"}),
        step({"choose", "selType_1", "13"}),
        step({"await", "key_1", "data-dktype", "13"}),
        step({"value", "label", "memLabel_1"}),
        step({"attribute", "value disabled", "memValue_1", "disabled"}),
        step({"attribute", "extension disabled", "memExt_1", "disabled"}),
        step({"options", "lines", "selLine_1"}),
        step({"count", "scripts", "script"}),
        step({"fill", "memValue_1", "555"}),
        step({"choose", "selLine_1", "2"}),
        step({"submit", "dsskeyForm"}),
        step({"url", "after"}),
        step({"value", "stored value", "memValue_1"}),
        step({"value", "stored label", "memLabel_1"}),
    });
    EXPECT_EQ(shown(out, "label shown"), kLabel);
    EXPECT_EQ(shown(out, "value disabled before"), "true");  // a History key has no value
    EXPECT_EQ(shown(out, "label"), kLabel);
    // "None" means that the attribute is absent, so the value field can now be filled in.
    EXPECT_EQ(shown(out, "value disabled"), "None");
    EXPECT_EQ(shown(out, "extension disabled"), "true");
    EXPECT_EQ(shown(out, "lines"), "0,1,2,3,4,5");
    // Had the label's "</script><b>" been taken as markup, the script element could have ended
    // early.
    EXPECT_EQ(shown(out, "scripts"), "1");  // the page's own
    // Submitting leads back to the load page, so the two stored values below come from a newly
    // loaded page.
    EXPECT_EQ(shown(out, "after"), "/servlet?p=dsskey&model=2&q=load");
    EXPECT_EQ(shown(out, "stored value"), "555");
    EXPECT_EQ(shown(out, "stored label"), kLabel);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str()));
    // The first item of the file belongs to key 1, the one edited as memValue_1 and selLine_1.
    const pugi::xml_node item = doc.child("programkey").child("item");
    EXPECT_STREQ(item.attribute("type").value(), "13");
    EXPECT_STREQ(item.child("itemdata").attribute("value").value(), "555");
    EXPECT_STREQ(item.child("itemdata").attribute("line").value(), "2");
    EXPECT_STREQ(item.child("itemdata").attribute("label").value(), kLabel);
}

}  // namespace
}  // namespace servlettest
