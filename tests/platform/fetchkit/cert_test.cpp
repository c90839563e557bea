// The installed certificates: descriptions as the openssl tool prints them, the results of
// installing device and trusted certificates, and removals limited to the installed files.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fetchkit_fixture.h"
#include "support/certificates.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/phone_root.h"

namespace fetchkit_test {
namespace {

// Paths as the phone sees them; root_->path turns them into files on the host, which the openssl
// tool needs.
const char* const kPki = "/tmp/pki";
const char* const kTrustFolder = "/config/certs/";
// Lies in a folder below the trust folder, so listing the trusted certificates must not count it.
const char* const kDeviceFile = "/config/certs/server/WebServer.pem";

// What `openssl x509 -noout <what>` prints for a certificate file, "subject=" and the like
// taken off, without the line break.
std::string printed(const std::string& host_file, const std::string& what) {
    // The option is part of the name, so the subject and the issuer of one certificate do not
    // share a file.
    const std::string output = host_file + what + ".printed";
    // Text from an earlier run must not be taken for the output of a run that failed.
    std::filesystem::remove(output);
    support::ChildProcess tool(
        {{"openssl", "x509", "-in", host_file, "-noout", what}, support::environment_with({}), output});
    const auto status = tool.wait(std::chrono::milliseconds(30000));
    // The status is empty when the tool has not ended within 30 s, so it is tested before it is
    // used.
    EXPECT_TRUE(status && status->exited() && status->code() == 0) << what;
    std::string text = support::read_file(output).value_or("");
    // Cuts only up to the first '=', so those inside a subject stay. Without any '=' find gives
    // npos, adding 1 makes it 0, and the text is kept whole.
    text = text.substr(text.find('=') + 1);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The certificates are made once for all tests, in a static root_ because the suite's set-up has
// no object. SetUp clears what was installed, so the tests share the material but not their
// results.
class CertificateTest : public FetchkitTest {
protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<support::PhoneRoot>();
        const std::string pki = root_->path(kPki);
        support::make_certificate_authority(pki, "ca", "Fetch Test CA");
        support::make_certificate_authority(pki, "factory", "Factory CA");
        // Eleven are needed: 0 to 8 fill the list together with "ca", 9 meets the full list, and
        // 10 is tried without the options.
        for (int i = 0; i < 11; ++i) {
            support::make_certificate_authority(pki, "many" + std::to_string(i), "CA " + std::to_string(i));
        }
        support::make_certificate(pki, {"device", "phone-device"});
        support::make_certificate(pki, {"other", "other-device"});
        support::make_certificate(pki, support::CertificateSpec("locked", "locked-device").with_password("pw"));
        const std::string der = pki + "/ca.der";
        support::ChildProcess tool({{"openssl", "x509", "-in", pki + "/ca.pem", "-outform", "der", "-out", der},
                                    support::environment_with({}), pki + "/der.log"});
        tool.wait(std::chrono::milliseconds(30000));
    }
    static void TearDownTestSuite() { root_.reset(); }

    void SetUp() override {
        FetchkitTest::SetUp();
        // Has to come before the two factory files and the options below, so that each test starts
        // with the factory certificates and nothing installed.
        std::filesystem::remove_all(root_->path("/config/certs"));
        root_->write(std::string(DL_FACTORY_TRUST_FOLDER) + "/factory.pem", pki("factory.pem"));
        // The certificate called "other" plays the factory's device certificate, which is why
        // installing it later is refused as such.
        root_->write(DL_FACTORY_DEVICE_CERTIFICATE, pki("other.pem") + pki("other.key"));
        ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_TRUST_PATH, kTrustFolder), 0);
        ASSERT_EQ(dl_set_option(DL_OPTIONS_SSL_CA_SERVER_FILE, kDeviceFile), 0);
    }

    // A file that cannot be read makes value() throw, which fails the test at once instead of
    // going on with empty content.
    static std::string pki(const std::string& name) { return support::read_file(root_->path(kPki) + "/" + name).value(); }
    // Writes an upload at a logical path and returns the path.
    static std::string upload(const std::string& content, const std::string& name = "/tmp/certxxxx.cer") {
        // Uploads without a name of their own all use the same file, each one replacing the last.
        root_->write(name, content);
        return name;
    }

