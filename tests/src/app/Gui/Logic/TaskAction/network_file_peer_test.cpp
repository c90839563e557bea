// The network file and ring-file jobs against real servers on loopback, with the transfer library
// set up from the phone's settings: HTTP with a login and a redirect, HTTPS with a test CA, FTP
// with a login, TFTP, uploads to a CGI script, the URL check and a ring file.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TaskActionInterface.h"
#include "TaskActionThreadManager.h"
#include "jobs_fixture.h"
#include "knobstore.h"
#include "support/app_host.h"
#include "support/certificates.h"
#include "support/env.h"
#include "support/files.h"
#include "support/ftp_server.h"
#include "support/lighttpd.h"
#include "support/task_jobs.h"
#include "support/tftp_server.h"

namespace {

using NS_TA::CNetworkFileAction;
using NS_TA::CRingFileAction;

const char* const kLocal = "/config/data/fetched.xml";
const char* const kOld = "earlier download";
const char* const kUser = "phone";
const char* const kPassword = "Jobs-peer-secret-7";
const std::string kBook = std::string("<book>a</book>\0after the NUL", 28);
const size_t kLimit = 1048576;

// Records the request of an upload beside the document root and answers by the path after it.
const char* const kRecordScript = R"(d="@RECORD@"
printf '%s %s %s' "$REQUEST_METHOD" "${CONTENT_TYPE-none}" "${CONTENT_LENGTH-none}" > "$d/request"
cat > "$d/body"
case "$PATH_INFO" in
  /forbidden) printf 'Status: 403 Forbidden\r\n' ;;
esac
printf 'Content-Type: text/plain\r\n\r\nstored\n'
)";

std::string pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return text;
}

struct Released {
    void operator()(CNetworkFileAction* job) const { TaskAction_DestroyNetworkFileAction(job); }
    void operator()(CRingFileAction* job) const { TaskAction_DestroyRingFileAction(job); }
};
using Job = std::unique_ptr<CNetworkFileAction, Released>;

Job job(const std::string& url, const char* local = kLocal) {
    return Job(TaskAction_CreateNetworkFileAction(local, url.c_str()));
}

class NetworkPeerTest : public JobsTest {
protected:
    static void SetUpTestSuite() {
        suite_root_ = std::make_unique<support::PhoneRoot>();
        const std::vector<std::string> modules = {"mod_auth", "mod_authn_file", "mod_redirect", "mod_cgi", "mod_openssl"};
        if (support::Lighttpd::available(modules)) start_web_servers();
        if (support::FtpServer::available()) {
            support::FtpServer::Options options;
            options.user = kUser;
            options.password = kPassword;
            ftp_ = std::make_unique<support::FtpServer>(*suite_root_, options);
            support::write_file(ftp_->files() + "/dir/phone.cfg", "ftp configuration\n");
        }
        if (support::TftpServer::available()) {
            tftp_ = std::make_unique<support::TftpServer>(*suite_root_);
            support::write_file(tftp_->files() + "/rings/a.wav", "tftp ring\n");
        }
    }

