// HTTPS against lighttpd with test certificates: the trust folder, the host-name check of
// option 10, self-signed and unknown-CA servers, the device certificate shown when asked, and no
// redirect from https to http.
#include <map>
#include <memory>
#include <string>

#include "fetchkit_fixture.h"
#include "support/certificates.h"
#include "support/env.h"
#include "support/files.h"
#include "support/lighttpd.h"
#include "support/phone_root.h"

namespace fetchkit_test {
namespace {

const char* const kTarget = "/config/data/secure.txt";
const char* const kOldContent = "kept\n";
const char* const kPki = "/tmp/pki";

// Prints the common name of the client's certificate.
const char* const kWhoAmIScript = R"(printf 'Content-Type: text/plain\r\n\r\n%s' "${SSL_CLIENT_S_DN_CN-nobody}"
)";

// Each server in servers_ presents one certificate and is found by its key. The certificates
// differ in who signed them and which host they name, and the tests vary the library's options
// against them. All of them live under one phone root, which also holds the trust folder and the
// device certificate.
class HttpsTest : public FetchkitTest {
protected:
    static void SetUpTestSuite() {
        if (!support::Lighttpd::available({"mod_openssl", "mod_redirect", "mod_cgi"})) return;
        root_ = std::make_unique<support::PhoneRoot>();
        const std::string pki = root_->path(kPki);
        support::make_certificate_authority(pki, "ca", "Fetch Test CA");
        // This CA is never copied to the trust folder, so whatever it signs must be refused.
        support::make_certificate_authority(pki, "rogue", "Rogue CA");
        // "good" names the host the tests use, and "other" differs from it only in the name.
        // "self" and "stranger" name the right host but lack a trusted issuer. "device" is the
        // phone's own certificate, whose common name whoami.cgi prints back.
        const support::CertificateSpec specs[] = {
            {"good", "localhost", {"DNS:localhost", "IP:127.0.0.1"}},
            {"other", "other.test.example", {"DNS:other.test.example"}},
            support::CertificateSpec("self", "localhost", {"DNS:localhost"}).self_signed(),
            support::CertificateSpec("stranger", "localhost", {"DNS:localhost"}).signed_by("rogue"),
            {"device", "phone-device"},
        };
        // The authorities have to exist by now, since their keys sign these certificates.
        for (const support::CertificateSpec& spec : specs) support::make_certificate(pki, spec);
        // The trust folder: plain PEM files in subfolders, beside files that hold no certificate.
        root_->write("/config/certs/phoneca/ca.pem", support::read_file(pki + "/ca.pem").value());
        root_->write("/config/certs/ca/readme.txt", "no certificate here\n");
        // A private key beside the CA certificate must not keep the folder from being loaded.
        root_->write("/config/certs/phoneca/ca.key", support::read_file(pki + "/ca.key").value());
        // Certificate and key go into one file, because the device options name a single path for
        // both.
        root_->write("/config/certs/server/WebServer.pem", support::read_file(pki + "/device.pem").value() +
                                                               support::read_file(pki + "/device.key").value());

        // Started before the TLS servers because the /to-plain rule needs its full address, port
        // included.
        plain_ = std::make_unique<support::Lighttpd>(*root_, support::Lighttpd::Options{});
        support::write_file(plain_->document_root() + "/files/small.txt", "plain\n");
        const std::string redirects = "url.redirect = ( \"^/to-plain$\" => \"" + plain_->url("/files/small.txt") +
                                      "\", \"^/to-secure$\" => \"/files/small.txt\" )\n";
        start("good", {"mod_redirect", "mod_cgi"}, redirects + "cgi.assign = ( \".cgi\" => \"/bin/sh\" )\n");
        start("other");
        start("self");
        start("stranger");
        // A second server with the "good" certificate, stored under the key "client", which
        // start() also takes as the sign to hand over a CA file for client certificates.
        start("good", {"mod_cgi"}, "cgi.assign = ( \".cgi\" => \"/bin/sh\" )\n", "client");
    }

