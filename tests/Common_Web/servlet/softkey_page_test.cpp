// The soft-key layout page in the container's server: the call states of the layout files, the
// two lists of a state with the server-feature keys held back, writes, resets, the custom
// layout switch and identifiers that name no layout file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/wait.h"

namespace servlettest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using std::chrono::milliseconds;

// The wparam of the kConfigChange message sent when the custom layout switch changes.
constexpr WPARAM kSoftkeyArea = 36;

// Each top-level element is a call state. Park among the enabled keys and Retrieve among the
// disabled ones are the two held back while BSFTActive is "0". The element named Other checks that
// only Key elements are listed, and PreDialing has no Default section.
constexpr const char* kDialing =
    "<Dialing>\n"
    "\t<Default><Key Type=\"Send\"/><Key Type=\"IME\"/><Key Type=\"Delete\"/></Default>\n"
    "\t<Enable><Key Type=\"Send\"/><Key Type=\"Park\"/><Key Type=\"Line\"/><Key Type=\"IME\"/></Enable>\n"
    "\t<Disable><Key Type=\"Empty\"/><Key Type=\"Retrieve\"/><Key Type=\"Delete\"/><Other Type=\"x\"/></Disable>\n"
    "</Dialing>\n"
    "<PreDialing>\n"
    "\t<Enable><Key Type=\"History\"/></Enable>\n"
    "\t<Disable/>\n"
    "</PreDialing>\n";
// The Default here differs from both lists: q is in neither of them and r is not a default, so a
// reset has a key to add and one to move. Held has no Disable section, which leaves a key removed
// from Enable without a place.
constexpr const char* kTalking =
    "<Talking>\n"
    "\t<Default><Key Type=\"p\"/><Key Type=\"q\"/></Default>\n"
    "\t<Enable><Key Type=\"p\"/><Key Type=\"r\"/></Enable>\n"
    "\t<Disable><Key Type=\"s\"/><Key Type=\"Empty\"/></Disable>\n"
    "</Talking>\n"
    "<Held>\n"
    "\t<Enable><Key Type=\"Resume\"/><Key Type=\"Park\"/></Enable>\n"
    "</Held>\n";

class SoftkeyPageTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        root.write("/config/softkey/Dialing.xml", kDialing);
        root.write("/config/softkey/Talking.xml", kTalking);
        // With "1" no key is held back, so tests see the lists exactly as stored unless they
        // switch it to "0" themselves.
        configParser_SetConfigString("BSFTActive", "1");
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
    }

    // The state is put into the URL as it is, so callers escape it themselves, with %3A for the
    // colon. An empty state leaves the parameter out altogether instead of sending it empty.
    std::string load(const std::string& state) {
        return body_of(
            get("/servlet?p=settings-softkey&q=load" + (state.empty() ? "" : "&callStates=" + state), admin));
    }
    std::string write(const std::string& body) { return post("/servlet?p=settings-softkey&q=write", body, admin); }

    // The types of a section of a state as stored.
    std::vector<std::string> Stored(const char* file, const char* state, const char* section) const {
        // The file is parsed anew on each call, so the result is what the page saved. In pugixml a
        // missing state or section acts as an empty node, so an empty result does not tell an
        // empty section from an absent one.
        pugi::xml_document doc;
        doc.load_file(root.path(std::string("/config/softkey/") + file).c_str());
        std::vector<std::string> types;
        for (pugi::xml_node key : doc.child(state).child(section).children())
            types.push_back(key.attribute("Type").value());
        return types;
    }

    // The "key" values of a loop of the page.
    static std::vector<std::string> Listed(const std::string& page, const char* list) {
        // The search is confined to the options between the list's id and the next closing select
        // tag, so the lists of the page do not mix. If the id is absent, both positions are npos
        // and the result is empty.
        const std::size_t start = page.find(std::string("id=\"") + list + "\"");
        const std::size_t end = page.find("</select>", start);
        std::vector<std::string> keys;
        const std::string mark = "<option value=\"";
        for (std::size_t at = page.find(mark, start); at != std::string::npos && at < end;
             at = page.find(mark, at + 1)) {
            const std::size_t from = at + mark.size();
            keys.push_back(page.substr(from, page.find('"', from) - from));
        }
        return keys;
    }

    std::string admin;
};