    static void start_web_servers() {
        const std::string pki = suite_root_->path("/tmp/pki");
        support::make_certificate_authority(pki, "ca", "Jobs Test CA");
        support::make_certificate(pki, {"web", "localhost", {"DNS:localhost", "IP:127.0.0.1"}});
        const std::string users = suite_root_->path("/tmp/www/users");
        support::write_file(users, std::string(kUser) + ":" + kPassword + "\n");
        support::Lighttpd::Options options;
        options.modules = {"mod_auth", "mod_authn_file", "mod_redirect", "mod_cgi"};
        options.config = "cgi.assign = ( \".cgi\" => \"/bin/sh\" )\n"
                         "auth.backend = \"plain\"\n"
                         "auth.backend.plain.userfile = \"" + users + "\"\n"
                         "auth.require = ( \"/private/\" => ( \"method\" => \"basic\", \"realm\" => \"jobs\","
                         " \"require\" => \"valid-user\" ) )\n"
                         "url.redirect = ( \"^/moved$\" => \"/files/book.xml\" )\n";
        http_ = std::make_unique<support::Lighttpd>(*suite_root_, options);
        options.tls = support::Lighttpd::Tls{pki + "/web.pem", pki + "/web.key", ""};
        https_ = std::make_unique<support::Lighttpd>(*suite_root_, options);
        std::string record = kRecordScript;
        record.replace(record.find("@RECORD@"), 8, suite_root_->path("/tmp/www"));
        for (support::Lighttpd* server : {http_.get(), https_.get()}) {
            const std::string docs = server->document_root();
            support::write_file(docs + "/files/book.xml", kBook);
            support::write_file(docs + "/files/empty.txt", "");
            support::write_file(docs + "/files/exact.bin", pattern(kLimit));
            support::write_file(docs + "/files/over.bin", pattern(kLimit + 1));
            support::write_file(docs + "/private/book.xml", "behind the login");
            support::write_file(docs + "/record.cgi", record);
            support::write_file(docs + "/check/ok.txt", "OK");
            support::write_file(docs + "/check/nok.txt", "NOK");
            support::write_file(docs + "/check/bom.txt", "\xEF\xBB\xBFOK");
            support::write_file(docs + "/check/newline.txt", "OK\n");
            support::write_file(docs + "/rings/office.wav", "RIFF ring file");
        }
    }

    static void TearDownTestSuite() {
        http_.reset();
        https_.reset();
        ftp_.reset();
        tftp_.reset();
        suite_root_.reset();
    }

    void SetUp() override {
        // The test CA in the phone's trust folder; the library set up from this root's settings.
        if (https_) root_.write("/config/certs/ca/ca.pem", support::read_file(suite_root_->path("/tmp/pki/ca.pem")).value());
        NS_TA::CTaskActionThreadManager::GetInstance();
    }

    void require_web() { SUPPORT_REQUIRE(http_ != nullptr, "lighttpd with mod_openssl, mod_cgi and mod_auth is not installed"); }

    static std::string recorded(const std::string& name) { return suite_root_->read("/tmp/www/" + name); }

    static std::unique_ptr<support::PhoneRoot> suite_root_;
    static std::unique_ptr<support::Lighttpd> http_;
    static std::unique_ptr<support::Lighttpd> https_;
    static std::unique_ptr<support::FtpServer> ftp_;
    static std::unique_ptr<support::TftpServer> tftp_;
};

std::unique_ptr<support::PhoneRoot> NetworkPeerTest::suite_root_;
std::unique_ptr<support::Lighttpd> NetworkPeerTest::http_;
std::unique_ptr<support::Lighttpd> NetworkPeerTest::https_;
std::unique_ptr<support::FtpServer> NetworkPeerTest::ftp_;
std::unique_ptr<support::TftpServer> NetworkPeerTest::tftp_;

struct DownloadCase {
    const char* name;
    std::string url;
    const char* user;
    int error;
    std::string content;   // the job's text on success
    std::optional<std::string> stored;  // the local file afterwards; none: no file
    std::string redirect;  // GetRedirectURL afterwards
};

void expect_download(support::PhoneRoot& root, const DownloadCase& c) {
    root.write(kLocal, kOld);
    Job download = job(c.url);
    if (c.user) {
        download->SetUsername(c.user);
        download->SetPassword(kPassword);
    }
    EXPECT_EQ(TaskAction_ExecAction(download.get()), c.error == 0) << c.name;
    EXPECT_EQ(download->GetTaskActionErrorType(), c.error) << c.name;
    EXPECT_EQ(download->GetFileContent(), c.error == 0 ? c.content : "") << c.name;
    if (c.stored) {
        EXPECT_EQ(root.read(kLocal), *c.stored) << c.name;
    } else {
        EXPECT_FALSE(root.exists(kLocal)) << c.name;
    }
    std::string redirect = "unchanged";
    download->GetRedirectURL(redirect);
    EXPECT_EQ(redirect, c.redirect) << c.name;
}

