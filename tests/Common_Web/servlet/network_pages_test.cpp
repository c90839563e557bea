// The network pages in the container's server: the PPPoE step and the masked secrets, the write's
// finish with and without "reboot", the pages' levels, the advanced page's files, the 802.1X
// certificate upload and the OpenVPN archive with hostile members.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "knobstore.h"
#include "servlet_fixture.h"
#include "support/files.h"
#include "support/wait.h"
#include "tar_fixture.h"

namespace servlettest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

constexpr const char* kJurisdiction = "setTimeout$notice$Error:You don't have enough jurisdiction!";
constexpr const char* kTalking = "setTimeout$notice$Talking, Please wait...";
// The wparam expected in the configuration broadcast of each of the three network pages.
constexpr WPARAM kNetworkArea = 9;

std::string stored(const char* key) { return configParser_GetConfigString(key); }
// The closing quote is part of the pattern, so the label must match to its end and not just begin
// with the text.
std::string notice(const std::string& label) { return "data-label=\"" + label + "\""; }

class NetworkPagesTest : public ServletServerTest {
protected:
    // The base class has to finish its own setup before the login can be answered. A fatal
    // assertion here makes GoogleTest skip the test body, so no test runs with an empty session.
    void SetUp() override {
        ServletServerTest::SetUp();
        admin = session_of(login(kAdmin));
        ASSERT_FALSE(admin.empty());
    }

    // An empty session stands for the administrator's, so this helper cannot send a request
    // without any session.
    std::string write(const std::string& page, const std::string& body, const std::string& session = "") {
        return post("/servlet?p=" + page + "&q=write", body, session.empty() ? admin : session);
    }
    std::string load(const std::string& page) { return body_of(get("/servlet?p=" + page + "&q=load", admin)); }
    std::string upload_to(const std::string& operation, const std::vector<FormPart>& parts) {
        return body_of(upload("/servlet?p=network-adv&q=" + operation, parts, admin));
    }
    // A configuration archive of the files given, as the browser sends it.
    std::string archive_of(std::initializer_list<std::pair<std::string, std::string>> files) {
        const std::string dir = root.path("/tmp/vpn-src");
        // Clears the files of an earlier call, which would otherwise be packed into this archive
        // as well.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& file : files) support::write_file(dir + "/" + file.first, file.second);
        return support::read_file(make_tar(root.path("/tmp/vpn.tar"), dir)).value();
    }

    std::string admin;
};

// The PPPoE step runs for "ipv4type=1" alone. For the other types, or when the field is absent, a
// PIN in the request is ignored and the VLAN switches keep their values.
TEST_F(NetworkPagesTest, PppoeKeepsTheMaskedPinAndTurnsTheVlanSwitchesOff) {
    const struct {
        const char* body;
        const char* wanType;
        // Eight asterisks are what the page shows in place of the PIN, so a form saved without
        // editing sends them back. Storing them would overwrite the real PIN, hence "stored-pin"
        // is expected.
        const char* pin;
        const char* vlans;
    } cases[] = {
        {"ipv4type=1&NetworkPppoePin=********", "1", "stored-pin", "0"},
        {"ipv4type=1&NetworkPppoePin=new-pin", "1", "new-pin", "0"},
        {"ipv4type=1", "1", "stored-pin", "0"},
        {"ipv4type=0&NetworkPppoePin=new-pin", "0", "stored-pin", "1"},
        {"ipv4type=2&NetworkPppoePin=new-pin", "2", "stored-pin", "1"},
        {"NetworkPppoePin=new-pin", "5", "stored-pin", "1"},  // no "ipv4type": no PPPoE step
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The starting values are ones that no request sends, and the switches start at "1", so a
        // step that ran and one that did not leave different traces. They are set again for each
        // case because the previous one may have changed them.
        configParser_SetConfigString("NetworkWanType", "5");
        configParser_SetConfigString("NetworkPppoePin", "stored-pin");
        for (const char* key : {"VlanWanSwitch", "VlanPcSwitch", "VlanDhcpSwitch"}) configParser_SetConfigString(key, "1");
        // These two fields go along with each case to show that ordinary settings are stored
        // whether or not the PPPoE step runs; "ipv6type" lands under NetworkIPv6WANType.
        write("network", std::string(c.body) + "&NetworkPppoeUser=dsl-user&ipv6type=1");
        EXPECT_EQ(stored("NetworkWanType"), c.wanType);
        EXPECT_EQ(stored("NetworkPppoePin"), c.pin);
        for (const char* key : {"VlanWanSwitch", "VlanPcSwitch", "VlanDhcpSwitch"}) EXPECT_EQ(stored(key), c.vlans) << key;
        EXPECT_EQ(stored("NetworkPppoeUser"), "dsl-user");
        EXPECT_EQ(stored("NetworkIPv6WANType"), "1");
    }
    configParser_SetConfigString("Network802_1XMD5Passwd", "md5-secret");
    // The mask is recognised on the advanced page too: the stored password survives while the
    // identity next to it is written.
    write("network-adv", "Network802_1XMD5Passwd=********&Network802_1XIdentity=me");
    EXPECT_EQ(stored("Network802_1XMD5Passwd"), "md5-secret");
    write("network-pcport", "type=0&NetworkLanRouterIP=10.1.1.1");
    EXPECT_EQ(stored("NetworkLanType"), "0");
    EXPECT_EQ(stored("NetworkLanRouterIP"), "10.1.1.1");
}

