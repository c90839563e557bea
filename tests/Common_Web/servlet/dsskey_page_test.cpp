// The programmable-key page in the container's server over the fixture key files: pages of
// keys, stored pages with their announcements, the type-change answer, the factory reset and
// the level of each module's section.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DssKeyServlet.h"
#include "dsskey_fixture.h"
#include "knobstore.h"
#include "servlet_fixture.h"

namespace servlettest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

// Sent from the page load to the phone application. The busy-lamp-list test counts these and reads
// their two parameters.
constexpr MSGID kQueryBlfList = 0x3001e;
constexpr const char* kLineKeys = "/config/data/linekey.xml";

// The numbers of the key rows a page shows.
std::vector<int> Rows(const std::string& page) {
    // Rows come back in page order, so the exact comparisons in the tests also check how the page
    // orders its keys.
    std::vector<int> rows;
    const std::string mark = "<tr id=\"key_";
    // Each search resumes one character after the last hit, so a row is counted once. std::stoi
    // stops at the closing quote: <tr id="key_10"> gives 10.
    for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1))
        rows.push_back(std::stoi(page.substr(at + mark.size())));
    return rows;
}

// The texts of the options of the type select of a key row.
std::string TypeName(const std::string& page, int row, int type) {
    // The closing quote belongs to the searched text; without it row 1 would also match
    // selType_10.
    const std::size_t at = page.find("id=\"selType_" + std::to_string(row) + "\"");
    if (at == std::string::npos) return "(no row)";
    const std::string option = "<option value=\"" + std::to_string(type) + "\">";
    // The search runs on from the row's select to the end of the page, so "(no option)" means that
    // no later select offers this type either.
    const std::size_t start = page.find(option, at);
    if (start == std::string::npos) return "(no option)";
    // The name ends at the next '<'. Subtracting the start turns that end position into the length
    // substr wants.
    return page.substr(start + option.size(), page.find('<', start + option.size()) - start - option.size());
}

// Starts each test with the fixture key files in place and an administrator logged in. The request
// helpers return the whole answer, so a test picks the headers with header_value or the page with
// body_of.
class DssKeyPageTest : public ServletServerTest {
protected:
    void SetUp() override {
        ServletServerTest::SetUp();
        WriteKeyFiles(root);
        // The network features are on unless a test says otherwise; the busy-lamp-list test sets
        // its own value for each case.
        configParser_SetConfigString("BSFTActive", "1");
        admin = session_of(login(kAdmin));
        // A fatal failure in SetUp keeps the test body from running, so a failed login is not
        // mistaken for a fault of the key page.
        ASSERT_FALSE(admin.empty());
    }

    std::string load(const std::string& query, const std::string& session = "") {
        // An empty session stands for the administrator; the access test passes the user's session
        // instead. The query is appended to a URL that already has parameters, so it has to begin
        // with "&".
        return get("/servlet?p=dsskey&q=load" + query, session.empty() ? admin : session);
    }
    std::string write(const std::string& query, const std::string& body) {
        // Model and page number may travel in the query or in the form body. The tests use both,
        // so the caller decides where they go.
        return post("/servlet?p=dsskey&q=write" + query, body, admin);
    }
    // Sends the administrator's session each time, which is why the access test spells out this
    // URL for the user role.
    std::string typeChanged(const std::string& query) { return get("/servlet?p=dsskey&q=typeChanged" + query, admin); }

    // The key of the line-key file.
    std::string LineKey(int number, const char* attribute) const {
        // The file is parsed anew on each call, so the result is what the servlet has stored by
        // then and not an earlier copy.
        pugi::xml_document doc;
        doc.load_file(root.path(kLineKeys).c_str());
        pugi::xml_node item = doc.child("dsskey").child("item");
        // Keys count from 1: number 1 takes no step, number 10 takes nine. Past the last item the
        // node is null and its attributes read as "", so a missing key looks like an empty one.
        for (int n = 1; n < number && item; ++n) item = item.next_sibling("item");
        // The type is an attribute of the item itself, the other attributes sit on its itemdata
        // child. The std::string makes this a comparison of text instead of pointers.
        return std::string(attribute) == "type" ? item.attribute("type").value()
                                                : item.child("itemdata").attribute(attribute).value();
    }

