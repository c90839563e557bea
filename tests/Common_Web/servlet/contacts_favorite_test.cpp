// The favourites and search sources page in the container's server: the network sources kept
// aside while the network features are off, the ten shown sources, the order of the ones on,
// display names through a write, the broadcasts and unreadable files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "knobstore.h"
#include "servlet_fixture.h"

namespace servlettest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Drives the contacts-favorite page over HTTP and compares three things: the lists in the HTML,
// the two XML files on disk and the messages the phone received. A test puts its sources into the
// files, loads the page, posts a form as the admin session and then parses the files again. The
// files and the configuration are state shared by these steps, so a test that needs a known start
// writes both files again before it loads. A write replaces a list by what was posted, so the
// order of the form and what it leaves out matter.
constexpr const char* kFavorites = "/config/data/favorite_setting.xml";
constexpr const char* kSearch = "/config/data/super_search.xml";

// One source as four raw strings, so that an empty priority stays distinct from "0" and an enable
// of "1 " from "1".
struct Item {
    std::string id, name, priority, enable;
    bool operator==(const Item& other) const {
        return id == other.id && name == other.name && priority == other.priority && enable == other.enable;
    }
};
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << "{" << item.id << "," << item.name << "," << item.priority << "," << item.enable << "}";
}

// Values are pasted in without escaping, so a caller passes names already written as XML: &lt; in
// the argument is read back as <.
std::string file_of(const char* root, const std::vector<Item>& items) {
    std::string text = std::string("<?xml version=\"1.0\"?>\n<") + root + ">\n";
    for (const Item& item : items)
        text += "<item id_name=\"" + item.id + "\" display_name=\"" + item.name + "\" priority=\"" + item.priority +
                "\" enable=\"" + item.enable + "\"/>\n";
    return text + "</" + root + ">\n";
}

class ContactsFavoriteTest : public ServletServerTest {
protected:
    // The base set-up comes first, because the login needs its server. The network features start
    // switched off and both files start readable, so a test changes just the part it is about.
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
        configParser_SetConfigString("BSFTActive", "0");
        favorites({{"history", "", "", "0"}, {"localdirectory", "My book", "1", "1"}});
        searches({{"calllog_search", "", "1", "1"}});
    }

    void favorites(const std::vector<Item>& items) { root.write(kFavorites, file_of("root_favorite_set", items)); }
    void searches(const std::vector<Item>& items) { root.write(kSearch, file_of("root_super_search", items)); }

    // Reads a file back in document order, which the comparisons rely on. The element names and
    // the exact order of the four attributes are checked too, so an added, lost or moved attribute
    // fails here even when the values agree.
    std::vector<Item> items_of(const char* file, const char* rootName) {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_file(root.path(file).c_str()));
        EXPECT_STREQ(document.document_element().name(), rootName);
        std::vector<Item> items;
        for (pugi::xml_node item : document.document_element().children("item")) {
            std::vector<std::string> names;
            for (pugi::xml_attribute attribute : item.attributes()) names.push_back(attribute.name());
            EXPECT_THAT(names, ElementsAre("id_name", "display_name", "priority", "enable"));
            items.push_back({item.attribute("id_name").value(), item.attribute("display_name").value(),
                             item.attribute("priority").value(), item.attribute("enable").value()});
        }
        return items;
    }

    std::string load() { return body_of(get("/servlet?p=contacts-favorite&q=load", admin)); }
    std::string write(const std::string& form) {
        return post("/servlet?p=contacts-favorite&q=write", form, admin);
    }

    // The values and texts of a select's options in the page, "value=text" each.
    static std::vector<std::string> options(const std::string& page, const std::string& id) {
        std::vector<std::string> found;
        const std::size_t start = page.find("<select id=\"" + id + "\"");
        // A marker instead of an empty vector, so a page without the list cannot pass for one
        // whose list is empty.
        if (start == std::string::npos) return {"(no list)"};
        const std::size_t end = page.find("</select>", start);
        // The bound keeps the options of the next select out. When no option is left, find gives
        // npos, which is not below end, so the loop also stops if the closing tag is absent.
        for (std::size_t at = page.find("<option value=\"", start); at < end; at = page.find("<option value=\"", at)) {
            // Steps over <option value=" which is 15 characters long. The texts found after it
            // stay HTML-escaped, as the page sent them.
            at += 15;
            const std::size_t quote = page.find('"', at);
            const std::size_t text = page.find('>', quote) + 1;
            found.push_back(page.substr(at, quote - at) + "=" + page.substr(text, page.find('<', text) - text));
        }
        return found;
    }

    std::string admin;
};