TEST_F(NetworkPagesTest, AWriteShowsThePageAgainAndWithRebootBroadcastsAndShowsTheRestart) {
    const struct {
        const char* page;
        const char* body;
        const char* key;
        const char* form;
    } pages[] = {
        {"network", "NetworkWanStaticIp=10.0.0.7", "NetworkWanStaticIp", "networkForm"},
        {"network-pcport", "NetworkLanDHCPEndIP=10.0.0.77", "NetworkLanDHCPEndIP", "pcportForm"},
        {"network-adv", "LLDPPacketInterval=77", "LLDPPacketInterval", "advForm"},
    };
    int reboots = 0;
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const std::string answer = write(p.page, p.body);
        // The write answers with the page itself and not with a redirect, so the form and its new
        // value can be checked in the same response.
        EXPECT_EQ(header_value(answer, "Location"), "(none)");
        EXPECT_THAT(body_of(answer), HasSubstr(std::string("id=\"") + p.form + "\""));
        EXPECT_EQ(field_value(body_of(answer), p.key), std::string(p.body).substr(std::string(p.body).find('=') + 1));

        const std::string rebooting = body_of(write(p.page, std::string(p.body) + "&reboot=true"));
        EXPECT_THAT(rebooting, HasSubstr(notice(std::string("setInterval$") + p.page + "$Rebooting , please wait ...")));
        ++reboots;
        // The broadcast reaches the phone's queue apart from the HTTP answer, so the test waits up
        // to two seconds for it before going on to the next page.
        ASSERT_TRUE(support::wait_until([&] { return phone.count(kConfigChange) >= reboots; }, milliseconds(2000)));
    }
    // The broadcasts arrived in order: the writes without "reboot" sent none.
    int seen = 0;
    for (const support::QueueMessage& message : phone.messages()) {
        // The queue also records messages with other ids, which do not belong to the count.
        if (message.id != kConfigChange) continue;
        ++seen;
        EXPECT_EQ(message.wparam, kNetworkArea);
        EXPECT_EQ(message.lparam, 0);
    }
    // One broadcast for each of the three writes with "reboot". One sent by a plain write would
    // have been queued before the last of these and would raise the count.
    EXPECT_EQ(seen, 3);
}

TEST_F(NetworkPagesTest, SecretsNeverReachAPage) {
    // Both secrets contain "Secret-", so a single search through each page finds a leak of either.
    configParser_SetConfigString("NetworkPppoePin", "pppoe-Secret-1");
    configParser_SetConfigString("Network802_1XMD5Passwd", "md5-Secret-2");
    configParser_SetConfigString("NetworkPppoeUser", "say \"hi\" <b>");
    const std::string network = load("network");
    EXPECT_EQ(field_value(network, "NetworkPppoePin"), "********");
    EXPECT_EQ(field_value(network, "NetworkPppoeUser"), "say &quot;hi&quot; &lt;b&gt;");
    const std::string advanced = load("network-adv");
    EXPECT_EQ(field_value(advanced, "Network802_1XMD5Passwd"), "********");
    // The answer to a write is searched too, since it renders the page again and could leak what a
    // load masks.
    for (const std::string& page : {network, advanced, load("network-pcport"), body_of(write("network", "ipv4type=1"))}) {
        EXPECT_THAT(page, Not(HasSubstr("Secret-")));
    }
    EXPECT_THAT(element_text(network, "ShowLevel"),
                HasSubstr("network-basic=0&network-advanced=0&network-pcport=0$BasicWanGroup=0&"));
}