TEST_F(SoftkeyPageTest, TheFirstStateOfDialingShowsWithEveryStateListed) {
    const std::string page = load("");
    EXPECT_THAT(Listed(page, "enabledList"), ElementsAre("Send", "Park", "Line", "IME"));
    EXPECT_THAT(page, HasSubstr("<option value=\"Line\">Line Selection</option>"));
    EXPECT_THAT(Listed(page, "disabledList"), ElementsAre("Empty", "Retrieve", "Delete"));
    // Files in the folder's order, the states of a file in its order.
    const std::vector<std::string> states = Listed(page, "callStates");
    // The order in which a folder yields its files is not fixed, so the full list is compared
    // without order. Only the two states of Dialing.xml are then checked for their order within
    // the file.
    EXPECT_THAT(states, UnorderedElementsAre("Dialing.xml:Dialing", "Dialing.xml:PreDialing", "Talking.xml:Talking",
                                             "Talking.xml:Held"));
    EXPECT_LT(std::find(states.begin(), states.end(), "Dialing.xml:Dialing") - states.begin(),
              std::find(states.begin(), states.end(), "Dialing.xml:PreDialing") - states.begin());
    EXPECT_THAT(page, HasSubstr("<option value=\"Dialing.xml:Dialing\" data-selected=\"1\">Dialing</option>"));
    EXPECT_THAT(page, HasSubstr("<option value=\"Talking.xml:Talking\" data-selected=\"0\">"));
    // A file name without a state selects the first state of that file, here Talking. A state the
    // file does not contain gives an empty list.
    EXPECT_THAT(Listed(load("Talking.xml"), "enabledList"), ElementsAre("p", "r"));
    EXPECT_THAT(Listed(load("Talking.xml%3AHeld"), "enabledList"), ElementsAre("Resume", "Park"));
    EXPECT_THAT(Listed(load("Talking.xml%3ANone"), "enabledList"), IsEmpty());
}

TEST_F(SoftkeyPageTest, HeldBackServerKeysStayInTheStateWrittenAfterThePostedOnes) {
    configParser_SetConfigString("BSFTActive", "0");
    const std::string page = load("Dialing.xml%3ADialing");
    // Park is missing from the enabled list and Retrieve from the disabled one, so the form posted
    // below cannot name them. The write has to add them back by itself.
    EXPECT_THAT(Listed(page, "enabledList"), ElementsAre("Send", "Line", "IME"));
    EXPECT_THAT(Listed(page, "disabledList"), ElementsAre("Empty", "Delete"));

    // Another state loaded in between holds back its own keys only.
    load("Talking.xml%3AHeld");
    const std::string answer = write("callStates=Dialing.xml%3ADialing&selectSoftKeys=IME,Send&"
                                     "unSelectSoftKeys=Line,Empty,Delete");
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=settings-softkey&q=load&callStates=Dialing.xml:Dialing");
    EXPECT_THAT(Stored("Dialing.xml", "Dialing", "Enable"), ElementsAre("IME", "Send"));
    // The three posted keys come first in their posted order. Retrieve, held back from Disable,
    // and Park, held back from Enable, follow; Park thus changes sections although the form never
    // mentioned it.
    EXPECT_THAT(Stored("Dialing.xml", "Dialing", "Disable"),
                ElementsAre("Line", "Empty", "Delete", "Retrieve", "Park"));
    EXPECT_THAT(Stored("Dialing.xml", "Dialing", "Default"), ElementsAre("Send", "IME", "Delete"));
    EXPECT_THAT(Stored("Dialing.xml", "PreDialing", "Enable"), ElementsAre("History"));

    load("Dialing.xml%3ADialing");
    write("callStates=Talking.xml%3AHeld&selectSoftKeys=Resume&unSelectSoftKeys=");
    EXPECT_THAT(Stored("Talking.xml", "Held", "Enable"), ElementsAre("Resume"));  // Park held back, nowhere to go
    EXPECT_THAT(Stored("Talking.xml", "Held", "Disable"), IsEmpty());
}

TEST_F(SoftkeyPageTest, WritesEmptyListsAndStatesWithoutSections) {
    // An empty value means no keys at all, not one key with an empty name. Inside a list it is
    // different: "Resume,,x" below stores an empty type between the two commas.
    write("callStates=Talking.xml%3ATalking&selectSoftKeys=&unSelectSoftKeys=p,r,s");
    EXPECT_THAT(Stored("Talking.xml", "Talking", "Enable"), IsEmpty());
    EXPECT_THAT(Stored("Talking.xml", "Talking", "Disable"), ElementsAre("p", "r", "s"));
    write("callStates=Talking.xml%3AHeld&selectSoftKeys=Resume,,x&unSelectSoftKeys=Park");
    EXPECT_THAT(Stored("Talking.xml", "Held", "Enable"), ElementsAre("Resume", "", "x"));
    pugi::xml_document doc;
    doc.load_file(root.path("/config/softkey/Talking.xml").c_str());
    // Checked on the document itself because Stored() would return an empty list either way. The
    // write does not create a missing section, so the posted Park is dropped.
    EXPECT_FALSE(doc.child("Held").child("Disable"));
    const std::string unchanged = root.read("/config/softkey/Talking.xml");
    write("callStates=Talking.xml%3ANone&selectSoftKeys=a");
    EXPECT_EQ(root.read("/config/softkey/Talking.xml"), unchanged);
}

TEST_F(SoftkeyPageTest, AResetPutsTheDefaultLayoutBack) {
    const std::string answer = post("/servlet?p=settings-softkey&q=reset", "callStates=Talking.xml%3ATalking", admin);
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=settings-softkey&q=load&callStates=Talking.xml:Talking");
    // Enable becomes a copy of Default. Of the earlier keys, r is not a default and moves to
    // Disable, s stays there, p is enabled once, and Empty is placed first.
    EXPECT_THAT(Stored("Talking.xml", "Talking", "Enable"), ElementsAre("p", "q"));
    EXPECT_THAT(Stored("Talking.xml", "Talking", "Disable"), ElementsAre("Empty", "r", "s"));
    post("/servlet?p=settings-softkey&q=reset", "callStates=Talking.xml%3ATalking", admin);
    // The second reset starts from the result of the first, so this shows that repeating it
    // changes nothing.
    EXPECT_THAT(Stored("Talking.xml", "Talking", "Disable"), ElementsAre("Empty", "r", "s"));  // no second Empty
    EXPECT_EQ(logCount("nodeEnable list is empty?(1)"), 2);
}