// The same files and the same form are run with the features off and on. Off, a network source is
// hidden, and the write puts it back after the posted ones; on, it was shown, so leaving it out of
// the form removes it.
TEST_F(ContactsFavoriteTest, TheNetworkSourcesAreKeptAsideWhileTheNetworkFeaturesAreOff) {
    const std::vector<Item> file = {{"history", "", "", "0"},
                                    {"networkcalllog", "Server log", "2", "1"},
                                    {"localdirectory", "", "1", "1"}};
    for (const char* active : {"0", "1"}) {
        SCOPED_TRACE(active);
        configParser_SetConfigString("BSFTActive", active);
        // Written again on each pass, since the write at the end of the previous one has changed
        // both files.
        favorites(file);
        searches({{"BroadSoft_directory_search", "", "1", "1"}, {"ldap_search", "", "", "0"}});
        const std::string page = load();
        const bool shown = std::string(active) == "1";
        // The file lists networkcalllog first, but its priority 2 puts it after localdirectory
        // with 1. The empty stored name is shown as Local Contacts, while Server log is kept.
        EXPECT_EQ(options(page, "enabled"),
                  shown ? std::vector<std::string>({"localdirectory=Local Contacts", "networkcalllog=Server log"})
                        : std::vector<std::string>({"localdirectory=Local Contacts"}));
        EXPECT_EQ(options(page, "disabled"), std::vector<std::string>({"history=History"}));
        EXPECT_EQ(options(page, "searchenabled").size(), shown ? 1u : 0u);
        EXPECT_EQ(options(page, "searchdisabled"), std::vector<std::string>({"ldap_search=LDAP"}));

        // The form posts what the page showed, without the network sources.
        write("disabled=history&enabled=localdirectory&searchdisabled=ldap_search");
        if (shown) {
            EXPECT_EQ(items_of(kFavorites, "root_favorite_set"),
                      std::vector<Item>({{"history", "History", "", "0"}, {"localdirectory", "Local Contacts", "1", "1"}}));
            EXPECT_EQ(items_of(kSearch, "root_super_search"), std::vector<Item>({{"ldap_search", "LDAP", "", "0"}}));
        } else {
            // The hidden source returns with its own name, priority and enable untouched. The
            // shown ones gain the names the page displayed, and history, being off, has an empty
            // priority.
            EXPECT_EQ(items_of(kFavorites, "root_favorite_set"),
                      std::vector<Item>({{"history", "History", "", "0"},
                                         {"localdirectory", "Local Contacts", "1", "1"},
                                         {"networkcalllog", "Server log", "2", "1"}}));
            // The stored name of the hidden search source was empty and stays so, unlike that of
            // ldap_search, which was shown and becomes LDAP.
            EXPECT_EQ(items_of(kSearch, "root_super_search"),
                      std::vector<Item>({{"ldap_search", "LDAP", "", "0"},
                                         {"BroadSoft_directory_search", "", "1", "1"}}));
        }
    }
}

// Eleven sources against a page that shows ten: the eleventh is neither shown nor, as it is no
// network source, kept by the write.
TEST_F(ContactsFavoriteTest, TenSourcesAreShownAndTheOnesOnKeepThePostedOrder) {
    std::vector<Item> eleven;
    for (char id = 'A'; id <= 'K'; ++id) eleven.push_back({std::string(1, id), std::string("Name ") + id, "", "0"});
    favorites(eleven);
    std::string page = load();
    EXPECT_EQ(options(page, "disabled").size(), 10u);
    EXPECT_THAT(page, Not(HasSubstr("Name K")));

    // All ten on, posted in the order A to J: priorities 1 to 10 (10 sorts after 9 as a number).
    std::string form;
    for (char id = 'A'; id <= 'J'; ++id) form += std::string(form.empty() ? "" : "&") + "enabled=" + id;
    write(form);
    const std::vector<Item> written = items_of(kFavorites, "root_favorite_set");
    // An assertion that ends the test, because the loop below indexes ten elements.
    ASSERT_EQ(written.size(), 10u);  // K is gone
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(written[i].id, std::string(1, static_cast<char>('A' + i)));
        EXPECT_EQ(written[i].priority, std::to_string(i + 1));
        EXPECT_EQ(written[i].enable, "1");
        EXPECT_EQ(written[i].name, std::string("Name ") + static_cast<char>('A' + i));  // the file's names stay
    }
    // Loading again proves the numeric sort: compared as text, "10" would come before "2" and the
    // list would read A, J, B.
    page = load();
    std::vector<std::string> order;
    for (char id = 'A'; id <= 'J'; ++id) order.push_back(std::string(1, id) + "=Name " + id);
    EXPECT_EQ(options(page, "enabled"), order);
}