TEST_F(NetworkPagesTest, EachPagesOwnLevelDecidesTheRolesAccess) {
    // The page's name and its level's key differ: "network" is governed by "network-basic" and
    // "network-adv" by "network-advanced", while "network-pcport" uses its own name.
    const struct {
        const char* page;
        const char* level;
        const char* body;
        const char* key;
    } cases[] = {
        {"network", "network-basic", "NetworkWanStaticIp=10.9.9.9", "NetworkWanStaticIp"},
        {"network-pcport", "network-pcport", "NetworkLanRouterIP=10.9.9.9", "NetworkLanRouterIP"},
        {"network-adv", "network-advanced", "NetworksnmpTrustedAddress=10.9.9.9", "NetworksnmpTrustedAddress"},
    };
    const std::string user = session_of(login(kUser));
    ASSERT_FALSE(user.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        configParser_SetConfigString(c.level, "1");  // hidden from "user"
        EXPECT_THAT(body_of(write(c.page, c.body, user)), HasSubstr(notice(kJurisdiction)));
        EXPECT_THAT(body_of(get(std::string("/servlet?p=") + c.page + "&q=load", user)), HasSubstr(notice(kJurisdiction)));
        // Checks the store as well as the notice, because a write could be answered with a refusal
        // and still have been carried out.
        EXPECT_NE(stored(c.key), "10.9.9.9");
        configParser_SetConfigString(c.level, "01");  // read-only for "user"
        EXPECT_THAT(body_of(get(std::string("/servlet?p=") + c.page + "&q=load", user)), Not(HasSubstr(kJurisdiction)));
        EXPECT_THAT(body_of(write(c.page, c.body, user)), HasSubstr(notice(kJurisdiction)));
        configParser_SetConfigString(c.level, "0");
        // The same body as in the refused writes now succeeds, which shows that the level, and not
        // the request, caused the refusals.
        write(c.page, c.body, user);
        EXPECT_EQ(stored(c.key), "10.9.9.9");
    }
    configParser_SetConfigString("network-advanced", "01");
    // An upload counts as a write, so the read-only level refuses it although the archive itself
    // is well formed.
    EXPECT_THAT(body_of(upload("/servlet?p=network-adv&q=upload", {{"pemFile", archive_of({{"vpn.cnf", "x"}}), "v.tar"}},
                               user)),
                HasSubstr(notice(kJurisdiction)));
    EXPECT_FALSE(root.exists("/config/openvpn/vpn.cnf"));
}

TEST_F(NetworkPagesTest, DuringACallNothingIsStoredOrUploaded) {
    // With this answer to the status query the pages behave as during a call and reply with the
    // talking notice.
    phone.answer(kWorkStatus, 0);
    for (const char* page : {"network", "network-pcport", "network-adv"}) {
        // The body carries a setting for each of the three pages, so one text serves them all.
        // "reboot=true" is included to show that a refused write sends no broadcast either.
        EXPECT_THAT(body_of(write(page, "NetworkWanStaticIp=1.2.3.4&NetworkLanRouterIP=1.2.3.4&VlanWanVid=99&reboot=true")),
                    HasSubstr(notice(kTalking)))
            << page;
    }
    EXPECT_THAT(upload_to("upload", {{"pemFile", archive_of({{"vpn.cnf", "x"}}), "v.tar"}}), HasSubstr(notice(kTalking)));
    EXPECT_THAT(upload_to("uploadCaFile", {{"type", "ca"}, {"pemFile", "pem", "ca.pem"}}), HasSubstr(notice(kTalking)));
    EXPECT_NE(stored("NetworkWanStaticIp"), "1.2.3.4");
    EXPECT_NE(stored("NetworkLanRouterIP"), "1.2.3.4");
    EXPECT_NE(stored("VlanWanVid"), "99");
    EXPECT_FALSE(root.exists("/config/openvpn/vpn.cnf"));
    EXPECT_FALSE(root.exists("/config/dot1x/ca.pem"));
    EXPECT_EQ(phone.count(kConfigChange), 0);
}