TEST_F(SoftkeyPageTest, OnlyTheCustomSwitchIsAnnounced) {
    // Without the switch in the form, the stored value is "0" afterwards.
    write("callStates=Talking.xml&selectSoftKeys=p&unSelectSoftKeys=q");
    EXPECT_EQ(configParser_GetConfigString("CustomSoftkeySwitch"), "0");
    write("callStates=Talking.xml&selectSoftKeys=p&unSelectSoftKeys=q&CustomSoftkeySwitch=1");
    EXPECT_EQ(configParser_GetConfigString("CustomSoftkeySwitch"), "1");
    ASSERT_TRUE(phone.wait_for(kConfigChange, support::with_params(kSoftkeyArea, 0), milliseconds(5000)).has_value());
    write("CustomSoftkeySwitch=1");  // unchanged
    write("CustomSoftkeySwitch=0");
    // Only the changes from 0 to 1 and from 1 to 0 should send a message. The wait ends at two,
    // and the counts below then show that both carry the soft-key area and that the repeated "1"
    // sent none.
    ASSERT_TRUE(support::wait_until(
        [&] {
            int areas = 0;
            for (const auto& message : phone.messages()) areas += message.id == kConfigChange;
            return areas >= 2;
        },
        milliseconds(5000)));
    int softkey = 0;
    for (const auto& message : phone.messages())
        softkey += message.id == kConfigChange && message.wparam == kSoftkeyArea;
    EXPECT_EQ(softkey, 2);
    EXPECT_EQ(phone.count(kConfigChange), 2);
    EXPECT_THAT(load("Talking.xml"), HasSubstr("data-value=\"0\""));

    phone.answer(kWorkStatus, 0);
    // With this work status the page answers with the waiting text and does not write: the form
    // would have emptied Enable, yet p is still stored.
    EXPECT_THAT(body_of(write("callStates=Talking.xml&selectSoftKeys=&CustomSoftkeySwitch=1")),
                HasSubstr("Talking, Please wait..."));
    EXPECT_THAT(Stored("Talking.xml", "Talking", "Enable"), ElementsAre("p"));
}

TEST_F(SoftkeyPageTest, AnIdentifierThatNamesNoLayoutFileShowsAndWritesNothing) {
    // This file exists and has a Dialing state, so its key would show up if the identifier, which
    // decodes to "../data/x.xml:Dialing", were followed out of the layout folder.
    root.write("/config/data/x.xml", "<Dialing><Enable><Key Type=\"Secret\"/></Enable></Dialing>");
    const std::string escape = "..%2Fdata%2Fx.xml%3ADialing";
    const std::string tooLong = std::string(60, 'a') + ".xml";  // 64 characters
    // The file is really there with valid content, so its name of 60 + 4 characters is the only
    // reason for it not to be shown or written.
    root.write("/config/softkey/" + tooLong, kTalking);
    for (const std::string& state : {escape, tooLong, std::string("Missing.xml"), std::string("%2E%2E")}) {
        SCOPED_TRACE(state);
        const std::string page = load(state);
        EXPECT_THAT(Listed(page, "enabledList"), IsEmpty());
        EXPECT_THAT(Listed(page, "callStates"), IsEmpty());
        const std::string answer = write("callStates=" + state + "&selectSoftKeys=a&unSelectSoftKeys=b");
        EXPECT_THAT(header_value(answer, "Location"), HasSubstr("/servlet?p=settings-softkey&q=load&callStates="));
        post("/servlet?p=settings-softkey&q=reset", "callStates=" + state, admin);
    }
    EXPECT_EQ(root.read("/config/data/x.xml"), "<Dialing><Enable><Key Type=\"Secret\"/></Enable></Dialing>");
    EXPECT_EQ(root.read("/config/softkey/" + tooLong), kTalking);
    EXPECT_FALSE(root.exists("/config/softkey/Missing.xml"));
    EXPECT_GE(logCount("statesLoop is NULL!!"), 4);
    // The load, the write and the reset in the loop each try to open the missing file once, which
    // makes three.
    EXPECT_EQ(logCount("load Missing.xml error!"), 3);

    const std::string answer = write("callStates=..%2Fdata%2Fx.xml%3AD%20a%26b");
    // The slash, the space and the ampersand are escaped again in the redirect while the colon
    // stays as it is. An unescaped ampersand would cut the state short and begin another
    // parameter.
    EXPECT_EQ(header_value(answer, "Location"),
              "/servlet?p=settings-softkey&q=load&callStates=..%2Fdata%2Fx.xml:D%20a%26b");
}

}  // namespace
}  // namespace servlettest
