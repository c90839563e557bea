// The forward manager: the forward decision for incoming calls, the forward key, the mode, the
// forward of a programmable key, the server's reports and the account changes.
#include <gtest/gtest.h>

#include "AccountInterface.h"
#include "FWDMng.h"
#include "dnd_fixture.h"
#include "knobstore.h"
#include "support/logic_stub_recorder.h"

namespace dnd_test {
namespace {

using support::LogicStubRecorder;

// Puts the forward manager through settings changes, key presses, server reports and
// registrations, and checks its answers, the stored settings, the log and what goes out. A test
// fills the config store and the account sections, starts the manager with init_fwd(), and then
// reaches it through config_change(), report() or a direct call. Direct calls go through
// with_fwd() or handle(), so they run where on_main() runs them and hand their result back to the
// test. The recordings add up over a test, so clear_all() stands before steps whose sent codes and
// URLs are compared exactly.
constexpr WPARAM kForward = 1;
constexpr WPARAM kSipAdvanced = 28;
// Unlike the two areas above, this one brings its target along as the message's extra data, so the
// tests send it through handle() instead of config_change().
constexpr WPARAM kForwardMulti = 43;

class FwdManagerTest : public DndTest {
protected:
    void SetUp() override {
        DndTest::SetUp();
        subscribe(0);
        subscribe(1);
    }
    // GetInstance() is called inside the lambda, so fetching the manager runs through on_main()
    // just as `fn` does. The null pointer in the return type is never used: decltype only works
    // out what `fn` returns.
    template <class Fn>
    auto with_fwd(Fn fn) -> decltype(fn(static_cast<CFWDMng*>(nullptr))) {
        return on_main([fn] { return fn(CFWDMng::GetInstance()); });
    }
    // Calls the static handler directly, because the tests need its return value. Id 0x10007 goes
    // to OnConfigChange() and any other id to OnAccountChange(). The lambda copies the pointer
    // `extra` but not the bytes behind it, so the buffer must live until the call returns.
    int handle(MSGID id, WPARAM wparam, LPARAM lparam, const char* extra = nullptr, size_t size = 0) {
        return on_main([=] {
            ORV_MsgQueueHelper::msgObject msg(id, wparam, lparam, extra, size, nullptr);
            return id == 0x10007 ? CFWDMng::OnConfigChange(msg) : CFWDMng::OnAccountChange(msg);
        });
    }
    // The target of an incoming call of the account, "-" when none.
    std::string target_of(int account, int kind) {
        // Only a result of 1 makes the target count. With any other result, text left in `target`
        // is dropped and the caller sees "-".
        return with_fwd([=](CFWDMng* m) {
            std::string target = "-";
            return m->GetCallForwardTarget(account, kind, target) == 1 ? target : std::string("-");
        });
    }
};

// A number is refused only when three things meet: the prefix is not empty, international
// forwarding is off, and the target begins with the prefix. With prefix "00", "0044123" is refused
// but "044123" passes, as it begins with "04". Each row writes all the settings it depends on and
// announces them, so no row leans on the one before.
TEST_F(FwdManagerTest, TheForwardDecisionForAnIncomingCall) {
    init_fwd();
    const struct {
        const char* what;
        const char* prefix;
        int international;
        const char* always;
        const char* expected;
    } cases[] = {
        {"an international target refused", "00", 0, "0044123", "-"},
        {"no prefix", "", 0, "0044123", "0044123"},
        {"international allowed", "00", 1, "0044123", "0044123"},
        {"not the prefix", "00", 0, "044123", "044123"},
    };
    for (const auto& c : cases) {
        configParser_SetConfigString("ForwardInternationalNumber", c.prefix);
        configParser_SetConfigInt("ForwardInternationalEnable", c.international);
        configParser_SetConfigInt("AlwaysForwardSwitch", 1);
        configParser_SetConfigString("AlwaysForwardTarget", c.always);
        config_change(kForward);
        EXPECT_EQ(target_of(0, FWD_TYPE_ALWAYS), c.expected) << c.what;
    }
    // Three rows use this number but only the first refuses it, so a second log line would mean
    // that an allowed number was refused too.
    EXPECT_EQ(logged("no allow fwd to:0044123"), 1);
    EXPECT_EQ(target_of(0, 3), "-") << "no such kind";
    EXPECT_EQ(target_of(0, FWD_TYPE_BUSY), "-") << "busy is off";

    // The server forwards busy calls of account 0 itself.
    configParser_SetConfigInt("BusyForwardSwitch", 1);
    configParser_SetConfigString("BusyForwardTarget", "200");
    config_change(kForward);
    EXPECT_EQ(target_of(0, FWD_TYPE_BUSY), "200");
    // The sync status belongs to one account and one kind: account 0 stops answering with a target
    // for busy, while account 1 still gives "200" from the same phone-wide setting.
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->SetSyncStatus(0, FWD_TYPE_BUSY, 1); }), 1);
    EXPECT_EQ(logged("FWD: Sync Status-- account:0 CFA:0 CFB:1 CFNA:0"), 1);
    EXPECT_EQ(target_of(0, FWD_TYPE_BUSY), "-");
    EXPECT_EQ(target_of(1, FWD_TYPE_BUSY), "200");
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->ForwardIncomingCall(1, 0, FWD_TYPE_BUSY); }), 1);
    // Accounts run from 0 to 5, so 6 is past the end, and 7 is no forward kind. The call must
    // report 0 instead of storing a status.
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->SetSyncStatus(6, 7, 1); }), 0);

    // Forbidden: nothing is forwarded.
    configParser_SetConfigInt("ForwardForbidden", 1);
    config_change(kSipAdvanced);
    // Account 1 is asked because account 0 already answers "-" through its sync status and would
    // prove nothing about the ban.
    EXPECT_EQ(target_of(1, FWD_TYPE_BUSY), "-");
    EXPECT_EQ(configParser_GetConfigInt("BusyForwardSwitch"), 1) << "off in memory only";
}

