// The contact pages in headless chromium: the favourites arranged with the page's buttons; a
// contact XML file uploaded through a file field and the exchange file downloaded; the CSV export
// downloaded (python's csv module reads its rows), uploaded again, previewed and imported with
// the columns chosen in the page. xmllint checks the files the pages write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "browser_fixture.h"
#include "knobstore.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"

namespace servlettest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

// Drives the contact pages in a browser while a handler on the phone object takes the phone's part
// in the file exchange. Page and phone pass contact XML through this one file. For a kConfigChange
// message with wparam 46, lparam 1 makes the handler write exported into it, and another value
// makes it keep what the page wrote, in received and in /tmp/received.xml. A test therefore sets
// exported before it starts the browser and looks at the received data after the browser has
// ended.
constexpr const char* kExchange = "/config/data/contact_xported.xml";
constexpr WPARAM kContactExchange = 46;

// The contact file buttons of the local contacts page.
constexpr const char* kButtons =
    ""
    "<form id=\"xmlForm\" method=\"post\" enctype=\"multipart/form-data\" "
    "action=\"/servlet?p=contacts-preview&amp;q=importxml\">"
    "<input type=\"file\" id=\"frameUploadXMLFile\" name=\"frameUploadXMLFile\"></form>"
    "<form id=\"csvForm\" method=\"post\" enctype=\"multipart/form-data\" "
    "action=\"/servlet?p=contacts-preview&amp;q=uploadcvs\">"
    "<input type=\"hidden\" name=\"showtitle\" value=\"1\">"
    "<input type=\"file\" id=\"frameUploadCVSFile\" name=\"frameUploadCVSFile\"></form>"
    "<a id=\"exportXml\" href=\"/servlet?p=contacts-preview&amp;q=exportxml\">XML</a>"
    "<a id=\"exportCsv\" href=\"/servlet?p=contacts-preview&amp;q=exportcvs\">CSV</a>"
    "";

// Runs a program to its end; what it printed, or "(failed)".
std::string output_of(const std::vector<std::string>& argv, const std::string& file) {
    // The program's output goes into file, which is read after the program has ended with code 0.
    // A timeout, an end by a signal or another code gives "(failed)" instead.
    support::ChildProcess child({argv, support::environment_with({}), file});
    const auto status = child.wait(milliseconds(30000));
    if (!status || !status->exited() || status->code() != 0) return "(failed)";
    // An unreadable file gives the same empty text as a program that printed nothing. For xmllint
    // with --noout that empty text is the good result.
    return support::read_file(file).value_or("");
}

class ContactsBrowserTest : public BrowserTest {
protected:
    void SetUp() override {
        // Installed before the base setup, so that no exchange message can arrive without its
        // handler.
        phone.answer(kConfigChange, [this](const support::QueueMessage& message, int) -> LRESULT {
            // Other configuration changes are answered with 0 and touch no file.
            if (message.wparam != kContactExchange) return 0;
            std::lock_guard<std::mutex> hold(mutex);
            if (message.lparam == 1) {
                root.write(kExchange, exported);
            } else {
                // "(none)" means that a message came but no file was there; the initial
                // "(nothing)" means that no message came at all.
                received = root.exists(kExchange) ? root.read(kExchange) : "(none)";
                // The copy outlives the exchange file, so a test can give it to xmllint and
                // pugixml later.
                if (root.exists(kExchange)) fs::copy_file(root.path(kExchange), root.path("/tmp/received.xml"),
                                                          fs::copy_options::overwrite_existing);
            }
            return 0;
        });
        BrowserTest::SetUp();
        // A skip or a fatal failure in the base setup returns here like a normal end, so it has to
        // be asked for before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        support::write_file(root.path("/tmp/buttons.html"), kButtons);
        downloads = root.path("/tmp/browser-downloads");
        fs::create_directories(downloads);
    }

    // Runs the steps in contacts_browser.py ("buttons" shows the buttons in the open page).
    std::string run_steps(const std::vector<std::string>& steps) {
        // Each call gets a step file of its own: contact-steps1.txt, then contact-steps2.txt.
        const std::string file = root.path("/tmp/contact-steps" + std::to_string(++runs) + ".txt");
        std::string text;
        // One step to a line, in the order in which they are run.
        for (const std::string& line : steps) text += line + "\n";
        support::write_file(file, text);
        return run_script("contacts_browser.py", {file, root.path("/tmp/buttons.html")});
    }
    // Returns a copy made under the lock, since the handler may be writing received at the same
    // time.
    std::string last_received() {
        std::lock_guard<std::mutex> hold(mutex);
        return received;
    }