TEST_F(NetworkPeerTest, HttpDownloads) {
    require_web();
    const auto url = [](const std::string& path) { return http_->url(path); };
    const DownloadCase cases[] = {
        {"text up to the NUL", url("/files/book.xml"), nullptr, 0, "<book>a</book>", kBook, ""},
        {"empty file", url("/files/empty.txt"), nullptr, 45, "", "", ""},
        {"not found", url("/files/none.xml"), nullptr, 404, "", kOld, ""},
        {"login refused", url("/private/book.xml"), nullptr, 401, "", kOld, ""},
        {"login of the job", url("/private/book.xml"), kUser, 0, "behind the login", "behind the login", ""},
        {"redirected", url("/moved"), nullptr, 0, "<book>a</book>", kBook, url("/files/book.xml")},
        {"above the size limit", url("/files/over.bin"), nullptr, 80, "", kOld, ""},
    };
    for (const DownloadCase& c : cases) expect_download(root_, c);

    // The login inside the URL.
    std::string with_login = url("/private/book.xml");
    with_login.insert(7, std::string(kUser) + ":" + kPassword + "@");
    expect_download(root_, {"login in the URL", with_login, nullptr, 0, "behind the login", "behind the login", ""});
}

TEST_F(NetworkPeerTest, HttpsDownloads) {
    require_web();
    const auto url = [](const std::string& path) { return https_->url(path); };
    const std::string exact = pattern(kLimit);
    const DownloadCase cases[] = {
        {"text up to the NUL", url("/files/book.xml"), nullptr, 0, "<book>a</book>", kBook, ""},
        {"whole body in pieces", url("/files/exact.bin"), nullptr, 0, exact, exact, ""},
        // An empty body leaves no file, not even the earlier one.
        {"empty body", url("/files/empty.txt"), nullptr, 43, "", std::nullopt, ""},
        {"not found", url("/files/none.xml"), nullptr, 404, "", kOld, ""},
        {"login refused", url("/private/book.xml"), nullptr, 401, "", kOld, ""},
        {"login of the job", url("/private/book.xml"), kUser, 0, "behind the login", "behind the login", ""},
        {"redirect", url("/moved"), nullptr, 302, "", kOld, url("/files/book.xml")},
        // Cut at the limit: nothing stored.
        {"above the size limit", url("/files/over.bin"), nullptr, 80, "", kOld, ""},
    };
    for (const DownloadCase& c : cases) expect_download(root_, c);

    // A trust folder without the test CA: the server is not trusted.
    configParser_SetConfigInt("HttpsCaCert", 0);
    NS_TA::CTaskActionThreadManager::GetInstance()->InitDownloadLib("/config/certs/", "/config/certs/server/WebServer.pem");
    expect_download(root_, {"untrusted server", url("/files/book.xml"), nullptr, 80, "", kOld, ""});
}

