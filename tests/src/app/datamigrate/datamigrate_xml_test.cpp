// The XML data conversions: contacts and groups, dial rules, memory keys, door phones and remote
// phone books; missing and unreadable sources; targets kept whole when they cannot be written.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datamigrate_fixture.h"
#include "support/env.h"

namespace datamigrate_test {
namespace {

using Names = std::vector<std::string>;

// The paths here name places in the device's tree; the tests reach them through root_, which turns
// them into real paths where a system call needs one.
constexpr char kContactFile[] = "/config/data/contact_list.xml";
constexpr char kGroupFile[] = "/config/data/contact_group_list.xml";
// The door phones are converted in place, so this one path is source and target alike. Tests
// therefore compare its content and cannot go by whether the file exists.
constexpr char kDoorPhoneFile[] = "/config/data/doorphonedata.xml";

// Holds copies of the attribute texts, so a group stays valid after the document it was read from
// is gone.
struct Group {
    std::string id;
    std::string name;
    std::string readOnly;
};

// Keeps document order, since the tests check positions as well as values. pugixml reads a missing
// attribute as "" and a missing root as a node without children, so a file of the wrong shape
// gives empty fields or an empty list and not a crash.
std::vector<Group> groups_of(const pugi::xml_document& document) {
    std::vector<Group> groups;
    for (pugi::xml_node group : document.child("root_group").children("group"))
        groups.push_back({group.attribute("id_name").value(), group.attribute("display_name").value(),
                          group.attribute("read_only").value()});
    return groups;
}

// Pins down the layout of both files: "All" with id 0 comes first, the named groups follow with
// ids from 2 upwards, and "Black List" closes the list although its id is 1. Contacts refer to
// groups by these ids, so the two files must agree.
TEST_F(DataMigrateTest, ContactsLandInTheirGroupsBetweenAllAndTheBlackList) {
    install("contactData.xml", "/config/data/contactData.xml");
    EXPECT_EQ(run({"dev"}).exitCode, 0);

    pugi::xml_document groups = xml(kGroupFile);
    std::vector<Group> listed = groups_of(groups);
    // The size has to be asserted and not just expected, because the next lines index the vector
    // without a check.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ((Names{listed[0].id, listed[0].name, listed[0].readOnly}), (Names{"0", "All", "1"}));
    // Ids 0 and 1 belong to the two fixed groups, so the first named group gets 2. The fixed
    // groups are read-only, the named one is not.
    EXPECT_EQ((Names{listed[1].id, listed[1].name, listed[1].readOnly}), (Names{"2", "Friends", "0"}));
    EXPECT_EQ((Names{listed[2].id, listed[2].name, listed[2].readOnly}), (Names{"1", "Black List", "1"}));
    // The attribute names are compared as an ordered list, so a change of order fails here just as
    // a missing attribute does.
    EXPECT_EQ(attribute_names(groups.child("root_group").first_child()),
              (Names{"id_name", "display_name", "ring", "read_only"}));

    pugi::xml_document contacts = xml(kContactFile);
    pugi::xml_node root = contacts.child("root_contact");
    ASSERT_TRUE(root);
    // The group field holds an id from the group file: 0 is "All", 1 is "Black List" and 2 is
    // "Friends".
    struct Expected {
        const char* name;
        const char* office;
        const char* group;
        const char* photo;
    };
    // The contact of "Friends" without "sLocalRename" is dropped.
    const Expected expected[] = {{"Front Desk", "100", "0", ""},
                                 {"Pushy Seller", "900", "1", ""},
                                 {"Ann & Bo", "201", "2", "/data/photo/a.jpg"},
                                 {"Cy", "", "2", "/phone/photo/c.jpg"},
                                 {"Unnamed Caller", "300", "0", "/data/rundata/x.jpg"}};
    // The loop below visits only as many contacts as are expected; this count is what catches a
    // surplus one, such as a contact that should have been dropped.
    ASSERT_EQ(child_names(root).size(), std::size(expected));
    pugi::xml_node contact = root.child("contact");
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(contact.attribute("display_name").value(), e.name);
        EXPECT_STREQ(contact.attribute("office_number").value(), e.office);
        EXPECT_STREQ(contact.attribute("group_id_name").value(), e.group);
        EXPECT_STREQ(contact.attribute("default_photo").value(), e.photo);
        EXPECT_STREQ(contact.attribute("line").value(), "0");
        EXPECT_STREQ(contact.attribute("ring").value(), "");
        // Stepping on from the last contact gives a null node, whose attributes read as "".
        contact = contact.next_sibling("contact");
    }
    // pugixml decodes entities while parsing, so the lookup uses the plain "&" and not its escaped
    // form.
    pugi::xml_node ann = root.find_child_by_attribute("contact", "display_name", "Ann & Bo");
    EXPECT_EQ(attribute_names(ann), (Names{"display_name", "office_number", "mobile_number", "other_number", "line",
                                           "ring", "group_id_name", "default_photo"}));
    EXPECT_STREQ(ann.attribute("mobile_number").value(), "202");
    EXPECT_STREQ(ann.attribute("other_number").value(), "203");
}

// Feeds more than either limit allows: 60 groups of 25 contacts are 1500 contacts. The group file
// must end up with "All", G0 to G49 and "Black List", which makes 52 entries, and the contact file
// with 1001 contacts.
TEST_F(DataMigrateTest, AtMostFiftyNamedGroupsAndOneThousandAndOneContactsAreTaken) {
    std::string source = "<contactData>\n";
    for (int g = 0; g < 60; ++g) {
        source += "<group sGroupName=\"G" + std::to_string(g) + "\">\n";
        for (int c = 0; c < 25; ++c)
            source += "<contact sLocalRename=\"c" + std::to_string(g) + "-" + std::to_string(c) + "\"/>\n";
        source += "</group>\n";
        // The black list stands after G55, so it comes later than the fiftieth named group and
        // must be listed all the same. By then 56 * 25 = 1400 contacts have gone by, so its own
        // contact "late" lies beyond the contact limit.
        if (g == 55) source += "<group sGroupName=\"Black List\"><contact sLocalRename=\"late\"/></group>\n";
    }
    root_.write("/config/data/contactData.xml", source + "</contactData>\n");
    EXPECT_EQ(run({"dev"}).exitCode, 0);

    std::vector<Group> listed = groups_of(xml(kGroupFile));
    ASSERT_EQ(listed.size(), 52u);
    // Index 0 is "All", so G0 is at index 1 and G49 at index 50. With ids counted from 2, G49 gets
    // 49 + 2 = 51.
    EXPECT_EQ(listed[50].name, "G49");
    EXPECT_EQ(listed[50].id, "51");
    EXPECT_EQ(listed[51].name, "Black List");
    pugi::xml_document contacts = xml(kContactFile);
    pugi::xml_node root = contacts.child("root_contact");
    EXPECT_EQ(child_names(root).size(), 1001u);
    // Groups G0 to G39 supply 40 * 25 = 1000 contacts, so number 1001 is the first one of G40.
    EXPECT_STREQ(root.last_child().attribute("display_name").value(), "c40-0");
}

// The only contact has no "sLocalRename" and is dropped, which leaves a readable source without a
// usable contact. The group "Friends" alone is not enough to get the group file written.
TEST_F(DataMigrateTest, WithoutContactsNeitherContactFileIsWritten) {
    root_.write("/config/data/contactData.xml",
                "<contactData><group sGroupName=\"Friends\"><contact sOfficeNumber=\"1\"/></group></contactData>");
    // Former content is put in place so that the last check can tell an untouched group file from
    // a rewritten one.
    root_.write(kGroupFile, "<root_group/>");
    ToolRun result = run({"dev"});
    EXPECT_EQ(result.lines_with(" 60 CRIT: Contact list is empty !!"), 1) << result.log;
    EXPECT_FALSE(root_.exists(kContactFile));
    EXPECT_EQ(root_.read(kGroupFile), "<root_group/>");
}

// The rule files take the form the phone's pages and dial rules read and write.
TEST_F(DataMigrateTest, DialRulesTakeTheCurrentNamesInOrder) {
    // Source and target differ only in letter case, dialplan.xml against DialPlan.xml, so the test
    // tree has to be on a case-sensitive file system.
    install("dialplan.xml", "/config/data/dialplan.xml");
    install("dialnow.xml", "/config/data/dialnow.xml");
    EXPECT_EQ(run({"dev"}).exitCode, 0);

    pugi::xml_document plan = xml("/config/data/DialPlan.xml");
    pugi::xml_node planRoot = plan.child("dialrule");
    EXPECT_EQ(child_names(planRoot), (Names{"Data", "Data"}));  // only "Data" elements
    pugi::xml_node first = planRoot.first_child();
    // The order of these names is checked too, as it is for the dial-now rules below.
    EXPECT_EQ(attribute_names(first), (Names{"Prefix", "Replace", "LineID"}));
    EXPECT_STREQ(first.attribute("Prefix").value(), "0049");
    EXPECT_STREQ(first.attribute("Replace").value(), "+49");
    EXPECT_STREQ(first.attribute("LineID").value(), "0,1");
    EXPECT_STREQ(first.next_sibling().attribute("Replace").value(), "");

    pugi::xml_document now = xml("/config/data/DialNow.xml");
    pugi::xml_node nowRoot = now.child("dialnow");
    EXPECT_EQ(child_names(nowRoot), (Names{"Data", "Data"}));
    EXPECT_EQ(attribute_names(nowRoot.first_child()), (Names{"DialNowRule", "LineID"}));
    EXPECT_STREQ(nowRoot.first_child().attribute("DialNowRule").value(), "1xx");
    // The value is compared in its decoded form; within the file the "<" has to be written as an
    // entity.
    EXPECT_STREQ(nowRoot.last_child().attribute("DialNowRule").value(), "<911>");
    EXPECT_STREQ(nowRoot.last_child().attribute("LineID").value(), "");
}

// Elements other than "Data" count as no rules. A source with the right root but nothing to take
// over is not an error: the target is still written, with its root element and no children.
TEST_F(DataMigrateTest, ADialRuleRootWithoutRulesGivesAnEmptyRoot) {
    root_.write("/config/data/dialplan.xml", "<DialRule><Rule Prefix=\"1\"/></DialRule>");
    root_.write("/config/data/dialnow.xml", "<DialNow/>");
    EXPECT_EQ(run({"dev"}).exitCode, 0);
    // The document returned by xml() is a temporary that lives until the end of the full
    // expression. Node handles into it must be used within that expression and not be stored.
    EXPECT_TRUE(xml("/config/data/DialPlan.xml").child("dialrule"));
    EXPECT_TRUE(child_names(xml("/config/data/DialPlan.xml").child("dialrule")).empty());
    EXPECT_TRUE(child_names(xml("/config/data/DialNow.xml").child("dialnow")).empty());
}

// Checks the number of keys for the whole file but spells out only the first six items, which
// cover the type names and the special cases; the last item is then checked by its value.
TEST_F(DataMigrateTest, MemoryKeysKeepTheFirstEighteenUnderTheirCurrentTypes) {
    install("dsskey.xml", "/config/data/dsskey.xml");
    EXPECT_EQ(run({"dev"}).exitCode, 0);

    pugi::xml_document keys = xml("/config/data/memkey.xml");
    pugi::xml_node root = keys.child("dsskey");
    ASSERT_EQ(child_names(root).size(), 18u);
    struct Expected {
        const char* type;
        // A null line marks a key that must have no "itemdata" child, which differs from a child
        // whose attributes are empty.
        const char* line;  // nullptr: no "itemdata"
        const char* value;
        const char* label;
    };
    const Expected expected[] = {{"SpeedDial", "2", "5551234", "Boss"}, {"SpeedDial", "-1", "", ""},
                                 {"BLFList", "1", "list@pbx", "Team"},  {"N/A", nullptr, nullptr, nullptr},
                                 {"BLF", "7", "204", ""},               {"Line", "0", "l1", "Line 1"}};
    pugi::xml_node item = root.child("item");
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.type);
        EXPECT_STREQ(item.attribute("type").value(), e.type);
        pugi::xml_node data = item.child("itemdata");
        // Compares presence in both directions. If an unexpected "itemdata" turns up, the checks
        // below compare its values with nullptr, which EXPECT_STREQ accepts and reports as a
        // difference, so the test fails without crashing.
        EXPECT_EQ(static_cast<bool>(data), e.line != nullptr);
        if (data) {
            EXPECT_EQ(attribute_names(data), (Names{"line", "value", "label", "extension"}));
            EXPECT_STREQ(data.attribute("line").value(), e.line);
            EXPECT_STREQ(data.attribute("value").value(), e.value);
            EXPECT_STREQ(data.attribute("label").value(), e.label);
        }
        item = item.next_sibling("item");
    }
    EXPECT_STREQ(root.last_child().child("itemdata").attribute("value").value(), "17");
}