    // Held by the handler while it uses exported or received, and by last_received.
    std::mutex mutex;
    std::string exported;
    std::string received = "(nothing)";
    std::string downloads;
    int runs = 0;
};

TEST_F(ContactsBrowserTest, FavouritesAreArrangedWithThePagesButtons) {
    SUPPORT_REQUIRE(access(XMLLINT, X_OK) == 0, "xmllint is not installed");
    configParser_SetConfigString("BSFTActive", "0");
    // At the start history is off, localdirectory has priority 1 and networkcalllog priority 2.
    root.write("/config/data/favorite_setting.xml",
               "<root_favorite_set><item id_name=\"history\" display_name=\"\" priority=\"\" enable=\"0\"/>"
               "<item id_name=\"localdirectory\" display_name=\"Mine\" priority=\"1\" enable=\"1\"/>"
               "<item id_name=\"networkcalllog\" display_name=\"\" priority=\"2\" enable=\"1\"/></root_favorite_set>");
    root.write("/config/data/super_search.xml", "<root_super_search/>");
    const std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=contacts-favorite&q=load"}),
        step({"options", "on before", "enabled"}),
        step({"choose", "disabled", "history"}),
        step({"click", "favoriteOn"}),
        step({"choose", "enabled", "history"}),
        step({"click", "favoriteUp"}),
        step({"submit", "favoriteForm"}),
        step({"url", "after"}),
        step({"options", "on after", "enabled"}),
    });
    // networkcalllog is enabled in the file, yet with BSFTActive at 0 the page does not list it.
    EXPECT_EQ(shown(out, "on before"), "localdirectory") << out;
    EXPECT_EQ(shown(out, "after"), "/servlet?p=contacts-favorite&q=load");
    EXPECT_EQ(shown(out, "on after"), "history,localdirectory");
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(root.path("/config/data/favorite_setting.xml").c_str()));
    std::vector<std::string> items;
    for (pugi::xml_node item : document.document_element().children("item"))
        items.push_back(std::string(item.attribute("id_name").value()) + ":" + item.attribute("priority").value());
    // History is switched on below localdirectory and then moved up, so the two are numbered 1 and
    // 2. networkcalllog was not in the page's list and keeps its former 2, which is why that
    // number appears twice.
    EXPECT_EQ(items, std::vector<std::string>({"history:1", "localdirectory:2", "networkcalllog:2"}));
    EXPECT_EQ(output_of({XMLLINT, "--noout", root.path("/config/data/favorite_setting.xml")},
                        root.path("/tmp/lint.out")),
              "");
}

TEST_F(ContactsBrowserTest, ContactXmlGoesUpAndComesDownAsItIs) {
    const std::string upload = root.path("/tmp/contacts.xml");
    support::write_file(upload, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_contact>\n"
                                "\t<contact display_name=\"Upload\" office_number=\"1\"/>\n</root_contact>\n");
    // Two top elements and a name in raw UTF-8 bytes: reading this as one XML document and writing
    // it again would not give the same bytes, so the comparison at the end shows that the file is
    // passed on untouched.
    exported = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_group/>\n<root_contact>\n"
               "\t<contact display_name=\"J\xC3\xBCrgen\" office_number=\"100\"/>\n</root_contact>\n";
    // The buttons are put in a second time because submitting the form leaves the page that held
    // them.
    const std::string out = run_steps({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"buttons"}),
        step({"attach", "frameUploadXMLFile", upload}),
        step({"submit", "xmlForm"}),
        step({"url", "after import"}),
        step({"buttons"}),
        step({"download", "exportXml", downloads, "contact.xml"}),
    });
    EXPECT_EQ(shown(out, "after import"), "/servlet?p=contactsbasic&q=load&num=1&group=0") << out;
    EXPECT_EQ(last_received(), support::read_file(upload).value());
    EXPECT_EQ(support::read_file(downloads + "/contact.xml").value_or("(none)"), exported);
}

