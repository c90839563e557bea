// The certificate pages in the container's server over the transfer library and certificates of
// the openssl tool: install results and their notices, the ten rows of the trusted list, deletes by
// name, the library options the choices set, the restart request and the device certificate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "fetchkit.h"
#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/certificates.h"
#include "support/files.h"
#include "support/wait.h"

namespace servlettest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

// Both quotes are part of the text, so a page matches only when the whole label is equal, not just
// its beginning.
std::string notice(const std::string& label) { return "data-label=\"" + label + "\""; }

// The options the pages set, as "id=value".
std::mutex g_options_mutex;
// Filled by record_option and read by the tests, in both cases with g_options_mutex held.
std::vector<std::string> g_options;
// Call hook of the transfer library. It records only the calls that set an option, in the order
// they arrive, and returns 0 for every call.
int record_option(const fetchkitx_call* call) {
    if (call->function != FETCHKITX_SET_OPTION) return 0;
    const int id = call->number[0];
    std::string value;
    // The value's type depends on the option: the name check passes a 32-bit integer, recorded as
    // "10=1", while the others are read as C strings, such as "11=/config/certs/". An option of
    // another type would need its own branch.
    if (id == DL_OPTIONS_SSL_CHECK_CN) {
        value = std::to_string(*static_cast<const std::int32_t*>(call->value));
    } else {
        value = static_cast<const char*>(call->value);
    }
    std::lock_guard<std::mutex> lock(g_options_mutex);
    g_options.push_back(std::to_string(id) + "=" + value);
    return 0;
}

// The rows of a certificate table: "row:color:issued to" each.
std::vector<std::string> rows_of(const std::string& page) {
    std::vector<std::string> rows;
    for (std::size_t at = page.find("<tr id=\"certificate_"); at != std::string::npos;
         at = page.find("<tr id=\"certificate_", at + 1)) {
        // The search for each field is limited to this row's text, so a field cannot be taken from
        // the next row.
        const std::string row = page.substr(at, page.find("</tr>", at) - at);
        // The colour is what follows the word "color" up to the closing quote, and is empty when
        // nothing follows.
        const std::size_t color = row.find("color") + 5;
        // The number is in the first plain <td> after the first closed cell. The positions are not
        // checked, so a change of the row's markup has to be followed here.
        const std::size_t number = row.find("<td>", row.find("</td>")) + 4;
        const std::size_t issued = row.find('>', row.find("class=\"IssuedTo\"")) + 1;
        // A filled first row gives "1:1:CN = Trusted 1", a row without a certificate gives "::".
        rows.push_back(row.substr(number, row.find('<', number) - number) + ":" +
                       row.substr(color, row.find('"', color) - color) + ":" +
                       row.substr(issued, row.find('<', issued) - issued));
    }
    return rows;
}

// Fixture for both certificate pages: the certificates are made once for the suite, while the
// factory files and the administrator's session are set up anew for each test.
class CertPagesTest : public ServletServerTest {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/cert-pages-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        pki_ = folder;
        // Ten authorities are as many as the trusted list takes. "odd" serves as the eleventh, and
        // its name has characters that must be escaped in a page.
        for (int i = 0; i < 10; ++i) {
            support::make_certificate_authority(pki_, "ca" + std::to_string(i), "Trusted " + std::to_string(i));
        }
        support::make_certificate_authority(pki_, "odd", "Odd <CA> & co");
        support::make_certificate_authority(pki_, "factory", "Factory CA");
        // Both device certificates are signed by ca0, which is why the device page later shows
        // "Trusted 0" as the issuer.
        support::make_certificate(pki_, support::CertificateSpec("device", "phone-device").signed_by("ca0"));
        support::make_certificate(pki_, support::CertificateSpec("factorydev", "factory-device").signed_by("ca0"));
    }
    static void TearDownTestSuite() { fs::remove_all(pki_); }

    void SetUp() override {
        ServletServerTest::SetUp();
        // The same authority and device certificate that the tests upload later are placed in the
        // factory locations, so that installing them is refused as prefabricated.
        root.write(std::string(DL_FACTORY_TRUST_FOLDER) + "/factory.pem", pki("factory.pem"));
        root.write(DL_FACTORY_DEVICE_CERTIFICATE, pki("factorydev.pem") + pki("factorydev.key"));
        admin = session_of(login(kAdmin));
        // Without a session the requests of the tests would not be made as administrator, so the
        // test ends here.
        ASSERT_FALSE(admin.empty());
    }
    void TearDown() override {
        // The hook is a setting of the library, not of the fixture. Clearing it keeps one test's
        // recording out of the next.
        fetchkitx_set_call_hook(nullptr);
        ServletServerTest::TearDown();
    }

    static std::string pki(const std::string& name) { return support::read_file(pki_ + "/" + name).value(); }
    std::string install(const std::string& page, const std::string& content) {
        // The third member is the file name that makes this a file field. The last test steps on
        // uploads leave it out to send a plain field.
        return upload("/servlet?p=" + page + "&q=upload", {{"certificatefile", content, "mine.pem"}}, admin);
    }
    std::string load(const std::string& page) { return body_of(get("/servlet?p=" + page + "&q=load", admin)); }
    std::vector<std::string> trusted_files() {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(root.path("/config/certs"))) {
            // The folder also holds the "server" subfolder of the device certificate, which is not
            // counted. The names come in directory order, which is not sorted, and the folder has
            // to exist.
            if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
        }
        return files;
    }
    // No upload is left in /tmp.
    void expect_no_uploads() {
        for (const auto& entry : fs::directory_iterator(root.path("/tmp"))) {
            const std::string name = entry.path().filename().string();
            // These are the names an upload may have in /tmp: a "cert_" prefix or one of the two
            // fixed names.
            EXPECT_TRUE(name.rfind("cert_", 0) != 0 && name != "WebServer.pem" && name != "certxxxx.cer") << name;
        }
    }

    static inline std::string pki_;
    std::string admin;
};

