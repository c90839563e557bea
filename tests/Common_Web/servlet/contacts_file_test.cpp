// The contact file page in the container's server: XML import and export through the phone
// application's exchange request (the stand-in answers it by script and reads or writes the
// exchange file), the CSV export, preview and import with their photos, the table dropped by
// another page, and calls in progress.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "ContactsCsv.h"
#include "WebBase64.h"
#include "servlet_fixture.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/files.h"

namespace servlettest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

// Runs the contacts-preview operations against a phone whose answers to the exchange request are
// scripted by the fixture. For an import the page leaves a file at the exchange path and sends the
// request, and the handler copies the file at that moment; for an export the handler writes the
// file and the page sends it on. CSV import takes two calls: the preview uploads and parses a
// table that the server holds, and the import then maps its columns. The tests compare the answer,
// the copied file, the request numbers and what is left on disk.
constexpr const char* kExchange = "/config/data/contact_xported.xml";
constexpr const char* kContacts = "/config/data/contact_list.xml";
constexpr const char* kGroups = "/config/data/contact_group_list.xml";
constexpr const char* kPhotos = "/data/userdata/contact-image/";
constexpr const char* kBom = "\xEF\xBB\xBF";
// The column order is also the numbering used by arrcol, counted from 1: display_name is 1,
// office_number 2, default_photo 8 and photo_data 9.
constexpr const char* kHeader =
    "display_name,office_number,mobile_number,other_number,line,ring,group_id_name,default_photo,photo_data\r\n";
// The wparam of the exchange request. Its lparam tells the kind: 0 for an XML import, 1 for an
// export, 2 for a CSV import that appends and 3 for one that replaces.
constexpr WPARAM kContactExchange = 46;

// The label the page carries when it shows a message instead of redirecting; the text has to match
// to the closing quote.
std::string notice(const std::string& text) { return "data-label=\"setTimeout$contactsbasic$" + text + "\""; }

// Holds the scripted side of the exchange. A test sets reply and exported before it calls the
// page, then reads requests and received through the locking helpers.
class ContactsFileTest : public ServletServerTest {
protected:
    void SetUp() override {
        // Puts a file in the photo folder so that the folder exists before a test or the page
        // stores a picture there.
        root.write(std::string(kPhotos) + ".keep", "");
        // Group 2 has a comma in its name, so the CSV export must quote it. Group 0 is the one a
        // contact without a group id falls into.
        root.write(kGroups,
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_group>\n"
                   "\t<group id_name=\"0\" display_name=\"All Contacts\" ring=\"\" read_only=\"1\"/>\n"
                   "\t<group id_name=\"1\" display_name=\"Blacklist\" ring=\"\" read_only=\"1\"/>\n"
                   "\t<group id_name=\"2\" display_name=\"Sales, North\" ring=\"\" read_only=\"0\"/>\n"
                   "</root_group>\n");
        // Registered before the base set-up, so it is in place before the first request to the
        // server. Other configuration changes are answered with 0 and not recorded.
        phone.answer(kConfigChange, [this](const support::QueueMessage& message, int) -> LRESULT {
            if (message.wparam != kContactExchange) return 0;
            std::lock_guard<std::mutex> hold(mutex);
            requests.push_back(message.lparam);
            if (message.lparam == 1) {
                root.write(kExchange, exported);
            } else {
                // The content is copied here because the page deletes the exchange file after a
                // successful import; "(none)" records that the request came without a file.
                received.push_back(root.exists(kExchange) ? root.read(kExchange) : "(none)");
            }
            return reply;
        });
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
    }

