// The network directory's document readers on files in the root: the roots and entries of every
// kind, the counts and the next page, Latin-1 documents, cut documents and the custom directory
// index with the names kept in use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_fixture.h"
#include "support/xsi_documents.h"

namespace directory_test {
namespace {

using NS_DIRECTORY::BroadSoftModelProbe;
using NS_DIRECTORY::ContactBroadSoftItemBase;

// The key of the list that the documents are read into. Nothing listens on that port, so a next
// page asked for under this URL fails and brings no entries into a later case.
const std::string kKey = "http://127.0.0.1:9/com.broadsoft.xsi-actions/v2.0/user/4001/directories/Group";
constexpr char kFile[] = "/tmp/page.xml";
constexpr char kXsi[] = " xmlns=\"http://schema.broadsoft.com/xsi\"";

support::xsi::User user(const char* first, const char* last, const char* number) {
    support::xsi::User u;
    u.first = first;
    u.last = last;
    u.number = number;
    return u;
}

class DocumentsTest : public NetworkDirectoryTest {
protected:
    void SetUp() override {
        NetworkDirectoryTest::SetUp();
        set_network(false);  // no directory downloads of their own
        XsiSettings s;
        s.host = "127.0.0.1:9";
        apply(s);
    }

    // Holds copies of what the model contains after reading. The entries belong to the model's
    // list, so the checks outside the main thread work on these strings and not on pointers.
    struct Loaded {
        bool result;
        std::vector<std::string> entries;  // display name and number, "name|number"
        std::vector<std::string> jobs;     // the next page asked for
        // 3 when the list is left as downloaded, 2 when a next page has been asked for.
        int status;
    };
    // Reads the document into the key's list (prepared, downloaded, with `already` entries).
    Loaded load(const std::string& xml, int already = 0) {
        // The next page an earlier document asked for has come back (and failed).
        for (int i = 0; i < 1000 && !on_main([](CContactBroadSoftModel& m) { return BroadSoftModelProbe::jobs(m).empty(); }); ++i)
            usleep(10000);
        // Each load overwrites the same file, so a document stays there only until the next one is
        // read.
        root_.write(kFile, xml);
        return on_main([&](CContactBroadSoftModel& m) {
            // The earlier case's lists are dropped first, so that the counts and entries start
            // anew. The key then needs a prepared list, because the reader returns false for a key
            // without one.
            m.MyClearMap(false);
            m.MyMakeReadyForDownload(kKey);
            // Blank entries stand in for the pages read before. The reader counts them when it
            // decides whether anything is missing, but their content plays no part.
            for (int i = 0; i < already; ++i) m.MyAddPersonalItem(kKey, NS_DIRECTORY::ContactBroadSoftPersonal());
            // The state is set to downloaded before reading, so a 2 afterwards can only come from
            // the reader asking for another page.
            m.MyFindItemData(kKey)->m_nStatus = 3;
            // The document is read while the first member is initialised. The entries, jobs and
            // state are collected after that, so they show the result of the reading.
            Loaded loaded{m.MyLoadDataFromFile(kKey, kFile), {}, {}, 0};
            int position = 0;
            for (const ContactBroadSoftItemBase* entry : m.MyFindItemData(kKey)->m_listItem) {
                if (position++ < already) continue;  // the entries that were there before
                ContactBroadSoftItemData data;
                NS_DIRECTORY::BroadSoftItemToData(entry, data);
                loaded.entries.push_back(data.m_strDisplayName + "|" + data.m_strNumber);
            }
            for (const auto& job : BroadSoftModelProbe::jobs(m)) loaded.jobs.push_back(job.remote);
            loaded.status = m.MyFindItemData(kKey)->m_nStatus;
            return loaded;
        });
    }