    // Changes a stored key without going through the servlet, for texts that a later answer has to
    // quote. A failed ASSERT here leaves this helper but not the calling test.
    void SetLabelAndValue(int number, const std::string& label, const std::string& value) const {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(root.path(kLineKeys).c_str()));
        pugi::xml_node item = doc.child("dsskey").child("item");
        for (int n = 1; n < number && item; ++n) item = item.next_sibling("item");
        // pugixml's set_value does nothing on a missing attribute, so the fixture's item must
        // already have both a label and a value.
        item.child("itemdata").attribute("label").set_value(label.c_str());
        item.child("itemdata").attribute("value").set_value(value.c_str());
        ASSERT_TRUE(doc.save_file(root.path(kLineKeys).c_str(), "\t"));
    }

    // The session from SetUp that load, write and typeChanged send.
    std::string admin;
};

TEST_F(DssKeyPageTest, PagesOfKeysByModule) {
    // A page of line keys holds nine, so page 2 starts at 9 * (2 - 1) + 1 = 10 and ends at 18.
    const std::string line = body_of(load("&model=1&linepage=2"));
    EXPECT_EQ(Rows(line), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    // The module decides the name of a type: 40 reads "Prefix" on a line key and "PTT" on a fixed
    // key further down.
    EXPECT_EQ(TypeName(line, 10, 40), "Prefix");
    EXPECT_THAT(line, HasSubstr("id=\"linepage\" name=\"linepage\" value=\"2\""));

    const std::string program = body_of(load("&model=2"));
    // The numbering of the fixed keys skips 11, so 13 rows reach up to 14. In the names below,
    // "Cancel" is therefore key 10 and "HOLD" key 12.
    EXPECT_EQ(Rows(program), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}));
    std::vector<std::string> names;
    for (int row : Rows(program)) names.push_back(element_text(program, "name_" + std::to_string(row)));
    EXPECT_THAT(names, ElementsAre("SoftKey1", "SoftKey2", "SoftKey3", "SoftKey4", "Up", "Down", "Left", "Right", "OK",
                                   "Cancel", "HOLD", "MUTE", "TRAN"));
    EXPECT_EQ(TypeName(program, 1, 40), "PTT");
    EXPECT_EQ(TypeName(program, 1, 15), "(no option)");  // not offered on the fixed keys

    // With this answer the page offers two modules, so extno=3 is one past the last. Such a
    // request still gets a page, with no key rows and neither module selected.
    phone.answer(kEnumExtension, 2 + 16 * 2);
    const std::string beyond = body_of(load("&model=3&extno=3"));
    EXPECT_THAT(Rows(beyond), ::testing::IsEmpty());
    EXPECT_THAT(beyond, HasSubstr("<option value=\"1\" data-selected=\"0\">Module 1</option>"
                                  "<option value=\"2\" data-selected=\"0\">Module 2</option></select>"));
    const std::string module1 = body_of(load("&model=3&extno=1"));
    // Keys of an expansion module count from 0, unlike line keys, so the first label is
    // memLabel_0.
    EXPECT_EQ(Rows(module1).size(), 40u);
    EXPECT_EQ(field_value(module1, "memLabel_0"), "Desk 300");

    // An absent, zero or empty model names no module, and the load answers 404. A write with model
    // 0 behaves differently: it gets an empty body and a log line.
    for (const char* query : {"", "&model=0", "&model="}) {
        const std::string answer = load(query);
        EXPECT_EQ(header_value(answer, "Status"), "404") << query;
    }
}