// Because the file is its own target, a second conversion would read its own output. The test
// first checks the converted form, then runs again and requires that the program recognizes that
// form by itself.
TEST_F(DataMigrateTest, DoorPhonesAreConvertedInPlaceOnceOnly) {
    install("doorphonedata.xml", kDoorPhoneFile);
    EXPECT_EQ(run({"dev"}).exitCode, 0);

    pugi::xml_document phones = xml(kDoorPhoneFile);
    pugi::xml_node root = phones.child("DoorPhone");
    // The nodes taken below by first_child and next_sibling rely on there being three entries.
    ASSERT_EQ(child_names(root).size(), 3u);
    pugi::xml_node gate = root.first_child();
    EXPECT_EQ(attribute_names(gate), (Names{"id_name", "device_model", "display_name", "phone_number", "unlock_pin",
                                            "send_audio", "send_video", "full_screen"}));
    EXPECT_EQ((Names{gate.attribute("id_name").value(), gate.attribute("device_model").value(),
                     gate.attribute("display_name").value(), gate.attribute("phone_number").value(),
                     gate.attribute("unlock_pin").value()}),
              (Names{"Gate", "1", "Main gate", "7001", "*42"}));
    pugi::xml_node garage = gate.next_sibling();
    EXPECT_STREQ(garage.attribute("device_model").value(), "0");  // unknown model
    EXPECT_STREQ(garage.attribute("unlock_pin").value(), "");
    pugi::xml_node side = garage.next_sibling();
    EXPECT_STREQ(side.attribute("device_model").value(), "3");
    // Sound, video and full screen must be "1" for all three phones, whatever their model.
    for (pugi::xml_node phone : root.children()) {
        EXPECT_STREQ(phone.attribute("send_audio").value(), "1");
        EXPECT_STREQ(phone.attribute("send_video").value(), "1");
        EXPECT_STREQ(phone.attribute("full_screen").value(), "1");
    }

    // A run with the guard armed again finds the current form and leaves the file byte for byte.
    std::string converted = root_.read(kDoorPhoneFile);
    // Runs after the first one in a test are preceded by this call, which arms the guard of the
    // device part again.
    enable_device_part();
    ToolRun again = run({"dev"});
    // Compares the raw bytes and not the parsed tree, so even a rewrite with the same meaning but
    // other spacing would show.
    EXPECT_EQ(root_.read(kDoorPhoneFile), converted);
    EXPECT_EQ(again.lines_with(" 60 INFO: The DoorPhone file [/config/data/doorphonedata.xml] is in the current form"), 1)
        << again.log;
}