    // The entries are numbered from `first`, so a later page can go on where the earlier one
    // ended: 101 and 20 give F101 to F120. A count of 0 leaves a valid document with an empty
    // directory.
    static std::string group(const std::string& counts, int first, int count) {
        std::string details;
        for (int i = first; i < first + count; ++i)
            details += "<directoryDetails><firstName>F" + std::to_string(i) + "</firstName><lastName>L</lastName>"
                       "<number>" + std::to_string(i) + "</number></directoryDetails>";
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Group") + kXsi + ">" + counts +
               "<groupDirectory>" + details + "</groupDirectory></Group>";
    }
};

TEST_F(DocumentsTest, EveryKindOfDocumentIsReadIntoItsEntries) {
    // Entries are written as "first,last|number", with nothing after the bar when there is no
    // number. Where a group document has both kinds of entries, those directly below the root are
    // taken in their order, even the one after the details. The root is matched by its full name,
    // so "Groups" is not read as "Group", but other nodes before it are passed over.
    const struct {
        const char* name;
        std::string xml;
        bool result;
        std::vector<std::string> entries;
    } cases[] = {
        {"group details", support::xsi::group_document({user("Ann", "Orr", "4002")}), true,
         {"Ann,Orr|4002"}},
        {"group entries win over details",
         std::string("<Group") + kXsi + "><entry><firstName>E</firstName><lastName>1</lastName></entry>"
             "<groupDirectory><directoryDetails><firstName>D</firstName></directoryDetails></groupDirectory>"
             "<entry><firstName>E</firstName><lastName>2</lastName></entry></Group>",
         true, {"E,1|", "E,2|"}},
        {"enterprise", support::xsi::enterprise_document({user("Jo", "Li", "4003"), user("Kim", "Ng", "4004")}), true,
         {"Jo,Li|4003", "Kim,Ng|4004"}},
        {"group common, an empty name skipped",
         std::string("<GroupCommon") + kXsi + "><commonPhoneEntry><name>Desk</name><name></name><number>100</number>"
             "</commonPhoneEntry></GroupCommon>",
         true, {"Desk|100"}},
        {"enterprise common", support::xsi::common_document("EnterpriseCommon", {{"Lobby", "101"}}), true, {"Lobby|101"}},
        {"personal", support::xsi::personal_document({{"Mum", "0171"}, {"Dad", "0172"}}), true, {"Mum|0171", "Dad|0172"}},
        {"custom", support::xsi::custom_document({user("Al", "Bo", "200")}), true, {"Al,Bo|200"}},
        {"custom without contacts", std::string("<Directory") + kXsi + "/>", false, {}},
        {"root after a comment", "<?xml version=\"1.0\"?><!-- x --><Other/><Personal><entry><name>N</name></entry></Personal>",
         true, {"N|"}},
        {"no known root", "<Groups><entry><firstName>X</firstName></entry></Groups>", false, {}},
        {"not XML", "this is no document", false, {}},
        // A cut document keeps what was read, but is no page.
        {"cut", std::string("<Personal") + kXsi + "><entry><name>Kept</name></entry><entry><name>Half", false, {"Kept|", "Half|"}},
    };
    for (const auto& c : cases) {
        // The result and the entries are checked apart because they can disagree: the cut document
        // returns false and still leaves "Kept" and the unfinished "Half" in the list.
        const Loaded loaded = load(c.xml);
        EXPECT_EQ(loaded.result, c.result) << c.name;
        EXPECT_EQ(loaded.entries, c.entries) << c.name;
        EXPECT_TRUE(loaded.jobs.empty()) << c.name;
    }
    on_main([](CContactBroadSoftModel& m) {
        EXPECT_FALSE(m.MyLoadDataFromFile(kKey, ""));
        EXPECT_FALSE(m.MyLoadDataFromFile(kKey, "/tmp/none.xml"));
        EXPECT_FALSE(m.MyLoadDataFromFile(kKey + "/Other", kFile));  // no list
    });
}

TEST_F(DocumentsTest, GroupEntriesFillEveryMemberAdditionalDetailsIncluded) {
    // Nearly every element has a different short value, so a value stored in the wrong member
    // shows up in the joined texts below. The second, empty number and the last name inside the
    // additional details are there to show which of two values stays.
    const std::string xml = std::string("<Group") + kXsi + "><groupDirectory><directoryDetails>"
        "<userId>u1</userId><groupId>g1</groupId><firstName>Ann</firstName><lastName>Orr</lastName><number>1</number>"
        "<extension>11</extension><yahooId>y</yahooId><paper>p</paper><title>t</title><location>l</location>"
        "<addressLine1>a1</addressLine1><addressLine2>a2</addressLine2><city>c</city><state>s</state><zip>z</zip>"
        "<number></number><additionalDetails><mobile>0170</mobile><emailAddress>ann@x</emailAddress>"
        "<department>d</department><lastName>Not read here</lastName></additionalDetails>"
        "<unknown>ignored</unknown></directoryDetails></groupDirectory></Group>";
    root_.write(kFile, xml);
    on_main([](CContactBroadSoftModel& m) {
        m.MyMakeReadyForDownload(kKey);
        // The assertions leave the lambda when the reading or the conversion fails, so the members
        // are not read through a null pointer.
        ASSERT_TRUE(m.MyLoadDataFromFile(kKey, kFile));
        const NS_DIRECTORY::ContactBroadSoftGroup* g = NS_DIRECTORY::Base2Group(m.MyFindItemData(kKey)->m_listItem.front());
        ASSERT_NE(g, nullptr);
        // The last name is still "Orr": the one inside the additional details is not taken,
        // although the mobile number, e-mail address and department there are.
        EXPECT_EQ(g->m_strUserId + g->m_strGroupId + g->m_strFirstName + g->m_strLastName + g->m_strExtension,
                  "u1g1AnnOrr11");
        EXPECT_EQ(g->m_strNumber, "");  // a later empty element overwrites
        EXPECT_EQ(g->m_strMobile + "|" + g->m_strEmail + "|" + g->m_strDepartment, "0170|ann@x|d");
        // m_strExtra comes last and adds nothing to the expected text, so the unknown element has
        // left no trace in it.
        EXPECT_EQ(g->m_strYahooId + g->m_strPaper + g->m_strTitle + g->m_strLocation + g->m_strAddressLine1 +
                      g->m_strAddressLine2 + g->m_strCity + g->m_strState + g->m_strZip + g->m_strExtra,
                  "yptla1a2csz");
    });
}

TEST_F(DocumentsTest, LatinOneDocumentsAreConverted) {
    // The declared encoding decides the conversion: the single byte E9 becomes C3 A9 and FC
    // becomes C3 BC.
    const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Personal><entry><name>Ren\xE9 M\xFCller</name>"
                              "</entry></Personal>";
    EXPECT_EQ(load(latin).entries, std::vector<std::string>{"Ren\xC3\xA9 M\xC3\xBCller|"});
    // The same name already in UTF-8 must come out unchanged; converting it again would turn each
    // of its two bytes into a character of its own.
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Personal><entry><name>Ren\xC3\xA9</name>"
                             "</entry></Personal>";
    EXPECT_EQ(load(utf8).entries, std::vector<std::string>{"Ren\xC3\xA9|"});
}

TEST_F(DocumentsTest, TheNextPageIsAskedForOnlyWhileEntriesAreMissing) {
    // A null pointer leaves the element out altogether, which is a different case from an element
    // that says 0.
    const auto counts = [](const char* count, const char* total) {
        return std::string(count ? "<numberOfRecords>" + std::string(count) + "</numberOfRecords>" : "") +
               (total ? "<totalAvailableRecords>" + std::string(total) + "</totalAvailableRecords>" : "");
    };
    // The first case holds 50 of 120 entries, so the next page starts at 50 + 1 = 51 and asks for
    // 50 again. With 100 entries there before, the last 20 make 120 and nothing is missing. Equal
    // count and total end the paging even when only 3 of 5 entries came.
    const struct {
        const char* name;
        std::string xml;
        int already;
        std::vector<std::string> jobs;
    } cases[] = {
        {"50 of 120 into an empty list", group(counts("50", "120"), 1, 50), 0, {kKey + "?start=51&results=50"}},
        {"the last 20 of 120", group(counts("20", "120"), 101, 20), 100, {}},
        {"equal counts", group(counts("50", "50"), 1, 50), 0, {}},
        {"equal count texts, more wanted", group(counts("5", "5"), 1, 3), 0, {}},
        {"no total", group(counts("50", nullptr), 1, 50), 0, {}},
        {"no count", group(counts(nullptr, "120"), 1, 50), 0, {}},
        // A page that brings nothing, or says it holds nothing, would come back the same for ever.
        {"a page without entries", group(counts("50", "120"), 1, 0), 50, {}},
        {"a count of 0", group(counts("0", "120"), 1, 50), 0, {}},
    };
    for (const auto& c : cases) {
        const Loaded loaded = load(c.xml, c.already);
        EXPECT_TRUE(loaded.result) << c.name;
        EXPECT_EQ(loaded.jobs, c.jobs) << c.name;
        // The state has to agree with the jobs: a list that waits for a page is at 2 again, and
        // one that is finished, or cannot go on, stays at 3.
        EXPECT_EQ(loaded.status, c.jobs.empty() ? 3 : 2) << c.name;
    }
    // The first case is read once more because the later cases have replaced its list. Both counts
    // must be kept in the list as numbers, next to all 50 entries.
    const Loaded counted = load(group(counts("50", "120"), 1, 50));
    on_main([](CContactBroadSoftModel& m) {
        EXPECT_EQ(m.MyFindItemData(kKey)->m_nCountPerPage, 50);
        EXPECT_EQ(m.MyFindItemData(kKey)->m_nServerTotalCount, 120);
    });
    EXPECT_EQ(counted.entries.size(), 50u);
}

TEST_F(DocumentsTest, CustomIndexKeepsTheNamesInUse) {
    // Without a stored choice the first five names are put in use. A stored choice keeps its own
    // order, so "Sales,Ops" stays although the index offers Ops first. A stored name is looked for
    // as text in the offer, which is why "Sales" stays when only "Sales2" is offered.
    const struct {
        const char* name;
        std::vector<std::string> offered;
        const char* storedUse;
        const char* all;
        const char* use;
    } cases[] = {
        {"seven, no choice: the first five", {"A", "B", "C", "D", "E", "F", "G"}, "", "A,B,C,D,E,F,G", "A,B,C,D,E"},
        {"three, no choice: all", {"A", "", "B", "C"}, "", "A,B,C", "A,B,C"},
        {"a name no longer offered is dropped", {"Ops", "Sales"}, "Sales,Gone,Ops", "Ops,Sales", "Sales,Ops"},
        {"a stored text inside the offer stays", {"Sales2", "Ops"}, "Sales", "Sales2,Ops", "Sales"},
    };
    for (const auto& c : cases) {
        root_.write(kFile, support::xsi::custom_index_document(c.offered));
        // The stored choice must be in place before the index is read, as the reader compares it
        // with the offer and writes the result back to the same key.
        configParser_SetConfigString("BsftCustomListUse", c.storedUse);
        std::string names;
        EXPECT_TRUE(on_main([&](CContactBroadSoftModel& m) { return m.MyLoadCustomListFromFile(names, kFile); })) << c.name;
        EXPECT_EQ(configParser_GetConfigString("BsftCustomListAll"), c.all) << c.name;
        EXPECT_EQ(configParser_GetConfigString("BsftCustomListUse"), c.use) << c.name;
        // The names handed back are the ones now in use, not everything offered.
        EXPECT_EQ(names, c.use) << c.name;
    }
    // Without "CustomContact", or cut, the keys stay.
    for (const char* xml : {"<Other/>", "<CustomContact><directory><name>X</name></directory><directory><name>Y"}) {
        root_.write(kFile, xml);
        std::string names;
        EXPECT_FALSE(on_main([&](CContactBroadSoftModel& m) { return m.MyLoadCustomListFromFile(names, kFile); })) << xml;
        // The expected text is what the last case above stored, so a case added after it changes
        // this value too. In the cut index the first name is complete, yet even that one must not
        // reach the key.
        EXPECT_EQ(configParser_GetConfigString("BsftCustomListAll"), "Sales2,Ops") << xml;
    }
}

}  // namespace
}  // namespace directory_test