TEST_F(DssKeyPageTest, TextsAreEscapedAndMeetMeCodesMasked) {
    configParser_SetConfigString("BSFTActive", "1");
    const std::string page = body_of(load("&model=1&linepage=1"));
    EXPECT_EQ(field_value(page, "memLabel_8"), "Speed &amp; more");
    // Six asterisks stand for the four characters of "1234", so the mask does not give away the
    // length either. The next check covers the whole page, in case the code turns up in another
    // field.
    EXPECT_EQ(field_value(page, "memExt_6"), "******");
    EXPECT_THAT(page, Not(HasSubstr("1234")));
    EXPECT_THAT(page, HasSubstr("id=\"memValue_1\" name=\"memValue_1\" data-value=\"0\" data-enabled=\"true\">"
                                "<option value=\"0\">default</option>"));

    // Posted back masked, the code stays.
    const std::string answer = write("", "model=1&linepage=1&selType_6=55&memValue_6=6000&selLine_6=0&memLabel_6=Meet&"
                                         "memExt_6=%2A%2A%2A%2A%2A%2A");
    // %2A is an asterisk, so the form returns the same six that the page showed. Storing the field
    // as posted would replace the real code with the mask.
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=dsskey&model=1&q=load&linepage=1");
    EXPECT_EQ(LineKey(6, "extension"), "1234");
}

TEST_F(DssKeyPageTest, TheBusyLampListIsAskedForOnlyWithTheNetworkFeaturesAndItsFileRemoved) {
    // The asked column is the number of new queries one load may cause; the two parameters are
    // compared when it is 1. Line page 2 sends 0 and 0, so the page number is not passed on, while
    // module 2 sends 2 twice. An empty setting counts as off, like "0".
    const struct {
        const char* bsft;
        const char* query;
        int asked;
        WPARAM wparam;
        LPARAM lparam;
    } cases[] = {
        {"1", "&model=1&linepage=2", 1, 0, 0},
        {"1", "&model=3&extno=2", 1, 2, 2},
        {"1", "&model=2", 0, 0, 0},
        {"0", "&model=1", 0, 0, 0},
        {"", "&model=1", 0, 0, 0},
    };
    // Two modules have to be attached for the case with extno=2 to name an existing one.
    phone.answer(kEnumExtension, 2 + 16 * 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bsft) + c.query);
        configParser_SetConfigString("BSFTActive", c.bsft);
        // Written again for each case because the load before it removed the file; otherwise the
        // last check of the loop would pass without proving anything.
        root.write("/tmp/tmpBLFListValues", "5?=2001?=Sales?=$");
        // The stub keeps the messages of earlier cases, so the difference and not the total
        // belongs to this load.
        const int before = phone.count(kQueryBlfList);
        const std::string page = body_of(load(c.query));
        EXPECT_EQ(phone.count(kQueryBlfList) - before, c.asked);
        if (c.asked == 1) {
            support::QueueMessage query;
            // Later matches overwrite earlier ones, which leaves the query of the current load.
            for (const auto& message : phone.messages())
                if (message.id == kQueryBlfList) query = message;
            EXPECT_EQ(query.wparam, c.wparam);
            EXPECT_EQ(query.lparam, c.lparam);
        }
        // Holds for the cases without a query as well: the file goes whether or not a new list is
        // asked for.
        EXPECT_FALSE(root.exists("/tmp/tmpBLFListValues"));
    }
}