// The target is padded with empty items up to six, while a longer list is kept in full: 2 books
// give 6 items, 8 books give 8, and an empty root still gives 6.
TEST_F(DataMigrateTest, RemoteBookListsHoldAtLeastSixItems) {
    struct Case {
        int items;
        int expected;
    };
    // The cases share one tree, so the order matters: the run with no books follows the one with 8
    // and has to replace its target. Items left over from that run would show up as a wrong count
    // or as names that are not empty.
    for (const Case& c : {Case{2, 6}, Case{8, 8}, Case{0, 6}}) {
        SCOPED_TRACE(c.items);
        std::string source = "<?xml version=\"1.0\"?>\n<RemotePhoneBook>\n";
        for (int i = 0; i < c.items; ++i)
            source += "<item name=\"book" + std::to_string(i) + "\" url=\"http://b/" + std::to_string(i) + "\"/>\n";
        root_.write("/config/data/remotebook.xml", source + "</RemotePhoneBook>\n");
        enable_device_part();
        EXPECT_EQ(run({"dev"}).exitCode, 0);

        pugi::xml_document books = xml("/config/data/remote_phonebook_list.xml");
        pugi::xml_node root = books.child("root_remote_phonebook");
        ASSERT_TRUE(root);
        ASSERT_EQ(static_cast<int>(child_names(root).size()), c.expected);
        int index = 0;
        for (pugi::xml_node item : root.children("item")) {
            // With 2 books, items 0 and 1 carry their data and items 2 to 5 must be empty.
            bool existing = index < c.items;
            // The conditional yields a std::string, so EXPECT_EQ compares the text and not two
            // pointers.
            EXPECT_EQ(item.attribute("name").value(), existing ? "book" + std::to_string(index) : "");
            EXPECT_EQ(item.attribute("url").value(), existing ? "http://b/" + std::to_string(index) : "");
            ++index;
        }
    }
    install("remotebook.xml", "/config/data/remotebook.xml");
    enable_device_part();
    EXPECT_EQ(run({"dev"}).exitCode, 0);
    EXPECT_STREQ(xml("/config/data/remote_phonebook_list.xml").child("root_remote_phonebook").first_child()
                     .attribute("url").value(),
                 "http://pbx.example/book.xml");
}