TEST_F(ContactsBrowserTest, TheCsvExportReadsBackAndImportsWithTheChosenColumns) {
    SUPPORT_REQUIRE(access(XMLLINT, X_OK) == 0 && access(PYTHON3, X_OK) == 0,
                    "xmllint or python3 is not installed");
    root.write("/config/data/contact_group_list.xml",
               "<root_group><group id_name=\"0\" display_name=\"All Contacts\"/>"
               "<group id_name=\"3\" display_name=\"Family\"/></root_group>");
    // The first name holds a comma and the second holds quotes, the two things a CSV writer has to
    // quote. The second contact also lacks most attributes, among them the group.
    root.write("/config/data/contact_list.xml",
               "<root_contact><contact display_name=\"Doe, Jane\" office_number=\"100\" mobile_number=\"\" "
               "other_number=\"\" line=\"1\" ring=\"\" group_id_name=\"3\" default_photo=\"\"/>"
               "<contact display_name=\"Say &quot;hi&quot;\" office_number=\"200\"/></root_contact>");
    const std::string csv = downloads + "/contact.csv";
    std::string out = run_steps({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"buttons"}),
        step({"download", "exportCsv", downloads, "contact.csv"}),
    });
    ASSERT_TRUE(fs::exists(csv)) << out;
    // python's csv module: the same rows and fields.
    const std::string rows = output_of(
        {PYTHON3, "-c",
         "import csv,sys\nfor row in csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')):\n"
         "    print('|'.join(row))",
         csv},
        root.path("/tmp/rows.out"));
    // Group 3 is written by its name, Family, and the contact without a group gets All Contacts.
    // Missing attributes become empty fields, so each row has the nine fields of the title row.
    EXPECT_EQ(rows,
              "display_name|office_number|mobile_number|other_number|line|ring|group_id_name|default_photo|photo_data\n"
              "Doe, Jane|100|||1||Family||\n"
              "Say \"hi\"|200|||||All Contacts||\n")
        << rows;

    // The columns are counted from 1. The second one, exported as office_number, is deliberately
    // given the value 3, which stands for mobile_number; columns left alone are not imported.
    out = run_steps({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"buttons"}),
        step({"attach", "frameUploadCVSFile", csv}),
        step({"submit", "csvForm"}),
        step({"text", "columns", "colcount"}),
        step({"count", "records", "#preview tr.record"}),
        step({"choose", "col1", "1"}),
        step({"choose", "col2", "3"}),
        step({"choose", "col7", "7"}),
        step({"click", "delOld"}),
        step({"submit", "importForm"}),
        step({"url", "after import"}),
    });
    EXPECT_EQ(shown(out, "columns"), "9") << out;
    // The title row is not counted as a record.
    EXPECT_EQ(shown(out, "records"), "2");
    EXPECT_EQ(shown(out, "after import"), "/servlet?p=contactsbasic&q=load&num=1&group=");
    const std::string file = root.path("/tmp/received.xml");
    EXPECT_EQ(output_of({XMLLINT, "--noout", file}, root.path("/tmp/lint.out")), "");
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(file.c_str())) << last_received();
    std::vector<std::string> contacts;
    for (pugi::xml_node contact : document.child("root_contact").children("contact")) {
        std::string text;
        // Attributes are joined in document order, so the comparison below checks their order as
        // well.
        for (pugi::xml_attribute attribute : contact.attributes())
            text += std::string(attribute.name()) + "=" + attribute.value() + ";";
        contacts.push_back(text);
    }
    // The number 100 has moved to mobile_number as chosen. The quotes around hi are doubled
    // because the CSV reader does not collapse them.
    EXPECT_EQ(contacts, std::vector<std::string>({"display_name=Doe, Jane;mobile_number=100;group_id_name=Family;",
                                                  "display_name=Say \"\"hi\"\";mobile_number=200;group_id_name=All Contacts;"}));
    // An lparam of 3 is not 1, so this message took the handler's receiving branch.
    const auto request = phone.wait_for(kConfigChange, support::with_params(kContactExchange, 3), milliseconds(1000));
    EXPECT_TRUE(request);
}

}  // namespace
}  // namespace servlettest