TEST_F(DssKeyPageTest, AWriteReadsThePagesRowsStoresThemAndAnnounces) {
    // Configuration changes may have arrived before the write, so the checks below index from this
    // count.
    const int before = phone.count(kConfigChange);
    // Row 9 belongs to page 1 and is ignored although it is posted. Rows 10 and 11 are stored, and
    // row 12 has no type field, which is logged. %3A and %40 are ':' and '@'.
    std::string body = "model=1&linepage=2&EnablePageTips=1&selType_10=13&memValue_10=777&selLine_10=1&"
                       "memLabel_10=Ten&selType_9=13&memValue_9=999&selType_11=16&memValue_11=sip%3A11%40pbx";
    const std::string answer = write("", body);
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=dsskey&model=1&q=load&linepage=2");
    EXPECT_EQ(LineKey(10, "type"), "13");
    EXPECT_EQ(LineKey(10, "value"), "777");
    EXPECT_EQ(LineKey(10, "label"), "Ten");
    EXPECT_EQ(LineKey(11, "value"), "sip:11@pbx");
    EXPECT_EQ(LineKey(11, "label"), "");  // no label field: empty
    EXPECT_EQ(LineKey(9, "type"), "0");   // not on page 2
    EXPECT_EQ(logCount("keyIndex = 12, dktype = -1"), 1);  // no type field
    // The announcements arrive apart from the answer. This is the last of the three, so once it is
    // here the count can be compared.
    ASSERT_TRUE(phone.wait_for(kConfigChange, support::with_params(2, 0), milliseconds(5000)).has_value());
    std::vector<support::QueueMessage> changes;
    for (const auto& message : phone.messages())
        if (message.id == kConfigChange) changes.push_back(message);
    // Fatal on purpose: the indexes below would run past the end of a shorter list.
    ASSERT_EQ(changes.size(), static_cast<std::size_t>(before + 3));
    EXPECT_EQ(changes[before].wparam, 91);  // the page tips changed
    EXPECT_EQ(changes[before + 1].wparam, 10);
    // The message carries the keys that were stored, so neither the ignored key 9 nor the untyped
    // key 12 may be in it.
    EXPECT_EQ(changes[before + 2].extra, KeyList({10, 11}));

    // An expansion write needs extno, a line-key write needs linepage, and 0 is no module. Each
    // refusal has its own log line but the same answer: an empty body and no redirect.
    const struct {
        const char* query;
        const char* log;
    } refused[] = {{"&model=3", "Get ext index error!"}, {"&model=1", "Get line page error!"},
                   {"&model=0", "Dsskey model write config data error!"}};
    for (const auto& r : refused) {
        const std::string refusal = write(r.query, "selType_1=13");
        EXPECT_EQ(body_of(refusal), "") << r.query;
        EXPECT_EQ(header_value(refusal, "Location"), "(none)") << r.query;
        EXPECT_EQ(logCount(r.log), 1) << r.query;
    }

    // A work status of 0 means a call is running. The write then gets a notice, and key 10 keeps
    // the 13 stored above instead of the posted 0.
    phone.answer(kWorkStatus, 0);  // in a call
    const std::string talking = write("", "model=1&linepage=2&selType_10=0");
    EXPECT_THAT(body_of(talking), HasSubstr("Talking, Please wait..."));
    EXPECT_EQ(LineKey(10, "type"), "13");
}

TEST_F(DssKeyPageTest, TheTypeChangeAnswerCarriesTheNewColumnsAsScriptText) {
    // The flags say which columns the asked type uses, and the texts come from the stored key.
    // With bExt at 0 the extension text is empty. The member names are unquoted, so this is script
    // text and not strict JSON.
    const std::string speed = body_of(typeChanged("&model=1&keyindex=4&dktype=13"));
    EXPECT_EQ(speed,
              "{controller:{keyindex:4,dktype:13,bValue:1,bLine:1,bLabel:1,bExt:0},attrvalue:{strvalue:\"sip:201@pbx\","
              "strline:\"0\",strlabel:\"Reception\",strext:\"\"},linelist:{keys:[\"0\",\"1\",\"2\",\"3\",\"4\",\"5\"],"
              "values:[\"Line 1\",\"Line 2\",\"Line 3\",\"Line 4\",\"Line 5\",\"Line 6\"]}}");

    SetLabelAndValue(4, "say \"hi\" \\ </script>", "50%");
    const std::string quoted = body_of(typeChanged("&model=1&keyindex=4&dktype=16"));
    EXPECT_THAT(quoted, HasSubstr("strvalue:\"50%\""));
    EXPECT_THAT(quoted, HasSubstr("strlabel:\"say \\\"hi\\\" \\\\ \\u003c/script>\""));
    // TypeChangeAnswer is called directly on a key built by hand, so the control characters need
    // not pass through the key file first.
    DssKey control;
    // The literal is split because a hex escape takes all the hex digits that follow: "\x01b"
    // would be the single character 0x1b.
    control.label.text = "a\x01" "b\tc";
    EXPECT_THAT(TypeChangeAnswer(control, 1), HasSubstr("strlabel:\"a\\u0001b\\u0009c\""));

    // With an empty group list type 45 has nothing to choose from. The answer then leaves the list
    // out altogether; "list:" would match both linelist and valuelist.
    root.write("/config/data/contact_group_list.xml", "<groups/>");
    const std::string noChoices = body_of(typeChanged("&model=2&keyindex=1&dktype=45"));
    EXPECT_THAT(noChoices, HasSubstr("{controller:{keyindex:1,dktype:45,"));
    EXPECT_THAT(noChoices, Not(HasSubstr("list:")));

    // Keys and values pair by position, so 2 is "lock", the value that stands for a locked line
    // key.
    const std::string line = body_of(typeChanged("&model=1&keyindex=2&dktype=15"));
    EXPECT_THAT(line, HasSubstr(",valuelist:{keys:[\"0\",\"1\",\"2\"],values:[\"default\",\"float\",\"lock\"]}"));

    // Each query lacks one of the three required parameters. The log count below is the sum over
    // the three passes.
    for (const char* query : {"&model=1&keyindex=4", "&model=1&dktype=13", "&keyindex=4&dktype=13"}) {
        EXPECT_EQ(body_of(typeChanged(query)), "") << query;
    }
    EXPECT_EQ(logCount("KeyIndex, dktype or modeltype's value is null"), 3);
    EXPECT_EQ(body_of(typeChanged("&model=3&keyindex=0&dktype=13")), "");
    EXPECT_EQ(logCount("can't get extno"), 1);
    // All three parameters are present here, but no line key 40 is expected, so the failure is
    // logged when the data is fetched and not when the request is read.
    EXPECT_EQ(body_of(typeChanged("&model=1&keyindex=40&dktype=13")), "");
    EXPECT_EQ(logCount("Get type change data error!"), 1);
}