TEST_F(FwdManagerTest, AProgrammableKeysForwardGoesToItsTargetForEveryAccount) {
    // Without this switch a programmable key's forward is not taken up; the next test shows the
    // announcement being ignored while it is 0.
    configParser_SetConfigInt("DssKeyFWDEnable", 1);
    init_fwd();
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->ProcessFWDKeyPress(1, 7, "200"); }), 1);
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsMultiFWDOn(); }), 1);
    // The key's forward counts as the always kind for every account, although AlwaysForwardSwitch
    // was not set. Busy stays off, so the two kinds remain apart.
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsForwardOn(2, FWD_TYPE_ALWAYS); }), 1);
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsForwardOn(2, FWD_TYPE_BUSY); }), 0);
    for (int id = 0; id < 6; ++id) EXPECT_EQ(target_of(id, FWD_TYPE_ALWAYS), "200") << id;
    EXPECT_TRUE(status_shown(4));
    // A new target for the key that is already forwarding replaces "200" in place. The forward
    // stays on, whereas a second press would end it.
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->UpdateMultiFWD(7, "201"); }), 1);
    EXPECT_EQ(target_of(3, FWD_TYPE_ALWAYS), "201");
    // The key again ends it.
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->ProcessFWDKeyPress(1, 7, "200"); }), 1);
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsMultiFWDOn(); }), 0);
    EXPECT_FALSE(status_shown(4));
}