    static void TearDownTestSuite() {
        servers_.clear();
        plain_.reset();
        root_.reset();
    }

    // A TLS server with the certificate `name`, known as `as` (the name by default).
    static void start(const std::string& name, std::vector<std::string> modules = {}, std::string config = {},
                      std::string as = {}) {
        const std::string pki = root_->path(kPki);
        support::Lighttpd::Options options;
        options.modules = std::move(modules);
        options.config = std::move(config);
        options.tls = support::Lighttpd::Tls{pki + "/" + name + ".pem", pki + "/" + name + ".key",
                                             as == "client" ? pki + "/ca.pem" : ""};
        auto server = std::make_unique<support::Lighttpd>(*root_, options);
        // The text names the certificate, not the map key, so a stored file shows which
        // certificate's server answered.
        support::write_file(server->document_root() + "/files/small.txt", "secure " + name + "\n");
        support::write_file(server->document_root() + "/whoami.cgi", kWhoAmIScript);
        // Moved last, as the lines above still use the server. Starting a second one under the
        // same key would replace and destroy the first.
        servers_[as.empty() ? name : as] = std::move(server);
    }

    void SetUp() override {
        // A null root_ means that SetUpTestSuite returned early and that no server exists.
        SUPPORT_REQUIRE(root_ != nullptr, "lighttpd with mod_openssl and mod_cgi is not installed");
        FetchkitTest::SetUp();
        root_->write(kTarget, kOldContent);
    }

    // The server's address by the name "localhost", which its certificate names.
    static std::string url(const std::string& server, const std::string& path) {
        // at() throws on an unknown key, where operator[] would insert a null server and crash on
        // the call.
        std::string address = servers_.at(server)->url(path);
        return address.replace(address.find("127.0.0.1"), 9, "localhost");
    }
    static std::string target() { return root_->read(kTarget); }

    static std::unique_ptr<support::PhoneRoot> root_;
    static std::unique_ptr<support::Lighttpd> plain_;
    static std::map<std::string, std::unique_ptr<support::Lighttpd>> servers_;
};

std::unique_ptr<support::PhoneRoot> HttpsTest::root_;
std::unique_ptr<support::Lighttpd> HttpsTest::plain_;
std::map<std::string, std::unique_ptr<support::Lighttpd>> HttpsTest::servers_;

TEST_F(HttpsTest, ServerIsVerifiedAndItsNameCheckedWhileOption10IsSet) {
    // Turning the name check off rescues only "other", whose issuer is trusted. "self" and
    // "stranger" must fail either way, which shows that option 10 does not switch off the check of
    // the issuer.
    const struct {
        const char* server;
        int check_name;
        int code;
    } cases[] = {
        {"good", 1, 0},  {"other", 1, DL_ERR_TLS},    {"other", 0, 0},           {"self", 1, DL_ERR_TLS},
        {"self", 0, DL_ERR_TLS}, {"stranger", 1, DL_ERR_TLS}, {"stranger", 0, DL_ERR_TLS},
    };
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_TRUST_USE_PATH, "/config//certs"), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + ", option 10 = " + std::to_string(c.check_name));
        ASSERT_EQ(set_number(DL_OPTIONS_SSL_CHECK_CN, c.check_name), 0);
        root_->write(kTarget, kOldContent);
        const Fetched fetched = fetch(url(c.server, "/files/small.txt"), kTarget);
        EXPECT_EQ(fetched.code, c.code) << fetched.status.text;
        // The content names the certificate, so a success also proves that the intended server
        // answered; a failure must leave the old text.
        EXPECT_EQ(target(), c.code == 0 ? "secure " + std::string(c.server) + "\n" : kOldContent);
    }
}

