// The certificate and network pages in headless chromium: a trusted certificate uploaded through
// the form is listed with the subject openssl gives it, and an OpenVPN archive uploaded on the
// advanced page becomes the configuration the page then shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser_fixture.h"
#include "support/certificates.h"
#include "support/files.h"
#include "tar_fixture.h"

namespace servlettest {
namespace {

using NetworkCertBrowserTest = BrowserTest;

TEST_F(NetworkCertBrowserTest, UploadedCertificateAndVpnArchiveAreShown) {
    const std::string pki = root.path("/tmp/pki");
    // The name given here returns in the page as the subject "CN = Browser Upload CA", which ties
    // the listed row to this very upload.
    support::make_certificate_authority(pki, "ca", "Browser Upload CA");
    const std::string vpn = root.path("/tmp/vpn-src");
    support::write_file(vpn + "/vpn.cnf", "remote vpn.example.org 1194\n");
    support::write_file(vpn + "/keys/ca.crt", "ca\n");
    const std::string archive = make_tar(root.path("/tmp/office-vpn.tar"), vpn);

    // The steps run in order, and those that read something store it under the label in their
    // second argument, by which shown() finds it below. The advanced page is opened again after
    // the archive's submit, because the answer to the upload carries the result and not the new
    // VPN state.
    const std::string out = browse({
        step({"login", kAdmin.name, kAdmin.password}),
        step({"open", "/servlet?p=trusted-cert&q=load"}),
        step({"attach", "certificatefile", pki + "/ca.pem"}),
        step({"submit", "uploadForm"}),
        step({"url", "after certificate"}),
        step({"text", "issued to", "IssuedTo_1"}),
        step({"count", "rows", "#certificates tr.certificate"}),
        step({"open", "/servlet?p=network-adv&q=load"}),
        step({"text", "vpn before", "VPNEnable"}),
        step({"attach", "vpnFile", archive}),
        step({"submit", "vpnForm"}),
        step({"attribute", "result", "result", "data-result"}),
        step({"open", "/servlet?p=network-adv&q=load"}),
        step({"text", "vpn after", "VPNEnable"}),
        step({"text", "vpn file", "VPNFileShowName"}),
    });
    // The form's post ends on the list's load address, so the certificate is read from a freshly
    // loaded page.
    EXPECT_EQ(shown(out, "after certificate"), "/servlet?p=trusted-cert&q=load");
    EXPECT_EQ(shown(out, "issued to"), "CN = Browser Upload CA");
    // The table shows ten rows although one certificate was uploaded, so the row count says
    // nothing about how many are stored; the directory count at the end does.
    EXPECT_EQ(shown(out, "rows"), "10");
    EXPECT_EQ(shown(out, "vpn before"), "false");
    EXPECT_EQ(shown(out, "result"), "success");
    EXPECT_EQ(shown(out, "vpn after"), "true");
    EXPECT_EQ(shown(out, "vpn file"), "vpn.cnf");
    EXPECT_EQ(root.read("/config/openvpn/keys/ca.crt"), "ca\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path("/config/certs")),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace servlettest