TEST_F(FwdManagerTest, TheMultiTargetAnnouncementIsReadWithinItsSize) {
    init_fwd();
    // The message gives a size of 3, so the target must come out as "200". A handler that read on
    // to the terminating zero would forward to "200XYZ".
    const char buffer[] = "200XYZ";
    EXPECT_EQ(handle(0x10007, kForwardMulti, 3, buffer, 3), 0) << "DssKeyFWDEnable is 0";
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsMultiFWDOn(); }), 0);
    // No announcement follows, yet the next call already behaves differently: the handler goes by
    // the stored value at the time of the message.
    configParser_SetConfigInt("DssKeyFWDEnable", 1);
    EXPECT_EQ(handle(0x10007, kForwardMulti, 3), -1);
    EXPECT_EQ(logged("Error! Multi FWD Target is NULL !"), 1);
    EXPECT_EQ(handle(0x10007, kForwardMulti, 3, buffer, 3), 1);
    EXPECT_EQ(target_of(0, FWD_TYPE_ALWAYS), "200");
    // A reload of the forward settings ends it.
    config_change(kForward);
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsMultiFWDOn(); }), 0);
    // Area 2 is none that the handler deals with, and it answers -1, the same result as for the
    // missing target above.
    EXPECT_EQ(handle(0x10007, 2, 0), -1);
}

// A press returns 1 both when it changes nothing and when it turns forwarding on. The return value
// cannot tell the two apart, so the test also reads the stored switch and counts the log line.
TEST_F(FwdManagerTest, WithAlwaysSetTheKeyDoesNothingWithoutACall) {
    configParser_SetConfigString("AlwaysForwardTarget", "300");
    configParser_SetConfigInt("EnableAlwaysSetFWD", 1);
    init_fwd();
    clear_all();
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->ProcessFWDKeyPress(0, -1, nullptr); }), 1);
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsForwardOn(); }), 0);
    EXPECT_EQ(configParser_GetConfigInt("AlwaysForwardSwitch"), 0);
    configParser_SetConfigInt("EnableAlwaysSetFWD", 0);
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->ProcessFWDKeyPress(0, -1, nullptr); }), 1);
    EXPECT_EQ(configParser_GetConfigInt("AlwaysForwardSwitch"), 1) << "restored: always";
    EXPECT_EQ(logged("FWD: Key Process Return: 1"), 1) << "the first press returned before";
    configParser_SetConfigInt("ForwardForbidden", 1);
    config_change(kSipAdvanced);
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->ProcessFWDKeyPress(0, -1, nullptr); }), 0);
    EXPECT_EQ(logged("FWD: FWD is disabled !"), 1);
}

TEST_F(FwdManagerTest, SwitchingToPerAccountModeTurnsThePhoneWideKindsOffAndSendsTheAccounts) {
    configParser_SetConfigInt("AlwaysForwardSwitch", 1);
    configParser_SetConfigString("AlwaysForwardTarget", "300");
    init_fwd();
    // The position in the list is the account, so this gives account 2 a busy forward. It is
    // written after init_fwd(), which leaves it to the reload below to pick it up.
    write_sections("Account", {"", "", "BF_Enable=1\nBF_Target=222\n"});
    clear_all();
    configParser_SetConfigInt("ForwardMode", 1);
    config_change(kForward);
    EXPECT_EQ(configParser_GetConfigInt("AlwaysForwardSwitch"), 1) << "not saved";
    std::vector<std::pair<int, std::string>> urls;
    // Each pair is the event and the account number as text. Keeping them in sending order lets
    // the comparison prove that the phone-wide forward goes off before the account's own comes on.
    for (const auto& url : LogicStubRecorder::sent_action_urls()) urls.emplace_back(url.event, url.data.strExtra1);
    // The phone-wide always goes off for the six accounts, then account 2's busy comes on.
    EXPECT_EQ(urls, (std::vector<std::pair<int, std::string>>{
                        {21, "0"}, {21, "1"}, {21, "2"}, {21, "3"}, {21, "4"}, {21, "5"}, {22, "2"}}));
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsForwardOn(2, FWD_TYPE_BUSY); }), 1);
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsForwardOn(0, 0); }), 0);
    // The key opens the per-account page.
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->ProcessFWDKeyPress(0, -1, nullptr); }), 2);
    // Result 2 stands for a page opened instead of a forward switched. at(0) throws when no page
    // was opened, so the test fails there and reads nothing past the end.
    EXPECT_EQ(LogicStubRecorder::calls("CMenuController::EnterPageByType").at(0).first, 109);
}