TEST_F(CertPagesTest, InstallResultsShowTheirNoticesAndTheUploadIsAlwaysRemoved) {
    const struct {
        const char* page;
        std::string content;
        const char* label;  // null: back to the list
    } cases[] = {
        {"server-cert", pki("device.pem") + pki("device.key"), nullptr},
        {"server-cert", pki("device.key") + pki("device.pem"), "setTimeout$server-cert$The cert file has existed!"},
        {"server-cert", pki("factorydev.pem") + pki("factorydev.key"),
         "setTimeout$server-cert$The cert file has prefabricated!"},
        {"server-cert", pki("device.pem"), "setTimeout$server-cert$Install server certs error! errorid=-10"},
        {"trusted-cert", pki("ca0.pem"), nullptr},
        {"trusted-cert", pki("ca0.pem"), "setTimeout$trusted-cert$The cert file has existed!"},
        {"trusted-cert", pki("factory.pem"), "setTimeout$trusted-cert$The cert file has prefabricated!"},
        {"trusted-cert", "no certificate", "setTimeout$trusted-cert$Upload cert file error!"},
    };
    // The cases depend on their order, since each runs on what the earlier ones installed:
    // "existed" needs the same certificate from a case before it. The device certificate counts as
    // the same even with its key placed first.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + (c.label != nullptr ? c.label : "installed"));
        const std::string answer = install(c.page, c.content);
        if (c.label == nullptr) {
            EXPECT_EQ(header_value(answer, "Location"), std::string("/servlet?p=") + c.page + "&q=load");
        } else {
            EXPECT_THAT(body_of(answer), HasSubstr(notice(c.label)));
        }
        // Checked after each case, so a refused upload has to be removed just like an installed
        // one.
        expect_no_uploads();
    }
    // The file still has the certificate before the key, so the refused upload in the other order
    // did not overwrite it.
    EXPECT_EQ(root.read("/config/certs/server/WebServer.pem"), pki("device.pem") + pki("device.key"));

    // ca0 is already installed by the cases above, so these nine fill the list to ten and the next
    // one is refused with -4.
    for (int i = 1; i < 10; ++i) install("trusted-cert", pki("ca" + std::to_string(i) + ".pem"));
    EXPECT_THAT(body_of(install("trusted-cert", pki("odd.pem"))),
                HasSubstr(notice("setTimeout$trusted-cert$Other error! errorid=-4")));
    EXPECT_EQ(trusted_files().size(), 10u);

    // Without the file field nothing can be moved into place.
    EXPECT_THAT(body_of(upload("/servlet?p=server-cert&q=upload", {{"other", "x"}}, admin)),
                HasSubstr(notice("setTimeout$server-cert$Install server certs error! errorid=-1")));
    // A plain field of the upload's name names no file to move.
    EXPECT_THAT(body_of(upload("/servlet?p=trusted-cert&q=upload",
                               {{"certificatefile", "/config/certs/server/WebServer.pem"}}, admin)),
                HasSubstr(notice("setTimeout$trusted-cert$Upload cert file error!")));
    EXPECT_EQ(logCount("error TrustedCertServlet::upload() rename file failed!"), 1);
    // The plain field named this file as its value. That it is still there shows the value was not
    // used as the path of an upload to move.
    EXPECT_TRUE(root.exists("/config/certs/server/WebServer.pem"));
    expect_no_uploads();
}