// Each conversion with its source missing, then unreadable: its log line, and no target.
TEST_F(DataMigrateTest, MissingAndUnreadableSourcesAreReportedAndWriteNothing) {
    // The two message fields hold the start of the text after the " 60 CRIT: " prefix. For the
    // contacts the unreadable text stops before the parser's description, since a cut-off file and
    // a foreign root need not give the same one.
    struct Case {
        const char* source;
        const char* target;
        const char* missing;
        const char* unreadable;
    };
    const Case cases[] = {
        {"/config/data/contactData.xml", kContactFile,
         "Fail to load file [/config/data/contactData.xml]. Error Desc [Failed to open file]",
         "Fail to load file [/config/data/contactData.xml]. Error Desc ["},
        {"/config/data/dialplan.xml", "/config/data/DialPlan.xml", "The file [/config/data/dialplan.xml] is not found !!",
         "The file [/config/data/dialplan.xml] can't be loaded !"},
        {"/config/data/dialnow.xml", "/config/data/DialNow.xml", "The file [/config/data/dialnow.xml] is not found !!",
         "The file [/config/data/dialnow.xml] can't be loaded !"},
        {"/config/data/dsskey.xml", "/config/data/memkey.xml", "DSSKey file not exist !",
         "Can't load the dsskey file [/config/data/dsskey.xml]!"},
        {kDoorPhoneFile, kDoorPhoneFile, "DoorPhone file not exist !",
         "Can't load the DoorPhone file [/config/data/doorphonedata.xml]!"},
        {"/config/data/remotebook.xml", "/config/data/remote_phonebook_list.xml", "Fail to load remote phonebook !!",
         "Fail to load remote phonebook !!"},
    };
    // None of the six sources exists yet, so a single run covers the missing case for all
    // conversions. It also shows that one failure does not keep the later conversions from being
    // tried.
    ToolRun missing = run({"dev"});
    for (const Case& c : cases) {
        EXPECT_EQ(missing.lines_with(std::string(" 60 CRIT: ") + c.missing), 1) << c.missing;
        // The element is never closed, so the text is not well-formed. It is written only after
        // the first run has finished and serves the next one.
        root_.write(c.source, "<Broken attr=\"1\">");
    }
    enable_device_part();
    ToolRun unreadable = run({"dev"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(unreadable.lines_with(std::string(" 60 CRIT: ") + c.unreadable), 1) << unreadable.log;
        // This compares pointers, not text. It works because the door-phone row uses the same
        // constant in both fields while the other rows hold different texts. A new in-place
        // conversion must name one shared constant twice in the same way.
        if (c.target != c.source) {
            EXPECT_FALSE(root_.exists(c.target));
        }
    }
    // For the in-place conversion, writing nothing means that the unreadable content stays as it
    // was.
    EXPECT_EQ(root_.read(kDoorPhoneFile), "<Broken attr=\"1\">");

    // Well-formed, but not the earlier form's root element: the same as unreadable.
    for (const Case& c : cases) root_.write(c.source, "<Other/>");
    enable_device_part();
    ToolRun foreign = run({"dev"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(foreign.lines_with(std::string(" 60 CRIT: ") + c.unreadable), 1) << foreign.log;
        if (c.target != c.source) {
            EXPECT_FALSE(root_.exists(c.target));
        }
    }
    EXPECT_EQ(root_.read(kDoorPhoneFile), "<Other/>");
}

// Sources that would exhaust the parser count as unreadable: too large, or nested too deep for
// its stack (quotes and comments do not hide a level).
TEST_F(DataMigrateTest, OversizedAndDeeplyNestedSourcesCountAsUnreadable) {
    std::string deep = "<DssKey>";
    // Even steps add a comment with a closed element inside it and then open an "a"; odd steps
    // open an "a" whose attribute value contains "/>". Code that counts levels must skip both
    // comments and quoted text, or it would take these for elements that end. The loop opens
    // 100000 levels.
    for (int i = 0; i < 100000; ++i) deep += i % 2 ? "<a x=\"/>\">" : "<!-- <b/> --><a>";
    root_.write("/config/data/dsskey.xml", deep + "</DssKey>");
    // The contact itself is valid, so only the size can cause the refusal. The padding alone is 4
    // * 1024 * 1024 = 4194304 bytes, exactly the limit named in the message, and the markup around
    // it takes the file over that.
    root_.write("/config/data/contactData.xml",
                "<contactData><group sGroupName=\"G\"><contact sLocalRename=\"c\"/></group><!--" +
                    std::string(4 * 1024 * 1024, 'x') + "--></contactData>");
    // A good source next to the two bad ones shows that the remaining conversions still run.
    install("dialplan.xml", "/config/data/dialplan.xml");

    ToolRun result = run({"dev"});
    // Running out of stack would end the program by a signal, so the exit code matters here as
    // much as the log lines.
    EXPECT_EQ(result.exitCode, 0) << result.log;
    EXPECT_EQ(result.lines_with(" 60 CRIT: Can't load the dsskey file [/config/data/dsskey.xml]!"), 1) << result.log;
    EXPECT_EQ(result.lines_with(" 60 CRIT: Fail to load file [/config/data/contactData.xml]. Error Desc [File larger than 4194304 bytes]"), 1)
        << result.log;
    EXPECT_FALSE(root_.exists("/config/data/memkey.xml"));
    EXPECT_FALSE(root_.exists(kContactFile));
    EXPECT_TRUE(root_.exists("/config/data/DialPlan.xml"));
}

// With the data directory closed to writes, every conversion fails at its save and each target,
// the door-phone file included, keeps its former content whole.
TEST_F(DataMigrateTest, ATargetThatCannotBeWrittenKeepsItsFormerContent) {
    // Stays empty for an ordinary user, whom the directory's mode stops without further help.
    std::vector<std::string> launcher;
    if (geteuid() == 0) {
        // Root passes file permissions: the program runs without the capabilities that allow it.
        SUPPORT_REQUIRE(*DATAMIGRATE_SETPRIV != '\0', "setpriv (util-linux) is needed to run without root's file access");
        // Both options are needed: when root executes a program, its capabilities come from the
        // inheritable set and from the bounding set, so the ones that pass file permissions have
        // to be gone from both.
        launcher = {DATAMIGRATE_SETPRIV, "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search,-fowner"};
    }
    const char* const sources[][2] = {{"contactData.xml", "/config/data/contactData.xml"},
                                      {"dialplan.xml", "/config/data/dialplan.xml"},
                                      {"dialnow.xml", "/config/data/dialnow.xml"},
                                      {"dsskey.xml", "/config/data/dsskey.xml"},
                                      {"doorphonedata.xml", kDoorPhoneFile},
                                      {"remotebook.xml", "/config/data/remotebook.xml"}};
    // Sources and former targets must be in place before the directory is closed, since creating a
    // file in it fails afterwards.
    for (const auto& source : sources) install(source[0], source[1]);
    const char* const targets[] = {kContactFile, kGroupFile, "/config/data/DialPlan.xml", "/config/data/DialNow.xml",
                                   "/config/data/memkey.xml", "/config/data/remote_phonebook_list.xml"};
    // The former content includes the target's own path, so a file that received another one's
    // content would be noticed.
    for (const char* target : targets) root_.write(target, std::string("former ") + target);

    std::string directory = root_.path("/config/data");
    // Mode 0555 still allows listing and opening but no creating, renaming or removing of entries.
    // Without it the conversions would succeed and the checks would mean nothing, hence the
    // ASSERT.
    ASSERT_EQ(chmod(directory.c_str(), 0555), 0);
    ToolRun result = run({"dev"}, false, launcher);
    // Opened again before the first check, so the directory is writable whatever the checks give.
    chmod(directory.c_str(), 0755);

    EXPECT_EQ(result.exitCode, 0);
    for (const char* target : targets) EXPECT_EQ(root_.read(target), std::string("former ") + target);
    EXPECT_EQ(root_.read(kDoorPhoneFile), fixture("doorphonedata.xml"));
    // Contacts stop at their first file; the others each fail once.
    EXPECT_EQ(result.lines_with(" 60 CRIT: Fail to save file ["), 6) << result.log;
    std::vector<std::string> leftovers;
    // Looks for dot-files that a failed save may have left behind. The iterator skips "." and
    // "..", so whatever it finds is a real entry.
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().front() == '.') leftovers.push_back(entry.path());
    EXPECT_TRUE(leftovers.empty());
}

}  // namespace
}  // namespace datamigrate_test