TEST_F(DssKeyPageTest, OnlyTheFixedKeysReturnToTheirFactoryState) {
    // Line keys, expansion keys and a missing model get an error notice, and the fixed keys' file
    // must come through all three attempts byte for byte.
    for (const char* model : {"&model=1", "&model=3", ""}) {
        const std::string answer = post(std::string("/servlet?p=dsskey&q=reset") + model, "", admin);
        EXPECT_THAT(body_of(answer), HasSubstr("data-label=\"Error: Write dsskey config error!\"")) << model;
    }
    EXPECT_EQ(root.read("/config/data/programkey.xml"), Fixture("programkey.xml"));
    const std::string answer = post("/servlet?p=dsskey&q=reset&model=2", "", admin);
    EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=dsskey&model=2&q=load");
    EXPECT_EQ(root.read("/config/data/programkey.xml"), Fixture("factory-programkey.xml"));
    // The redirect does not prove that the phone was told, so the announcement is waited for
    // separately.
    EXPECT_TRUE(phone.wait_for(kConfigChange, support::with_params(31, 0), milliseconds(5000)).has_value());
}

TEST_F(DssKeyPageTest, EachModulesSectionLevelDecidesTheRolesAccess) {
    // Level "1" shuts the user out of the line keys even for reading, while "01" lets the user see
    // the fixed keys but not change them. The two sections differ so that a mix-up of modules
    // would show.
    configParser_SetConfigString("dsskey-linekey", "1");
    configParser_SetConfigString("dsskey-programkey", "01");
    const std::string user = session_of(login(kUser));
    ASSERT_FALSE(user.empty());
    constexpr const char* kJurisdiction = "Error:You don't have enough jurisdiction!";
    EXPECT_THAT(body_of(load("&model=1", user)), HasSubstr(kJurisdiction));
    // The type-change answer carries the key's stored value and label, so it has to follow the
    // same level as the page.
    EXPECT_THAT(body_of(get("/servlet?p=dsskey&q=typeChanged&model=1&keyindex=4&dktype=13", user)),
                HasSubstr(kJurisdiction));
    const std::string program = body_of(load("&model=2", user));
    EXPECT_THAT(program, Not(HasSubstr(kJurisdiction)));
    EXPECT_THAT(program, HasSubstr("dsskey-programkey=01&"));
    EXPECT_THAT(body_of(post("/servlet?p=dsskey&q=reset&model=2", "", user)), HasSubstr(kJurisdiction));
    EXPECT_THAT(body_of(post("/servlet?p=dsskey&q=write&model=2", "selType_1=0", user)), HasSubstr(kJurisdiction));
    // Compared after both refused requests, so neither the reset nor the write may have touched
    // the file before being turned down.
    EXPECT_EQ(root.read("/config/data/programkey.xml"), Fixture("programkey.xml"));
}

}  // namespace
}  // namespace servlettest