TEST_F(CertPagesTest, ThreeTrustedCertificatesFillThreeOfTheTenRowsEscaped) {
    for (const char* name : {"ca1.pem", "odd.pem", "ca2.pem"}) install("trusted-cert", pki(name));
    const std::string page = load("trusted-cert");
    const std::vector<std::string> rows = rows_of(page);
    ASSERT_EQ(rows.size(), 10u);
    std::vector<std::string> filled;
    for (int i = 0; i < 3; ++i) {
        // The numbers start at 1 and the colours alternate from 1, so the three rows begin with
        // "1:1:", "2:0:" and "3:1:".
        EXPECT_EQ(rows[i].substr(0, 4), std::to_string(i + 1) + ":" + (i % 2 == 0 ? "1" : "0") + ":") << rows[i];
        filled.push_back(rows[i].substr(4));
    }
    // Which certificate is in which row is not fixed, so the names are compared in any order. The
    // odd name is shown in quotes, and these are escaped along with its own characters.
    EXPECT_THAT(filled, ::testing::UnorderedElementsAre("CN = Trusted 1", "CN = Trusted 2",
                                                        "CN = &quot;Odd &lt;CA&gt; &amp; co&quot;"));
    for (int i = 3; i < 10; ++i) EXPECT_EQ(rows[i], "::") << i;
    EXPECT_THAT(page, Not(HasSubstr("<CA>")));
    // The value of a row is the certificate's file name, which is what the delete request takes.
    for (const std::string& file : trusted_files()) EXPECT_THAT(page, HasSubstr("value=\"" + file + "\""));
    EXPECT_THAT(element_text(page, "ShowLevel"),
                HasSubstr("trusted_cert=0&password=0&server_cert=0$TrustCertsRecords=0&"));
}

TEST_F(CertPagesTest, DeleteTakesTheNamesEachFollowedByAComma) {
    const struct {
        const char* z;  // "A" and "B" stand for the two installed files
        int left;
    } cases[] = {{"A,B,", 0}, {"A,B", 1}, {"../A,", 2}, {"./A,", 2}, {",,", 2}, {"A/../B,", 2}, {"A", 2}};
    // Only a name closed by a comma is deleted, so "A,B" leaves B and "A" alone deletes nothing.
    // An entry with a path in it deletes nothing either, even when it leads to an installed file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        // Each case starts from exactly two files, whatever the one before left. The installs make
        // the folder again.
        fs::remove_all(root.path("/config/certs"));
        install("trusted-cert", pki("ca1.pem"));
        install("trusted-cert", pki("ca2.pem"));
        const std::vector<std::string> files = trusted_files();
        ASSERT_EQ(files.size(), 2u);
        std::string z = c.z;
        // Replaces the letters by the real file names. The position moves past each inserted name,
        // since that name may itself contain an A or a B.
        for (std::size_t at = 0; (at = z.find_first_of("AB", at)) != std::string::npos;) {
            const std::string& file = files[z[at] == 'A' ? 0 : 1];
            z.replace(at, 1, file);
            at += file.size();
        }
        const std::string answer = post("/servlet?p=trusted-cert&q=delete", "z=" + z, admin);
        // The answer is the same redirect whether or not anything was deleted, so only the number
        // of files left tells the cases apart.
        EXPECT_EQ(header_value(answer, "Location"), "/servlet?p=trusted-cert&q=load");
        EXPECT_EQ(trusted_files().size(), static_cast<std::size_t>(c.left));
    }
    // Without the field z the answer has no body at all.
    EXPECT_EQ(body_of(post("/servlet?p=trusted-cert&q=delete", "", admin)), "");
}

TEST_F(CertPagesTest, TheStoredChoicesSetTheLibrarysOptions) {
    // Set only after SetUp, so the options recorded below come from the two pages loaded here.
    fetchkitx_set_call_hook(record_option);
    // The first request of a page makes it: its set-up sets the places and the stored choices.
    load("trusted-cert");
    // The second page is loaded after the first because the expected list is in order: options 1,
    // 11 and 10 from the trusted page, then 2 and 12 from this one.
    load("server-cert");
    {
        std::lock_guard<std::mutex> lock(g_options_mutex);
        EXPECT_EQ(g_options, (std::vector<std::string>{"1=/config/certs/", "11=/config/certs/", "10=1",
                                                        "2=/config/certs/server/WebServer.pem",
                                                        "12=/config/certs/phonedev/WebServer.pem"}));
    }
    const struct {
        const char* page;
        const char* body;
        std::vector<std::string> options;
    } cases[] = {
        {"trusted-cert", "HttpsCaCert=2&HttpsCNValidation=0", {"11=/config/certs/ca", "10=0"}},
        {"trusted-cert", "HttpsCaCert=0&HttpsCNValidation=1", {"11=/config/certs/phoneca", "10=1"}},
        {"trusted-cert", "HttpsCaCert=1", {"11=/config/certs/", "10=1"}},
        {"trusted-cert", "HttpsCaCert=5", {"10=1"}},  // option 11 stays as it was
        {"server-cert", "HttpsDevCert=1", {"12=/config/certs/server/WebServer.pem"}},
        {"server-cert", "HttpsDevCert=0", {"12=/config/certs/phonedev/WebServer.pem"}},
        {"server-cert", "HttpsDevCert=7", {}},
    };
    // The writes build on each other. "HttpsCaCert=1" alone still sets option 10 to 1, because the
    // choice stored by the case before it is used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        {
            // The lock is held only for this block. record_option takes the same mutex during the
            // request, so holding it over the post would block the hook.
            std::lock_guard<std::mutex> lock(g_options_mutex);
            g_options.clear();
        }
        const std::string answer = post(std::string("/servlet?p=") + c.page + "&q=write", c.body, admin);
        EXPECT_EQ(header_value(answer, "Location"), std::string("/servlet?p=") + c.page + "&q=load");
        std::lock_guard<std::mutex> lock(g_options_mutex);
        EXPECT_EQ(g_options, c.options);
    }
    // A value outside the known choices is still stored. It only leaves the matching library
    // option unset.
    EXPECT_EQ(configParser_GetConfigString("HttpsCaCert"), "5");
    EXPECT_EQ(configParser_GetConfigString("HttpsDevCert"), "7");
}

