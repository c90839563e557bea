// The key manager inside the running guiapp, beside the real sipua registered at kamailio: other
// processes reach it as the SIP program and the web pages do (orvctl on "app_ziRazod"), and the
// key panel's journal and guiapp's log show what it did with the keys of its linekey.xml.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CallScenario.h"
#include "orv_msg.h"
#include "support/env.h"
#include "support/process_group.h"
#include "support/wait.h"

namespace {

using call_peer::CallPhone;
using std::chrono::milliseconds;

constexpr char kApp[] = "app_ziRazod";
constexpr MSGID kStatusTable = 0xA0012;  // the SIP program's key status table, 270 bytes

bool peers_available() {
    return support::in_test_namespace() && support::sipp_available() && support::KamailioRegistrar::available();
}

#define REQUIRE_PEERS() SUPPORT_REQUIRE(peers_available(), "needs netns-run, sipp and kamailio")

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// orvctl in the phone's root; its output once it ended.
std::string orvctl(CallPhone& phone, const std::string& name, const std::vector<std::string>& args) {
    support::ProcessGroup group(phone.root());
    support::ChildProcess& child = group.start(name, ORVCTL, args);
    const auto status = child.wait(milliseconds(10000));
    EXPECT_TRUE(status && status->exited() && status->code() == 0) << group.output(name);
    return group.output(name);
}

// Key 0 a list key of the account, key 1 a busy-lamp-field key. The manager started with guiapp
// (page tips on the key panel), answers the expansion query, takes only the SIP program's list
// body files, applies a status table, and on the cable's return asks sipua, whose table it
// applies.
TEST(DssKeyGuiappPeer, TheManagerInGuiappServesOtherProcessesAndTheSIPProgram) {
    REQUIRE_PEERS();
    CallPhone::Options options;
    options.files = {{"/config/data/linekey.xml",
                      "<dsskey><item type=\"39\"><itemdata line=\"0\" value=\"2002\" label=\"List\"/></item>"
                      "<item type=\"16\"><itemdata line=\"0\" value=\"2003\" label=\"Bob\"/></item></dsskey>\n"}};
    CallPhone phone(options);
    ASSERT_FALSE(phone.journal("uistub", "dsskey_SwitchPageTip").empty()) << phone.diagnostics();

    EXPECT_EQ(orvctl(phone, "query", {"send", kApp, "0x3000E", "0", "0", "--timeout", "5000"}), "4080\n");

    // A file the SIP program did not write is neither read nor deleted; its own body file is read,
    // deleted and parsed, and the list key's values file is written.
    phone.root().write("/tmp/other.txt", "<list/>");
    orvctl(phone, "other", {"post", kApp, "0xA0024", "0", "1", "/tmp/other.txt"});
    EXPECT_TRUE(support::wait_until(
        [&] { return phone.guiapp_output().find("dsskey: not a list body file: /tmp/other.txt") != std::string::npos; },
        milliseconds(5000)))
        << phone.guiapp_output();
    EXPECT_TRUE(phone.root().exists("/tmp/other.txt"));
    phone.root().write("/tmp/BlfListBody0-1.txt", "--multipart body--");
    orvctl(phone, "body", {"post", kApp, "0xA0024", "0", "1", "/tmp/BlfListBody0-1.txt"});
    ASSERT_TRUE(support::wait_until(
        [&] { return phone.guiapp_output().find("CDssKeyManager::OnTaskActionCallback begin") != std::string::npos; },
        milliseconds(5000)))
        << phone.guiapp_output();
    EXPECT_NE(phone.guiapp_output().find("dsskey: Load xml from /tmp/BlfListBody0-1.txt"), std::string::npos);
    EXPECT_FALSE(phone.root().exists("/tmp/BlfListBody0-1.txt"));
    EXPECT_TRUE(support::wait_until([&] { return phone.root().exists("/tmp/tmpBLFListValues"); }, milliseconds(5000)));
    // The body's list is empty and full: the list key lost its value.
    const std::string values = phone.root().read("/tmp/tmpBLFListValues");
    EXPECT_NE(values.find("LineKey="), std::string::npos) << values;
    EXPECT_EQ(values.find("2002"), std::string::npos) << values;

    // sipua posts its own table (all unknown) after each account change of the start; the test's
    // table is posted again until it is the last of a burst and so applied.
    std::string table(270, '\3');
    table[1] = '\2';  // busy
    const auto applied = [&] { return phone.guiapp_output().find("DSSKEY: RemoteStatus:{3,2,3,") != std::string::npos; };
    for (int attempt = 0; attempt < 10 && !applied(); ++attempt) {
        ASSERT_EQ(msgPostMsgToThreadEx(msgGetThreadByName(kApp), kStatusTable, 0, 0, static_cast<int>(table.size()),
                                       table.data()),
                  1);
        support::wait_until(applied, milliseconds(1500));
    }
    ASSERT_TRUE(applied()) << phone.diagnostics();
    orvctl(phone, "unplug", {"post", kApp, "0x2004"});
    const int queries = count(phone.sipua_output(), "SIP_MSG_QUERY_BLF_STATUS");
    const int updates = count(phone.guiapp_output(), "UpdateRemoteStatus end");
    orvctl(phone, "plug", {"post", kApp, "0x2003"});
    EXPECT_TRUE(support::wait_until(
        [&] { return count(phone.sipua_output(), "SIP_MSG_QUERY_BLF_STATUS") > queries; }, milliseconds(5000)))
        << phone.diagnostics();
    EXPECT_TRUE(support::wait_until(
        [&] { return count(phone.guiapp_output(), "UpdateRemoteStatus end") > updates; }, milliseconds(5000)))
        << phone.diagnostics();
}

}  // namespace