    static std::unique_ptr<support::PhoneRoot> root_;
};

std::unique_ptr<support::PhoneRoot> CertificateTest::root_;

TEST_F(CertificateTest, InstalledCertificatesAreDescribedAsOpensslPrintsThem) {
    ASSERT_EQ(dl_install_ca(upload(pki("ca.pem")).c_str()), 0);
    ASSERT_EQ(dl_install_ca(upload(support::read_file(root_->path(kPki) + "/ca.der").value_or("")).c_str()),
              DL_CERT_TRUST_EXISTS);  // the same certificate in DER
    ASSERT_EQ(dl_install_ser_ca(upload(pki("device.pem") + pki("device.key"), "/tmp/WebServer.pem").c_str()), 0);

    dl_trust_ca_list list;
    ASSERT_EQ(dl_get_trust_ca_info(&list), 0);
    // Still one: the refused copy was not added, and the device certificate is not among the
    // trusted ones.
    ASSERT_EQ(list.count, 1);
    const std::string ca = root_->path(kPki) + "/ca.pem";
    EXPECT_EQ(list.records[0].issued_to, printed(ca, "-subject"));
    EXPECT_EQ(list.records[0].issued_by, printed(ca, "-issuer"));
    EXPECT_EQ(list.records[0].expiration, printed(ca, "-enddate"));
    // The name is made at installation, eight hex digits and ".pem", and has nothing of the
    // upload's name.
    EXPECT_THAT(list.records[0].path, ::testing::MatchesRegex("/config/certs/[0-9a-f]{8}\\.pem"));
    // The file is stored byte for byte as it was uploaded.
    EXPECT_EQ(root_->read(list.records[0].path), pki("ca.pem"));

    dl_cert_info device;
    ASSERT_EQ(dl_get_ser_ca_info(&device), 0);
    const std::string device_pem = root_->path(kPki) + "/device.pem";
    EXPECT_EQ(device.issued_to, printed(device_pem, "-subject"));
    EXPECT_EQ(device.issued_by, printed(device_pem, "-issuer"));
    // Subject and issuer of a CA that signs itself are the same, so only this certificate shows
    // that the two fields are not mixed up.
    EXPECT_EQ(device.issued_by, printed(ca, "-subject"));
    EXPECT_EQ(device.expiration, printed(device_pem, "-enddate"));
    EXPECT_STREQ(device.path, kDeviceFile);
    // The file also holds the private key, so other users must not be able to read it. The mask
    // picks out that one permission.
    EXPECT_EQ(std::filesystem::status(root_->path(kDeviceFile)).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
}

TEST_F(CertificateTest, InstallResults) {
    // The order matters, as each case works on what the earlier ones installed: "the same CA
    // again" needs "a CA" before it. The last case puts the key before the certificate and is
    // still recognised, so the order within the file does not count.
    const struct {
        const char* what;
        bool device;
        std::string content;
        int result;
    } cases[] = {
        {"no certificate", false, "hello\n", DL_CERT_UNUSABLE},
        {"a factory CA", false, pki("factory.pem"), DL_CERT_TRUST_FACTORY},
        {"a CA", false, pki("ca.pem"), 0},
        {"the same CA again", false, pki("ca.pem"), DL_CERT_TRUST_EXISTS},
        {"a certificate without its key", true, pki("device.pem"), DL_CERT_UNUSABLE},
        {"another certificate's key", true, pki("device.pem") + pki("other.key"), DL_CERT_UNUSABLE},
        {"an encrypted key", true, pki("locked.pem") + pki("locked.key"), DL_CERT_UNUSABLE},
        {"the factory device certificate", true, pki("other.pem") + pki("other.key"), DL_CERT_SERVER_FACTORY},
        {"a device certificate", true, pki("device.pem") + pki("device.key"), 0},
        {"the same device certificate", true, pki("device.key") + pki("device.pem"), DL_CERT_SERVER_EXISTS},
    };
    for (const auto& c : cases) {
        const std::string path = upload(c.content);
        EXPECT_EQ(c.device ? dl_install_ser_ca(path.c_str()) : dl_install_ca(path.c_str()), c.result) << c.what;
    }
    EXPECT_EQ(dl_install_ca(nullptr), DL_CERT_FAILED);
    // A missing file is reported like one without a certificate, unlike the null path above.
    EXPECT_EQ(dl_install_ca("/tmp/missing.cer"), DL_CERT_UNUSABLE);

    // Ten at most.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dl_install_ca(upload(pki("many" + std::to_string(i) + ".pem")).c_str()), 0);
    // "ca" from the table and the nine just installed make ten, so this one finds no room.
    EXPECT_EQ(dl_install_ca(upload(pki("many9.pem")).c_str()), DL_CERT_TRUST_FULL);
    dl_trust_ca_list list;
    ASSERT_EQ(dl_get_trust_ca_info(&list), 0);
    EXPECT_EQ(list.count, 10);

    // Without the places of options 1 and 2 nothing is installed or listed.
    ASSERT_EQ(dl_config_init(), 0);
    // dl_config_init has taken back the options set in SetUp. Ten certificates are still in the
    // folder, yet the answer is the general failure and not "full".
    EXPECT_EQ(dl_install_ca(upload(pki("many10.pem")).c_str()), DL_CERT_FAILED);
    EXPECT_EQ(dl_install_ser_ca(upload(pki("device.pem") + pki("device.key")).c_str()), DL_CERT_FAILED);
    EXPECT_EQ(dl_get_trust_ca_info(&list), DL_CERT_FAILED);
    dl_cert_info device;
    EXPECT_EQ(dl_get_ser_ca_info(&device), DL_CERT_FAILED);
}

TEST_F(CertificateTest, OnlyInstalledCertificatesAreRemoved) {
    ASSERT_EQ(dl_install_ca(upload(pki("ca.pem")).c_str()), 0);
    ASSERT_EQ(dl_install_ser_ca(upload(pki("device.pem") + pki("device.key")).c_str()), 0);
    dl_trust_ca_list list;
    ASSERT_EQ(dl_get_trust_ca_info(&list), 0);
    // The test cannot know the name chosen at installation, so it takes it from the list.
    const std::string installed = list.records[0].path;
    root_->write("/config/data/htpasswd", "admin:x\n");
    // A real certificate, but one folder too deep to count as installed.
    root_->write("/config/certs/folder/inner.pem", pki("ca.pem"));

    // Covers a file elsewhere, the same file reached through "..", a folder, files in subfolders,
    // a missing file, an empty path and one without the leading slash.
    for (const char* path : {"/config/data/htpasswd", "/config/certs/../data/htpasswd", "/config/certs/folder",
                             "/config/certs/folder/inner.pem", "/config/certs/phoneca/factory.pem",
                             "/config/certs/missing.pem", "", "config/certs/x.pem"}) {
        EXPECT_EQ(dl_del_ca(path), DL_CERT_FAILED) << path;
    }
    // The returned code alone would not show that the files were left in place.
    EXPECT_TRUE(root_->exists("/config/data/htpasswd"));
    EXPECT_TRUE(root_->exists("/config/certs/folder/inner.pem"));
    EXPECT_TRUE(root_->exists(std::string(DL_FACTORY_TRUST_FOLDER) + "/factory.pem"));

    EXPECT_EQ(dl_del_ca(installed.c_str()), 0);
    EXPECT_FALSE(root_->exists(installed));
    // The doubled slash is accepted, so paths are not compared as plain text. The device
    // certificate is removed by the same call as the trusted ones.
    EXPECT_EQ(dl_del_ca("/config/certs//server/WebServer.pem"), 0);
    EXPECT_FALSE(root_->exists(kDeviceFile));
    // Removing it twice fails, because the file is gone.
    EXPECT_EQ(dl_del_ca(kDeviceFile), DL_CERT_FAILED);
    ASSERT_EQ(dl_get_trust_ca_info(&list), 0);
    // The certificate in the subfolder is still there and is not listed.
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(dl_del_ca(nullptr), DL_CERT_FAILED);
}

}  // namespace
}  // namespace fetchkit_test