TEST_F(NetworkPagesTest, TheAdvancedLoadFollowsTheVpnAndCertificateFiles) {
    // The names are stored while the certificate files are still missing. The first load must show
    // neither, since a name without its file would announce a certificate that is not there.
    configParser_SetConfigString("Network802_1CA_FileName", "<b>my ca.pem");
    configParser_SetConfigString("Network802_1Device_FileName", "device.pem");
    std::string page = load("network-adv");
    EXPECT_EQ(element_text(page, "VPNEnable"), "false");
    EXPECT_EQ(element_text(page, "Network802_1CA_FileName"), "");
    EXPECT_EQ(element_text(page, "VPNFileShowName"), "");

    // Any file with the .cnf extension, in either case, turns VPNEnable on, but the page shows a
    // file name only once "vpn.cnf" itself exists.
    root.write("/config/openvpn/office.CNF", "remote vpn.example.org\n");
    root.write("/config/dot1x/ca.pem", "pem");
    page = load("network-adv");
    EXPECT_EQ(element_text(page, "VPNEnable"), "true");
    EXPECT_EQ(element_text(page, "Network802_1CA_FileName"), "&lt;b&gt;my ca.pem");
    // Each certificate follows its own file: ca.pem is present by now, while client.pem is written
    // further down.
    EXPECT_EQ(element_text(page, "Network802_1Device_FileName"), "");
    EXPECT_EQ(element_text(page, "VPNFileShowName"), "");

    root.write("/config/openvpn/vpn.cnf", "remote vpn.example.org\n");
    root.write("/config/dot1x/client.pem", "pem");
    page = load("network-adv");
    EXPECT_EQ(element_text(page, "VPNFileShowName"), "vpn.cnf");
    EXPECT_EQ(element_text(page, "Network802_1Device_FileName"), "device.pem");
}

TEST_F(NetworkPagesTest, CertificateUploadsPlaceTheFileAndKeepTheBrowsersNameForShow) {
    // The 204 characters exceed what is kept for show: the first 127 are stored, so the ".pem"
    // ending is lost from the shown name. The file on disk is not affected, as its name is fixed
    // by the type.
    const std::string longName = std::string(200, 'n') + ".pem";
    const struct {
        // The directory part of the browser's name is dropped for both backslashes and slashes. A
        // type other than "ca" or "client", a missing type and a missing file are refused.
        std::vector<FormPart> parts;
        const char* file;       // where the upload lands, or null
        const char* nameKey;
        std::string shownName;
    } cases[] = {
        // The browser's "C:\certs\my ca.pem", its backslashes escaped in the part's header.
        {{{"type", "ca"}, {"pemFile", "ca-1", "C:\\\\certs\\\\my ca.pem"}}, "/config/dot1x/ca.pem", "Network802_1CA_FileName",
         "my ca.pem"},
        {{{"type", "client"}, {"pemFile", "client-1", "/home/me/" + longName}}, "/config/dot1x/client.pem",
         "Network802_1Device_FileName", longName.substr(0, 127)},
        {{{"type", "server"}, {"pemFile", "other-1", "x.pem"}}, nullptr, nullptr, ""},
        {{{"pemFile", "none-1", "y.pem"}}, nullptr, nullptr, ""},
        {{{"type", "ca"}}, nullptr, nullptr, ""},
        // A plain field of the upload's name names no stored file.
        {{{"type", "ca"}, {"pemFile", "/config/data/htpasswd"}, {"pemFile", "x.pem"}}, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : c.parts.front().content);
        const std::string page = upload_to("uploadCaFile", c.parts);
        EXPECT_THAT(page, HasSubstr("id=\"result\""));
        // Accepted and refused uploads both answer with the result element, so success has to be
        // read from its attribute and not from the element's presence.
        EXPECT_EQ(page.find("data-result=\"success\"") != std::string::npos, c.file != nullptr);
        if (c.file != nullptr) {
            // In the accepted cases the file is the last part, so its content is what must have
            // been stored.
            EXPECT_EQ(root.read(c.file), c.parts.back().content);
            EXPECT_EQ(stored(c.nameKey), c.shownName);
        }
        for (const auto& entry : fs::directory_iterator(root.path("/config/dot1x"))) {
            EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("fileupload_")));  // no upload left behind
        }
    }
    // If the text of the plain field were taken as the path of a received file, this file would
    // have been moved away as the certificate.
    EXPECT_TRUE(root.exists("/config/data/htpasswd"));
    // The later refused uploads of type "ca" must not have touched the certificate placed by the
    // first case.
    EXPECT_EQ(root.read("/config/dot1x/ca.pem"), "ca-1");
    EXPECT_EQ(phone.count(kConfigChange), 0);
}