// Follows names through both escapings. The stored &amp;amp; parses to &amp; and is escaped once
// more for the page, so the HTML shows the same text as the file. "yes" and "1 " both count as
// off.
TEST_F(ContactsFavoriteTest, NamesEnableTextsAndEscaping) {
    favorites({{"history", "", "", "yes"},
               {"ldap", "Corp &lt;LDAP&gt; &amp;amp; co", "", "1 "},
               {"remotedirectory", "", "3", "1"},
               {"localdirectory", "", "", "1"}});
    const std::string page = load();
    // Only "1" is on; an empty priority sorts as 0, before 3.
    EXPECT_EQ(options(page, "disabled"),
              std::vector<std::string>({"history=History", "ldap=Corp &lt;LDAP&gt; &amp;amp; co"}));
    EXPECT_EQ(options(page, "enabled"),
              std::vector<std::string>({"localdirectory=Local Contacts", "remotedirectory=Remote Phone Book"}));

    write("disabled=ldap&disabled=made_up&enabled=remotedirectory&FeaturesRecentCallEnable=1");
    // The posted lists decide the result: history and localdirectory were left out and are gone,
    // made_up is accepted with an empty name, and remotedirectory moves from priority 3 to 1, its
    // place among the posted ones.
    EXPECT_EQ(items_of(kFavorites, "root_favorite_set"),
              std::vector<Item>({{"ldap", "Corp <LDAP> &amp; co", "", "0"},
                                 {"made_up", "", "", "0"},
                                 {"remotedirectory", "Remote Phone Book", "1", "1"}}));
    // The recent call switch travels in the same form but ends in the configuration, not in the
    // XML.
    EXPECT_EQ(configParser_GetConfigString("FeaturesRecentCallEnable"), "1");
}

// Posts a search source only. The favourites file must stay the same byte for byte, yet the
// changes for both areas are still broadcast.
TEST_F(ContactsFavoriteTest, AWriteBroadcastsBothAreasAndEmptyListsLeaveTheFiles) {
    const std::string before = root.read(kFavorites);
    const std::string answer = write("searchenabled=calllog_search");
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=contacts-favorite&q=load");
    EXPECT_EQ(root.read(kFavorites), before);  // nothing posted for it
    EXPECT_EQ(items_of(kSearch, "root_super_search"), std::vector<Item>({{"calllog_search", "History", "1", "1"}}));
    settle({&phone});
    std::vector<std::pair<WPARAM, LPARAM>> changes;
    for (const support::QueueMessage& message : phone.messages())
        if (message.id == kConfigChange) changes.emplace_back(message.wparam, message.lparam);
    // The order is checked as well, 56 before 52, and a further configuration message would fail
    // the match.
    EXPECT_THAT(changes, ElementsAre(std::make_pair(WPARAM{56}, LPARAM{0}), std::make_pair(WPARAM{52}, LPARAM{0})));
}

TEST_F(ContactsFavoriteTest, UnreadableFilesAndCalls) {
    // The favourites file is still good here, so one unreadable file of the two is enough to
    // withhold the lists.
    root.write(kSearch, "<root_super_search><item");
    EXPECT_THAT(load(), Not(HasSubstr("<select")));  // no page
    root.write(kSearch, "");
    EXPECT_THAT(load(), Not(HasSubstr("<select")));

    // A write still goes on: the posted sources without stored names.
    root.write(kFavorites, "not xml <");
    write("enabled=localdirectory&enabled=unknown");
    // With no readable file, localdirectory gets an empty name, not the Local Contacts it gets
    // when its entry could be read.
    EXPECT_EQ(items_of(kFavorites, "root_favorite_set"),
              std::vector<Item>({{"localdirectory", "", "1", "1"}, {"unknown", "", "2", "1"}}));

    // From here on the phone's work status answer makes the page refuse the write, so the file has
    // to keep what the write above left.
    phone.answer(kWorkStatus, 0);
    const std::string written = root.read(kFavorites);
    EXPECT_THAT(body_of(write("enabled=history")), HasSubstr("Talking, Please wait..."));
    EXPECT_EQ(root.read(kFavorites), written);
    settle({&phone});
    EXPECT_EQ(phone.count(kConfigChange), 2);  // those of the first write only
}

}  // namespace
}  // namespace servlettest