TEST_F(NetworkPeerTest, FtpAndTftpDownloads) {
    SUPPORT_REQUIRE(ftp_ != nullptr, "python3-pyftpdlib is not installed");
    SUPPORT_REQUIRE(tftp_ != nullptr, "tftpd-hpa is not installed or the test does not run as root");
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(ftp_->port());
    const std::string tftp = "tftp://127.0.0.1:" + std::to_string(tftp_->port());
    const DownloadCase cases[] = {
        {"ftp with the job's login", ftp + "/dir/phone.cfg", kUser, 0, "ftp configuration\n", "ftp configuration\n", ""},
        {"ftp with the URL's login", "ftp://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" +
                                         std::to_string(ftp_->port()) + "/dir/phone.cfg",
         nullptr, 0, "ftp configuration\n", "ftp configuration\n", ""},
        {"ftp login refused", ftp + "/dir/phone.cfg", "intruder", 401, "", kOld, ""},
        {"ftp file missing", ftp + "/dir/none.cfg", kUser, 80, "", kOld, ""},
        {"ftp without a path", ftp, kUser, 80, "", kOld, ""},
        {"tftp", tftp + "/rings/a.wav", nullptr, 0, "tftp ring\n", "tftp ring\n", ""},
        {"tftp file missing", tftp + "/rings/none.wav", nullptr, 80, "", kOld, ""},
    };
    for (const DownloadCase& c : cases) {
        support::JobLog log;
        expect_download(root_, c);
        for (const std::string& line : log.lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
}

TEST_F(NetworkPeerTest, UploadsAndDeletesReachTheServer) {
    require_web();
    root_.write(kLocal, "<book>uploaded</book>");
    const struct {
        const char* name;
        support::Lighttpd* server;
        const char* path;
        bool put;
        bool remove;
        const char* local;
        int error;
        const char* request;
        const char* body;
    } cases[] = {
        {"post", http_.get(), "/record.cgi", false, false, kLocal, 0, "POST application/xml;charset=UTF-8 21",
         "<book>uploaded</book>"},
        {"put over https", https_.get(), "/record.cgi", true, false, kLocal, 0, "PUT application/xml;charset=UTF-8 21",
         "<book>uploaded</book>"},
        {"put of a missing file", http_.get(), "/record.cgi", true, false, "/config/data/none.xml", 0,
         "PUT application/xml;charset=UTF-8 0", ""},
        {"delete", http_.get(), "/record.cgi", false, true, kLocal, 0, "DELETE application/xml;charset=UTF-8 0", ""},
        {"refused", http_.get(), "/record.cgi/forbidden", false, false, kLocal, 403,
         "POST application/xml;charset=UTF-8 21", "<book>uploaded</book>"},
    };
    for (const auto& c : cases) {
        Job upload = job(c.server->url(c.path), c.local);
        upload->SetRead(false);
        upload->SetPut(c.put);
        upload->SetDelete(c.remove);
        EXPECT_EQ(TaskAction_ExecAction(upload.get()), c.error == 0) << c.name;
        EXPECT_EQ(upload->GetTaskActionErrorType(), c.error) << c.name;
        EXPECT_EQ(recorded("request"), c.request) << c.name;
        EXPECT_EQ(recorded("body"), c.body) << c.name;
    }
    EXPECT_EQ(root_.read(kLocal), "<book>uploaded</book>");
}

TEST_F(NetworkPeerTest, UrlCheckReadsTheAnswerBody) {
    require_web();
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"/check/ok.txt", 0}, {"/check/nok.txt", 74}, {"/check/bom.txt", 0}, {"/check/newline.txt", 75},
        {"/check/none.txt", 73},
    };
    for (const auto& c : cases) {
        Job check = job(http_->url(c.path));
        check->SetCheckUrl(true);
        EXPECT_TRUE(TaskAction_ExecAction(check.get())) << c.path;
        EXPECT_EQ(check->GetTaskActionErrorType(), c.error) << c.path;
    }
}

TEST_F(NetworkPeerTest, AsynchronousJobsComeBackWithTheirFiles) {
    require_web();
    support::AppHost host(root_);
    auto callback = host.call([] { return std::make_unique<support::TestCallback>(); });
    CNetworkFileAction* download = TaskAction_CreateNetworkFileAction(kLocal, http_->url("/files/book.xml").c_str());
    CRingFileAction* ring = TaskAction_CreateRingFileAction(http_->url("/rings/office.wav").c_str());
    for (NS_TA::CTaskAction* job : std::initializer_list<NS_TA::CTaskAction*>{download, ring}) {
        job->SetSync(false);
        job->SetCallback(callback.get());
        ASSERT_TRUE(TaskAction_ExecAction(job));
    }
    ASSERT_TRUE(callback->trace()->wait_calls(2));
    EXPECT_EQ(download->GetTaskActionErrorType(), 0);
    EXPECT_EQ(download->GetFileContent(), "<book>a</book>");
    EXPECT_EQ(ring->GetTaskActionErrorType(), 0);
    EXPECT_EQ(ring->GetRingIndex(), -1);
    ASSERT_NE(ring->GetLocalSavedPath(), "");
    EXPECT_EQ(root_.read(ring->GetLocalSavedPath()), "RIFF ring file");
    host.run([&] {
        TaskAction_DestroyNetworkFileAction(download);
        TaskAction_DestroyRingFileAction(ring);
        callback.reset();
    });
}

}  // namespace