TEST_F(NetworkPagesTest, AGoodVpnArchiveReplacesTheConfigurationAndABadOneKeepsIt) {
    root.write("/config/openvpn/old.cnf", "former\n");
    // Content that cannot be unpacked must fail before the existing configuration is given up.
    EXPECT_THAT(upload_to("upload", {{"pemFile", "not an archive", "vpn.tar"}}), Not(HasSubstr("data-result=\"success\"")));
    EXPECT_EQ(root.read("/config/openvpn/old.cnf"), "former\n");

    std::string page = upload_to("upload", {{"pemFile", archive_of({{"vpn.cnf", "remote vpn.example.org 1194\n"},
                                                                     {"keys/client.key", "key\n"}}),
                                             "vpn.tar"}});
    EXPECT_THAT(page, HasSubstr("data-result=\"success\""));
    EXPECT_EQ(root.read("/config/openvpn/vpn.cnf"), "remote vpn.example.org 1194\n");
    EXPECT_EQ(root.read("/config/openvpn/keys/client.key"), "key\n");
    // The new archive replaces the whole folder and is not merged into it, so a file that it does
    // not contain disappears.
    EXPECT_FALSE(root.exists("/config/openvpn/old.cnf"));
    // The received archive is a working file and must not stay among the configuration it was
    // unpacked into.
    EXPECT_FALSE(root.exists("/config/openvpn/importfile.tar"));
    EXPECT_EQ(element_text(load("network-adv"), "VPNEnable"), "true");

    // A move that fails (the archive's name is taken by a folder) keeps the configuration too.
    root.write("/config/openvpn/importfile.tar/keep", "x");
    // A file cannot be renamed over a folder, so placing the archive fails before anything is
    // unpacked, and the failure is logged once.
    page = upload_to("upload", {{"pemFile", archive_of({{"other.cnf", "x"}}), "vpn.tar"}});
    EXPECT_THAT(page, Not(HasSubstr("data-result=\"success\"")));
    EXPECT_EQ(root.read("/config/openvpn/vpn.cnf"), "remote vpn.example.org 1194\n");
    EXPECT_FALSE(root.exists("/config/openvpn/other.cnf"));
    EXPECT_EQ(logCount("warn rename file failed:/config/openvpn/importfile.tar"), 1);
    EXPECT_THAT(upload_to("upload", {{"pemFile", "", ""}}), Not(HasSubstr("data-result=\"success\"")));
}

TEST_F(NetworkPagesTest, HostileVpnArchivesWriteNothingOutsideTheConfiguration) {
    root.write("/config/data/victim.txt", "kept\n");
    root.write("/config/openvpn/vpn.cnf", "former\n");
    // The archives aim at the same victim by its absolute path and by a relative one, which from
    // /config/openvpn leads up to /config and down to data/victim.txt.
    const auto archives = make_hostile_archives(root.path("/tmp/hostile"), root.path("/config/data/victim.txt"),
                                                "../data/victim.txt");
    for (const HostileArchive& hostile : archives) {
        SCOPED_TRACE(hostile.what);
        const std::string page = upload_to("upload", {{"pemFile", support::read_file(hostile.archive).value(), "h.tar"}});
        // Each archive states whether it must be refused as a whole. The others may succeed, but
        // the victim has to be unchanged in both cases.
        EXPECT_EQ(page.find("data-result=\"success\"") != std::string::npos, !hostile.refused);
        EXPECT_EQ(root.read("/config/data/victim.txt"), "kept\n");
        if (hostile.refused) {
            EXPECT_EQ(root.read("/config/openvpn/vpn.cnf"), "former\n");  // the former configuration stays
            continue;
        }
        // An archive that is accepted still delivers its ordinary member, so success means that
        // the good content arrived.
        EXPECT_EQ(root.read("/config/openvpn/good.txt"), "good\n");
        for (const auto& entry : fs::recursive_directory_iterator(root.path("/config/openvpn"))) {
            EXPECT_TRUE(entry.is_regular_file() || (entry.is_directory() && !entry.is_symlink())) << entry.path();
        }
        // The accepted archive replaced the folder's content, so the former file is put back for
        // the next archive that has to leave it unchanged.
        root.write("/config/openvpn/vpn.cnf", "former\n");
    }
    // Looked for after the whole series, so neither an accepted nor a refused archive may leave
    // the staging folder behind.
    EXPECT_FALSE(root.exists("/config/.openvpn-staging"));
}

}  // namespace
}  // namespace servlettest