TEST_F(HttpsTest, TrustSetIsTheFolderOfOption11ElseOption1) {
    const std::string address = url("good", "/files/small.txt");
    EXPECT_EQ(fetch(address, kTarget).code, DL_ERR_TLS) << "nothing is trusted before a folder is set";
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_TRUST_PATH, "/config/certs/"), 0);
    EXPECT_EQ(fetch(address, kTarget).code, 0) << "the CA in a subfolder of option 1's folder";
    // This folder holds only readme.txt, so the fetch can succeed only if option 1's folder were
    // still in use.
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_TRUST_USE_PATH, "/config//certs/ca"), 0);
    EXPECT_EQ(fetch(address, kTarget).code, DL_ERR_TLS) << "option 11 replaces option 1";
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_TRUST_USE_PATH, "/config//certs/phoneca"), 0);
    EXPECT_EQ(fetch(address, kTarget).code, 0);
}

TEST_F(HttpsTest, DeviceCertificateIsShownWhenTheServerAsks) {
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_TRUST_USE_PATH, "/config//certs"), 0);
    const std::string address = url("client", "/whoami.cgi");
    // Any failure will do: the test does not fix the code, because it is the server that turns the
    // connection down.
    EXPECT_NE(fetch(address, kTarget).code, 0) << "no device certificate set";
    EXPECT_EQ(target(), kOldContent);
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_SERVER_FILE, "/config/certs/server/WebServer.pem"), 0);
    EXPECT_EQ(fetch(address, kTarget).code, 0);
    // This is the common name of the "device" certificate, so the server really received that one.
    EXPECT_EQ(target(), "phone-device");
    // No file exists at this path. The fetch must fail although the file set just before is still
    // valid, so there is no falling back to it.
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_SERVER_USE_FILE, "/config//certs/phonedev/WebServer.pem"), 0);
    EXPECT_NE(fetch(address, kTarget).code, 0) << "option 12 names a file that is not there";
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_SERVER_USE_FILE, "/config//certs/server/WebServer.pem"), 0);
    EXPECT_EQ(fetch(address, kTarget).code, 0);
    // A server that does not ask sees none.
    EXPECT_EQ(fetch(url("good", "/whoami.cgi"), kTarget).code, 0);
    // The device certificate is still configured here, but this server asks for none, and the
    // script then prints its default.
    EXPECT_EQ(target(), "nobody");
}

TEST_F(HttpsTest, SecureAddressIsNeverRedirectedToPlainHttp) {
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_TRUST_USE_PATH, "/config//certs"), 0);
    // The plain server does have the file and would answer "plain\n", so the refusal can only come
    // from the change of scheme.
    const Fetched refused = fetch(url("good", "/to-plain"), kTarget);
    EXPECT_EQ(refused.code, DL_ERR_REDIRECT) << refused.status.text;
    EXPECT_EQ(target(), kOldContent);
    const Fetched followed = fetch(url("good", "/to-secure"), kTarget);
    EXPECT_EQ(followed.code, 0) << followed.status.text;
    // The rule gives a path only, so the completed address must keep https, the host name and the
    // port of the request.
    EXPECT_EQ(followed.redirect, url("good", "/files/small.txt"));
    EXPECT_EQ(target(), "secure good\n");
}

TEST_F(HttpsTest, OpenedSecureTransferIsVerifiedToo) {
    const std::string address = url("good", "/files/small.txt");
    const url_info info = request(DL_METHOD_GET, address);
    dl_http_handle* handle = nullptr;
    dl_status status{};
    // No trust folder is set yet, so the open itself must fail, before any body can be read.
    EXPECT_EQ(dl_http_open(&handle, &info, nullptr, &status), DL_ERR_TLS);
    ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_TRUST_USE_PATH, "/config//certs"), 0);
    ASSERT_EQ(dl_http_open(&handle, &info, nullptr, &status), 0) << status.text;
    char chunk[4096];
    const int got = dl_http_read(handle, chunk, sizeof chunk, &status);
    // A negative result must not be cast to size_t, where it would become a huge length; it gives
    // an empty text instead, and the comparison fails cleanly. The 12 bytes are expected from the
    // first read.
    EXPECT_EQ(std::string(chunk, got > 0 ? static_cast<size_t>(got) : 0), "secure good\n");
    EXPECT_EQ(dl_http_read(handle, chunk, sizeof chunk, &status), 0);
    dl_http_close(handle);
}

}  // namespace
}  // namespace fetchkit_test