TEST_F(CertPagesTest, ARebootWritePostsExactlyOneRestartRequest) {
    for (const char* page : {"trusted-cert", "server-cert"}) {
        SCOPED_TRACE(page);
        EXPECT_THAT(body_of(post(std::string("/servlet?p=") + page + "&q=write", "HttpsCaCert=1&reboot=true", admin)),
                    HasSubstr(notice(std::string("setInterval$") + page + "$Rebooting , please wait ...")));
    }
    post("/servlet?p=trusted-cert&q=write", "HttpsCaCert=1&reboot=false", admin);
    // The two writes above make two requests, and the one with reboot=false should add none.
    // Waiting for "at least" leaves a surplus request to the exact count at the end.
    ASSERT_TRUE(support::wait_until([&] { return phone.count(kReboot) >= 2; }, milliseconds(2000)));
    // A later restart shows that nothing else was on its way.
    post("/servlet?p=trusted-cert&q=write", "HttpsCaCert=1&reboot=true", admin);
    // Had the reboot=false write sent a request as well, the total would be 4 and the check for
    // exactly 3 would fail.
    ASSERT_TRUE(support::wait_until([&] { return phone.count(kReboot) >= 3; }, milliseconds(2000)));
    // The queue also holds messages of other kinds, so only the restart requests are checked for
    // their parameters.
    for (const support::QueueMessage& message : phone.messages()) {
        if (message.id != kReboot) continue;
        EXPECT_EQ(message.wparam, 4);
        EXPECT_EQ(message.lparam, 0);
    }
    EXPECT_EQ(phone.count(kReboot), 3);
    EXPECT_EQ(phone.count(kConfigChange), 0);
}

TEST_F(CertPagesTest, TheDeviceCertificateIsShownAndDeleted) {
    std::string page = load("server-cert");
    // The "count" element holds "0" while no device certificate is installed and is empty once one
    // is shown.
    EXPECT_EQ(element_text(page, "count"), "0");
    EXPECT_THAT(page, Not(HasSubstr("class=\"certificate\"")));
    install("server-cert", pki("device.pem") + pki("device.key"));
    page = load("server-cert");
    EXPECT_EQ(element_text(page, "count"), "");
    EXPECT_THAT(page, HasSubstr("<td class=\"IssuedTo\">CN = phone-device</td><td class=\"IssuedBy\">CN = Trusted 0</td>"));
    EXPECT_EQ(header_value(post("/servlet?p=server-cert&q=delete", "", admin), "Location"), "/servlet?p=server-cert&q=load");
    EXPECT_FALSE(root.exists("/config/certs/server/WebServer.pem"));
    // The file is already gone after the first delete, so the second reports an error instead of
    // redirecting.
    EXPECT_THAT(body_of(post("/servlet?p=server-cert&q=delete", "", admin)),
                HasSubstr(notice("setTimeout$server-cert$Delete server certs error!")));

    phone.answer(kWorkStatus, 0);  // in a call nothing changes
    install("trusted-cert", pki("ca1.pem"));
    EXPECT_THAT(body_of(install("server-cert", pki("device.pem") + pki("device.key"))),
                HasSubstr(notice("setTimeout$notice$Talking, Please wait...")));
    EXPECT_FALSE(root.exists("/config/certs/server/WebServer.pem"));
    // The answer to the trusted install above is not looked at. The empty list is what shows that
    // it was refused too.
    EXPECT_TRUE(trusted_files().empty());
}

}  // namespace
}  // namespace servlettest