    std::string run(const std::string& operation, const std::string& more = "") {
        return get("/servlet?p=contacts-preview&q=" + operation + more, admin);
    }
    std::string send(const std::string& operation, const std::vector<FormPart>& parts) {
        return upload("/servlet?p=contacts-preview&q=" + operation, parts, admin);
    }
    // Uploads the CSV and so sets the table that a later import call uses. The import form itself
    // carries only the mapping and the options.
    std::string preview(const std::string& csv, const std::string& showTitle = "0") {
        return body_of(send("uploadcvs", {{"showtitle", showTitle}, {"frameUploadCVSFile", csv, "book.csv"}}));
    }
    std::string import(const std::string& form) {
        return post("/servlet?p=contacts-preview&q=importcsv", form, admin);
    }
    // The contact elements of the last exchange file the stand-in received, as attribute lists.
    std::vector<std::vector<std::pair<std::string, std::string>>> imported() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::vector<std::pair<std::string, std::string>>> contacts;
        pugi::xml_document document;
        if (received.empty() || !document.load_string(received.back().c_str())) return contacts;
        EXPECT_STREQ(document.document_element().name(), "root_contact");
        for (pugi::xml_node contact : document.document_element().children("contact")) {
            contacts.emplace_back();
            for (pugi::xml_attribute attribute : contact.attributes())
                contacts.back().emplace_back(attribute.name(), attribute.value());
        }
        return contacts;
    }
    std::string last_received() {
        std::lock_guard<std::mutex> hold(mutex);
        return received.empty() ? "(nothing)" : received.back();
    }
    std::vector<LPARAM> sent() {
        std::lock_guard<std::mutex> hold(mutex);
        return requests;
    }
    // Looks for temporary files by the start of their names, in the two folders where the uploads
    // are put.
    bool uploads_left() {
        for (const auto& entry : fs::directory_iterator(root.path("/config")))
            if (entry.path().filename().string().rfind("fileupload_", 0) == 0) return true;
        for (const auto& entry : fs::directory_iterator(root.path("/tmp")))
            if (entry.path().filename().string().rfind("CSVFile_", 0) == 0) return true;
        return false;
    }
    // Tests that need real pictures ask this first, because both programs have to be executable on
    // the machine.
    static bool imagemagick() { return access(CONVERT, X_OK) == 0 && access(IDENTIFY, X_OK) == 0; }
    // A picture made by ImageMagick under /tmp; its bytes.
    std::string picture(const std::string& name) {
        const std::string file = root.path("/tmp/" + name);
        support::ChildProcess child({{CONVERT, "-size", "20x20", "xc:blue", file}, support::environment_with({}), ""});
        const auto status = child.wait(milliseconds(30000));
        EXPECT_TRUE(status && status->exited() && status->code() == 0);
        return support::read_file(file).value_or("");
    }
    static std::string encoded(const std::string& bytes) {
        // Room for the padded text and its end: 20 bytes encode to 28 characters, and 20 * 4 / 3 +
        // 8 gives 34. The vector starts zero-filled, so the text is terminated when it is read as
        // a C string.
        std::vector<unsigned char> text(bytes.size() * 4 / 3 + 8);
        Base64Enc(text.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        return reinterpret_cast<const char*>(text.data());
    }

    std::string admin;
    std::mutex mutex;
    LRESULT reply = 0;
    std::string exported;
    std::vector<LPARAM> requests;
    std::vector<std::string> received;
};