TEST_F(FwdManagerTest, ServerReportsAreTakenOnlyWhileActiveAndWithASoundTarget) {
    init_fwd();
    clear_all();
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->SyncForwardData(0, FWD_TYPE_ALWAYS, 1, "300", 0); }), 1);
    EXPECT_EQ(configParser_GetConfigString("AlwaysForwardTarget"), "300");
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsForwardSync(0, FWD_TYPE_ALWAYS); }), 1);
    // The report named account 0, but account 1 shows the same URL. Neither list holds a code or a
    // sync, so the server's own report is not sent back to it.
    EXPECT_EQ(sent(0), (Sent{"url 20"})) << "only the action URL";
    EXPECT_EQ(sent(1), (Sent{"url 20"}));

    // A target with a control character is refused as a whole.
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->SyncForwardData(0, FWD_TYPE_BUSY, 1, "2\r\nX: y", 0); }), 0);
    EXPECT_EQ(logged("refused: control character in the target"), 1);
    // The refusal has to cover everything the report would have set: the forward, the sync mark
    // and the stored target all stay as they were.
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsForwardOn(0, FWD_TYPE_BUSY); }), 0);
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->IsForwardSync(0, FWD_TYPE_BUSY); }), 0);
    EXPECT_EQ(configParser_GetConfigString("BusyForwardTarget"), "");

    configParser_SetConfigInt("ForwardForbidden", 1);
    config_change(kSipAdvanced);
    clear_all();
    EXPECT_EQ(with_fwd([](CFWDMng* m) { return m->SyncForwardData(1, FWD_TYPE_BUSY, 1, "200", 0); }), 0);
    EXPECT_EQ(logged("FWD: Sync Forward Data [TYPE=2, ON=1] On FWD Disabled !"), 1);
    EXPECT_EQ(sent(1), (Sent{"sync"})) << "the forced feature sync";
}

// The first registration only logs that the code is skipped. The account then has to fail and
// register again before the code goes out. The code is the on code followed by the target, so
// "*72" and "300" become "*72300", sent to account 2's own server.
TEST_F(FwdManagerTest, AccountChangesResendTheCodesAfterTheFirstRegistration) {
    // Account 2's always code waits: the account could not place it while unregistered.
    configParser_SetConfigInt("ForwardMode", 1);
    write_sections("Account", {"", "", "AF_Enable=1\nAF_Target=300\nAF_On_Code=*72\n"});
    init_fwd();
    clear_all();
    report(2, LS_REGISTERED);
    EXPECT_EQ(logged("Skip FWD code sending on init. LineId[2]"), 1);
    EXPECT_EQ(sent(2), Sent{});
    report(2, LS_REGISTER_FAIL);
    report(2, LS_REGISTERED);
    EXPECT_EQ(sent(2), (Sent{"code sip:*72300@sip2.example.com"}));
    // 0x849 is not 0x10007, so handle() passes both messages to OnAccountChange(), which answers
    // -1 for an account number out of range.
    EXPECT_EQ(handle(0x849, 16, 0), -1);
    EXPECT_EQ(handle(0x849, 0, LS_SYSTEM_DEFAULT_ACCOUNT), -1) << "nothing crossed";

    clear_all();
    on_main([] { CAccountManager::GetInstance()->SaveDefaultAccount(0); });
    flush();
    // A change of the default account is noticed and logged, but it is no registration, so neither
    // a code nor an action URL may follow.
    EXPECT_EQ(logged("FWD: change current account to [0]"), 1);
    EXPECT_EQ(sent(0), Sent{});
    EXPECT_EQ(LogicStubRecorder::sent_action_urls().size(), 0u);
}

}  // namespace
}  // namespace dnd_test