// Only reply 0 leads to a redirect; the other codes stay on a notice, with 13 and -1 sharing one.
// The exchange file is gone after each reply, unlike after a failed CSV import.
TEST_F(ContactsFileTest, XmlImportAnswersByTheReplyAndLeavesNoFileBehind) {
    // Two root elements make this no well-formed document, so it arrives unchanged only if the
    // page passes the bytes on without parsing them.
    const std::string xml = "<?xml version=\"1.0\"?><root_group/><root_contact><contact display_name=\"A\"/></root_contact>";
    struct Case {
        LRESULT reply;
        std::string location, label;
    };
    const Case cases[] = {{0, "/servlet?p=contactsbasic&q=load&num=1&group=0", ""},
                          {12, "(none)", "Error:Contact is asyncing!"},
                          {13, "(none)", "Error:Upload error!"},
                          {-1, "(none)", "Error:Upload error!"},
                          {3, "(none)", "Error:Duplcate contact!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        reply = c.reply;
        const std::string answer = send("importxml", {{"frameUploadXMLFile", xml, "contacts.xml"}});
        EXPECT_EQ(header_value(answer, "Location"), c.location);
        if (!c.label.empty()) {
            EXPECT_THAT(body_of(answer), HasSubstr(notice(c.label)));
        }
        EXPECT_EQ(last_received(), xml);  // the upload became the exchange file
        EXPECT_FALSE(root.exists(kExchange));
        EXPECT_FALSE(uploads_left());
    }
    // One request of kind 0 for each case, which shows that a failure is not tried again.
    EXPECT_THAT(sent(), ElementsAre(0, 0, 0, 0, 0));

    // No upload: the notice, and nothing asked of the phone application.
    const std::string answer = send("importxml", {{"frameUploadXMLFile", "not a file"}});
    EXPECT_THAT(body_of(answer), HasSubstr(notice("Error:Import contact file error!")));
    EXPECT_EQ(sent().size(), 5u);
}

TEST_F(ContactsFileTest, XmlExportSendsTheExchangeFileAsItIs) {
    exported = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_group/>\n<root_contact>";
    // Builds a body of about 7 KB with two-byte UTF-8 characters, so a cut or a count in
    // characters would show. The escape \xA4 ends before m, which is not a hex digit.
    for (int i = 0; i < 200; ++i) exported += "\n\t<contact display_name=\"N\xC3\xA4me " + std::to_string(i) + "\"/>";
    exported += "\n</root_contact>\n";
    const std::string answer = run("exportxml");
    EXPECT_EQ(header_value(answer, "Content-Type"), "text/xml");
    EXPECT_EQ(header_value(answer, "Content-disposition"), "attachment; filename=contact.xml");
    EXPECT_EQ(body_of(answer), exported);
    EXPECT_EQ(root.read(kExchange), exported);  // the file stays
    EXPECT_THAT(sent(), ElementsAre(1));

    // A refused export must not send the old exchange file, which is still on disk from the first
    // half.
    reply = 7;
    const std::string failed = run("exportxml");
    EXPECT_THAT(body_of(failed), HasSubstr(notice("Error:Export contact file error!")));
    EXPECT_EQ(header_value(failed, "Content-disposition"), "(none)");  // the notice is shown, not saved
}

// The call check comes before the operation's own work: no request reaches the phone, and the CSV
// export does not even send its byte order mark.
TEST_F(ContactsFileTest, DuringACallEveryOperationOnlyShowsTheNotice) {
    phone.answer(kWorkStatus, 0);
    for (const char* operation : {"importxml", "exportxml", "uploadcvs", "importcsv", "exportcvs"}) {
        SCOPED_TRACE(operation);
        const std::string answer = run(operation);
        EXPECT_THAT(body_of(answer), HasSubstr("Talking, Please wait..."));
        EXPECT_THAT(answer, Not(HasSubstr(kBom)));
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_THAT(body_of(run("load")), Not(HasSubstr("Talking")));  // no such operation: 404
}

// Compares the whole CSV byte for byte. Fields with a comma or a quote are quoted, and photo data
// is added only for a Config: photo with a plain file name.
TEST_F(ContactsFileTest, CsvExportQuotesWhatWouldSplitALineAndCarriesUserPhotos) {
    SUPPORT_REQUIRE(imagemagick(), "ImageMagick is not installed");
    EXPECT_EQ(body_of(run("exportcvs")), kBom);  // no contact file
    const std::string photo = picture("face.png");
    root.write(std::string(kPhotos) + "face.png", photo);
    // This file exists, so the empty photo data of the contact Up comes from its path and not from
    // a missing file.
    root.write("/data/userdata/secret.txt", "not a photo");
    root.write(kContacts,
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root_contact>\n"
               "\t<contact display_name=\"Doe, Jane\" office_number=\"100\" mobile_number=\"\" other_number=\"\" "
               "line=\"1\" ring=\"Ring2.wav\" group_id_name=\"2\" default_photo=\"Config:face.png\"/>\n"
               "\t<contact display_name=\"Say &quot;hi&quot;\" office_number=\"200\" group_id_name=\"9\" "
               "default_photo=\"Resource:default.png\"/>\n"
               "\t<contact display_name=\"Up\" default_photo=\"Config:../secret.txt\"/>\n"
               "\t<contact display_name=\"Empty\" default_photo=\"Config:\"/>\n"
               "\t<contact display_name=\"Deep\" default_photo=\"Config:a/b\"/>\n"
               "</root_contact>\n");
    const std::string answer = run("exportcvs");
    EXPECT_EQ(header_value(answer, "Content-disposition"), "attachment; filename=contact.csv");
    const std::string body = body_of(answer);
    // Group ids are turned into names: 2 gives Sales, North, the unknown 9 gives an empty field,
    // and a missing id gives All Contacts. The default_photo text is exported as stored even when
    // no data goes with it.
    const std::string expected = std::string(kBom) + kHeader +
                                 "\"Doe, Jane\",100,,,1,Ring2.wav,\"Sales, North\",Config:face.png," + encoded(photo) +
                                 "\r\n\"Say \"\"hi\"\"\",200,,,,,,Resource:default.png,\r\n"
                                 "Up,,,,,,All Contacts,Config:../secret.txt,\r\nEmpty,,,,,,All Contacts,Config:,\r\n"
                                 "Deep,,,,,,All Contacts,Config:a/b,\r\n";  // no group id reads as 0
    EXPECT_EQ(body, expected);

    // The reader takes the quoted name as one field (its quotes doubled as they stand).
    CsvTable table;
    // Skips the three bytes of the byte order mark. Six records are the header and five contacts.
    ASSERT_EQ(ParseCsvText(body.data() + 3, static_cast<int>(body.size() - 3), table), 6);
    EXPECT_EQ(table[1].size(), 9u);
    EXPECT_EQ(table[1][0], "Doe, Jane");
    EXPECT_EQ(table[1][6], "Sales, North");
    EXPECT_EQ(table[2][0], "Say \"\"hi\"\"");
}

// The first record fixes the number of columns at three: Amy's row is filled up with empty cells
// and the fourth value of the last row is dropped.
TEST_F(ContactsFileTest, PreviewShowsTitlesColumnsAndCutRecords) {
    const std::string long_value(60, 'x');
    const std::string page = preview("Name,Phone,Note\nBob,100," + long_value + "\nAmy\n<b>,1,2,3\n", "1");
    EXPECT_EQ(element_text(page, "colcount"), "3");
    EXPECT_EQ(element_text(page, "filename"), "book.csv");
    EXPECT_THAT(page, HasSubstr("<th class=\"title\">Name</th><th class=\"title\">Phone</th><th class=\"title\">Note</th>"));
    // The 60 characters are cut to 49 for display. Rows are numbered from 1 without the title
    // record.
    EXPECT_THAT(page, HasSubstr("<td>1</td><td>Bob</td><td>100</td><td>" + long_value.substr(0, 49) + "</td>"));
    EXPECT_THAT(page, HasSubstr("<td>2</td><td>Amy</td><td></td><td></td>"));
    EXPECT_THAT(page, HasSubstr("<td>3</td><td>&lt;b&gt;</td><td>1</td><td>2</td></tr>"));
    EXPECT_THAT(page, HasSubstr("id=\"col3\""));
    EXPECT_THAT(page, Not(HasSubstr("id=\"col4\"")));
    // The option value is the field number that the import later expects in arrcol.
    EXPECT_THAT(page, HasSubstr("<option value=\"9\">photo_data</option>"));
    EXPECT_FALSE(uploads_left());

    // Without the title flag the first record is data and becomes row 1.
    const std::string untitled = preview("Name,Phone\n", "0");
    EXPECT_THAT(untitled, Not(HasSubstr("class=\"title\"")));
    EXPECT_THAT(untitled, HasSubstr("<td>1</td><td>Name</td><td>Phone</td>"));
    EXPECT_THAT(body_of(send("uploadcvs", {{"showtitle", "1"}})), HasSubstr(notice("Get CSVFile data error!")));
}

TEST_F(ContactsFileTest, ImportMapsColumnsAndAsksToAppendOrReplace) {
    preview("Bob,x,123\n");
    // A position in arrcol is a CSV column and its number a field; 0 skips the column. So 1,0,2
    // takes Bob as the name, drops x and makes 123 the office number.
    EXPECT_EQ(header_value(import("arrcol=1,0,2"), "Location"), "/servlet?p=contactsbasic&q=load&num=1&group=");
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    EXPECT_THAT(imported(), ElementsAre(Attributes{{"display_name", "Bob"}, {"office_number", "123"}}));
    EXPECT_FALSE(root.exists(kExchange));

    preview("Name,Phone\nBob,123\n", "1");
    import("arrcol=1,2&showtitle=1&delOld=1");
    EXPECT_THAT(imported(), ElementsAre(Attributes{{"display_name", "Bob"}, {"office_number", "123"}}));
    preview("Name,Phone\n", "1");
    import("arrcol=1,2&showtitle=1&delOld=1");
    // A table with only its title gives no contacts, but the replace request is still sent, as the
    // third entry of the list below shows.
    EXPECT_TRUE(imported().empty());
    import("arrcol=1,1,2&delOld=0");  // a field mapped twice keeps its first column
    // No new preview was made, so the table outlives an import. Without showtitle its title record
    // is now a contact: Name fills field 1, Phone is mapped to 1 again and ignored, and there is
    // no third cell for field 2.
    EXPECT_THAT(imported(), ElementsAre(Attributes{{"display_name", "Name"}}));
    // Append is 2 and replace is 3; the first call, which sent no delOld, counts as append.
    EXPECT_THAT(sent(), ElementsAre(2, 3, 3, 2));

    // A failure keeps the exchange file and shows the code's notice.
    reply = 5;
    EXPECT_THAT(body_of(import("arrcol=1")), HasSubstr(notice("Error:Too many local contact!")));
    EXPECT_TRUE(root.exists(kExchange));
}

// Loading a different page between preview and import discards the table. The import still sends a
// document with the contact root, only without contacts, so the last check is needed to tell this
// from no file at all.
TEST_F(ContactsFileTest, AnotherPageDropsThePreviewTable) {
    preview("Bob,123\n");
    get("/servlet?p=contacts-favorite&q=load", admin);
    import("arrcol=1,2");
    EXPECT_TRUE(imported().empty());
    EXPECT_THAT(last_received(), HasSubstr("<root_contact"));
}

// Each row pairs photo data with a photo name in a different way. A name that would leave the
// folder, is empty or has a separator is dropped from the contact and stores nothing.
TEST_F(ContactsFileTest, PhotosAreStoredOnlyUnderPlainNames) {
    SUPPORT_REQUIRE(imagemagick(), "ImageMagick is not installed");
    const std::string data = encoded(picture("pic.png"));
    // The content is no picture, because for a row without data only the existence of the file
    // counts.
    root.write(std::string(kPhotos) + "kept.png", "x");
    // This is where Config:../x would lead from the photo folder, so the file shows whether a
    // write got out.
    root.write("/data/userdata/x", "outside");
    preview("Ann," + data + "\n"                            // photo data only: named after the contact
            "Ben,,Config:kept.png\n"                         // no data, the file exists
            "Cid,,Config:gone.png\n"                         // no data, no file
            "Dee,,Resource:built-in.png\n"                   // not a user photo
            "Eve," + data + ",Config:../x\n"                 // names outside the folder
            "Fay," + data + ",Config:\n"
            "Gus," + data + ",Config:a/b\n"
            "Hal,,Config:..\\x\n"
            "Ivy," + data + ",Config:new face.png\n");      // data and a plain name: stored
    import("arrcol=1,9,8");
    const auto contacts = imported();
    // Must hold before photo_of indexes the contacts; a dropped photo does not drop its contact.
    ASSERT_EQ(contacts.size(), 9u);
    const auto photo_of = [&](std::size_t i) {
        for (const auto& attribute : contacts[i])
            if (attribute.first == "default_photo") return attribute.second;
        return std::string("(none)");
    };
    EXPECT_EQ(photo_of(0), "Config:Ann.png");
    EXPECT_TRUE(root.exists(std::string(kPhotos) + "Ann.png"));
    EXPECT_EQ(photo_of(1), "Config:kept.png");
    EXPECT_EQ(photo_of(2), "(none)");
    EXPECT_EQ(photo_of(3), "Resource:built-in.png");
    // Rows 4 to 7 are Eve, Fay, Gus and Hal, whose names are not plain.
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(photo_of(i), "(none)") << i;
    EXPECT_EQ(root.read("/data/userdata/x"), "outside");
    EXPECT_EQ(photo_of(8), "Config:new face.png");
    EXPECT_TRUE(root.exists(std::string(kPhotos) + "new face.png"));
}

// Takes an export through preview and import unchanged, so both sides have to agree on quoting,
// column order and photo encoding.
TEST_F(ContactsFileTest, AnExportedFileImportsItsPhotoAgain) {
    SUPPORT_REQUIRE(imagemagick(), "ImageMagick is not installed");
    picture("face.png");
    ASSERT_NO_THROW(fs::copy_file(root.path("/tmp/face.png"), root.path(std::string(kPhotos) + "face.png")));
    root.write(kContacts,
               "<root_contact><contact display_name=\"Doe, Jane\" office_number=\"100\" mobile_number=\"\" "
               "other_number=\"\" line=\"0\" ring=\"\" group_id_name=\"2\" default_photo=\"Config:face.png\"/>"
               "</root_contact>");
    const std::string csv = body_of(run("exportcvs"));
    // Removed after the export, so that the file found at the end can only come from the photo
    // data in the CSV.
    fs::remove(root.path(std::string(kPhotos) + "face.png"));
    // The text still begins with the byte order mark; it belongs to the title record, which the
    // import skips.
    preview(csv, "1");
    import("arrcol=1,2,3,4,5,6,7,8,9&showtitle=1");
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    // The group arrives by its name, since the CSV does not carry the id 2. Empty cells become
    // empty attributes, and photo_data is turned into the file instead of an attribute.
    EXPECT_THAT(imported(), ElementsAre(Attributes{{"display_name", "Doe, Jane"},
                                                   {"office_number", "100"},
                                                   {"mobile_number", ""},
                                                   {"other_number", ""},
                                                   {"line", "0"},
                                                   {"ring", ""},
                                                   {"group_id_name", "Sales, North"},
                                                   {"default_photo", "Config:face.png"}}));
    EXPECT_TRUE(root.exists(std::string(kPhotos) + "face.png"));
}

}  // namespace
}  // namespace servlettest
