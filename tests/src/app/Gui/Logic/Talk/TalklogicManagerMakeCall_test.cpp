// Make-call requests of other programs (PHONE_MSG_MAKE_CALL) on the scripted call-logic driver:
// the request flags, the forms of the text, the account, and bad input.
#include <string>
#include <vector>

#include "DialFixture.h"

namespace talk_test {
namespace {

using support::QueueMessage;

// Goes through uint32_t so that only the low 32 bits are set; a plain -1 would be sign-extended in
// a wider WPARAM and give another value.
constexpr WPARAM kPhoneChooses = static_cast<uint32_t>(-1);

// A text as the sender puts it: with its NUL.
std::string Text(const std::string& text) { return text + std::string(1, '\0'); }

// A test sends a request as message, flags and text, then looks for the INVITE in the worker queue
// of the expected account and reads the call back from the focused session.
class MakeCallTest : public DialTest {
protected:
    void SetUp() override {
        // The base is set up first, then the settings: "Reception" is the name that the named
        // requests must show for the called party.
        DialTest::SetUp();
        set("DisplayNameValue", "Reception");
        set("AURIShowMsgBoxEnable", 0);  // remote control consented
    }
    void TearDown() override {
        // Ends the calls while the driver is still usable, before the base class takes its part
        // down.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
        DialTest::TearDown();
    }
    // The INVITE requests posted to the account's worker.
    std::vector<QueueMessage> Invites(int account) {
        std::vector<QueueMessage> found;
        for (const QueueMessage& msg : driver().posted("app_sipClient" + std::to_string(account)))
            if (msg.id == SIP_MSG_CALL_INVITE) found.push_back(msg);
        return found;
    }
    // Takes the text up to the first NUL; without a NUL, find gives npos and the whole text is
    // returned.
    static std::string TargetOf(const QueueMessage& msg) { return msg.extra.substr(0, msg.extra.find('\0')); }
    int SessionCount() {
        return driver().run([] { return sessions()->GetSessionListSize(true); });
    }
    // The call's record as the focused session keeps it: "<remote number>|<display name>".
    std::string FocusedParty() {
        return OnFocusedRecord([](CCallInfo* info) {
            return info != nullptr ? info->m_tRemoteInfo.strNumber + "|" + info->m_tRemoteInfo.strDisplayName
                                   : std::string("none");
        });
    }
};

TEST_F(MakeCallTest, TheRequestsFlagsTextFormsAndAccounts) {
    // Dial plan: 555 becomes 666 (on every account), to show where it is not applied.
    LoadRules(DIAL_RULE_REPLACE, "/config/data/DialPlan.xml",
              R"(<dialrule><Data Prefix="555" Replace="666"/></dialrule>)");
    struct Case {
        const char* what;
        // Carries the account and whether the call is named. 1101 is account 1 (1101 - 1100) and
        // 100 is account 0 (100 - 100), both named; small values such as 0 and 1 are the account
        // itself, without a name.
        WPARAM wparam;
        // Selects the form of the text: the cases use 0 with a specified user, 1 for a plain
        // number or URI and 2 for an intercom call with a local number.
        LPARAM lparam;
        std::string text;
        int account;          // whose worker gets the INVITE
        std::string target;   // its target
        int options;          // its option bits beyond the call mode
        std::string party;    // "<remote number>|<display name>" of the call
    };
    // The host is dropped from the party only when it is the account's own server. "1234@pbx1" on
    // account 1 gives "1234", but on account 0 it stays "1234@pbx1". The plan turns a plain 555
    // into 666 and leaves it alone inside a URI.
    const Case cases[] = {
        {"web contact page: account 1 + 1100, named", 1101, 0, "1234", 1, "sip:1234@pbx1", 0, "1234|Reception"},
        {"account 0 + 100, named", 100, 0, "1234", 0, "sip:1234@pbx0", 0, "1234|Reception"},
        {"XML browser: account 0, no name", 0, 0, "1234", 0, "sip:1234@pbx0", 0, "1234|1234"},
        {"the dial plan applies to a plain number", 0, 1, "555", 0, "sip:666@pbx0", 0, "666|666"},
        {"intercom with a local number", 1, 2, "200&local_number=300", 1, "sip:200@pbx1;local_number=300", 0x84,
         "200|200"},
        {"specified user names the account", kPhoneChooses, 0, "1234@pbx1&specify_number=user1", 1,
         "sip:1234@pbx1", 0, "1234|1234"},
        {"unknown specified user: the phone's account", kPhoneChooses, 0, "1234@pbx1&specify_number=nobody", 0,
         "sip:1234@pbx1", 0, "1234@pbx1|1234@pbx1"},
        {"a URI on another host keeps it, no dial plan", 0, 1, "sip:555@other.example", 0, "sip:555@other.example", 0,
         "555@other.example|555@other.example"},
        {"a URI on the account's server", 1, 1, "sip:555@pbx1", 1, "sip:555@pbx1", 0, "555|555"},
        {"99 - 100 gives -1: the phone chooses, named", 99, 0, "1234", 0, "sip:1234@pbx0", 0, "1234|Reception"},
    };
    // Places one ordinary call to learn the option value of a plain INVITE, so the table lists
    // only the bits beyond it. A -1 stands for no INVITE and is caught by the assertion below.
    const int callMode = [&] {
        driver().send(PHONE_MSG_MAKE_CALL, 0, 1, Text("100"));
        const auto invites = Invites(0);
        return invites.empty() ? -1 : static_cast<int>(invites[0].lparam);
    }();
    ASSERT_GE(callMode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also ends the call placed for the baseline, so each case starts without sessions.
        driver().run([] { sessions()->ExitAllSession(nullptr); });
        driver().clear();
        // The reply is 1 for refused requests too, so the INVITE below is what proves the call.
        EXPECT_EQ(driver().send(PHONE_MSG_MAKE_CALL, c.wparam, c.lparam, Text(c.text)), 1);
        const auto invites = Invites(c.account);
        ASSERT_EQ(invites.size(), 1u);
        EXPECT_EQ(TargetOf(invites[0]), c.target);
        EXPECT_EQ(static_cast<int>(invites[0].lparam) - callMode, c.options);
        // The cases use accounts 0 and 1 only, so 1 - account is the other one, which must stay
        // silent.
        EXPECT_TRUE(Invites(1 - c.account).empty());
        EXPECT_EQ(FocusedParty(), c.party);
        EXPECT_EQ(Count("UIManager_ReturnToIdle") >= 1, true);
    }
}

TEST_F(MakeCallTest, AFillInRequestPlacesNoCall) {
    // 10005 is read as account 5 (10005 - 10000). The request is answered with 1, but there is
    // neither a session nor an INVITE.
    EXPECT_EQ(driver().send(PHONE_MSG_MAKE_CALL, 10005, 0, Text("1234")), 1);
    EXPECT_TRUE(logged_at(LOGSINK_WARNING, "Error!! not implement talklogic_FillCallNum.\n"));
    EXPECT_TRUE(logged("PHONE_MSG_MAKE_CALL Num:1234, AccountID:5\n"));
    EXPECT_EQ(SessionCount(), 0);
    EXPECT_TRUE(Invites(0).empty());
}

TEST_F(MakeCallTest, TheLogLinesShowTheRequest) {
    EXPECT_EQ(driver().send(PHONE_MSG_MAKE_CALL, 1, 2, Text("200&local_number=300")), 1);
    EXPECT_TRUE(logged("TalkLogic: PHONE_MSG_MAKE_CALL 200&local_number=300->Num:200, LocalNum:300  [1][2]\n"));
    EXPECT_TRUE(logged("PHONE_MSG_MAKE_CALL Num:200, AccountID:1\n"));
    EXPECT_TRUE(logged("talk_CallOut [200][][1]\n"));

    driver().run([] { sessions()->ExitAllSession(nullptr); });
    set("EnablePSWDial", 1);
    set("PSWDialPrefix", "9");
    set("PSWDialLength", 3);
    clear_log();
    driver().clear();
    // With prefix 9 and length 3, the three digits after the prefix are masked: 912345 is logged
    // as 9***45.
    EXPECT_EQ(driver().send(PHONE_MSG_MAKE_CALL, 1101, 0, Text("912345")), 1);
    EXPECT_TRUE(logged("TalkLogic: PHONE_MSG_MAKE_CALL 9***45->Num:9***45, LocalNum:  [1101][0]\n"));
    EXPECT_TRUE(logged("PHONE_MSG_MAKE_CALL Num:9***45, AccountID:1\n"));
    // Goes through the lines logged since the clearing above, so the digits must not appear in the
    // clear in messages other than the two checked.
    for (const std::string& line : log_lines()) EXPECT_EQ(line.find("9123"), std::string::npos) << line;
    EXPECT_EQ(Invites(1).size(), 1u);
}

TEST_F(MakeCallTest, BadInputIsRefusedWithAWarning) {
    // The longest target accepted: 127 characters and the NUL make 128 bytes.
    const std::string longest(127, '7');
    struct Case {
        const char* what;
        LPARAM lparam;
        std::string extra;  // as sent
        const char* reason;  // null: a call
    };
    // The limits are tried on both sides: 127 against 128 bytes for the target, 99 against 100 for
    // a URI part. The long URIs stay below the target limit (4 + 100 + 5 = 109 bytes), so it is
    // the part's own limit that refuses them.
    const Case cases[] = {
        {"no extra data", 1, "", "no text"},
        {"an empty text", 1, Text(""), "no text"},
        {"a text without its NUL", 1, "1234", "text not terminated"},
        {"a target of 128 bytes", 1, Text(longest + "7"), "target too long"},
        {"a target of 127 bytes", 1, Text(longest), nullptr},
        {"a specified user of 128 bytes", 0, Text("1234&specify_number=" + std::string(128, 'u')),
         "specified user too long"},
        {"a local number of 128 bytes", 2, Text("200&local_number=" + std::string(128, '3')), "local number too long"},
        {"an intercom text without a target", 2, Text("&local_number=300"), "no target"},
        {"a URI user of 100 bytes", 1, Text("sip:" + std::string(100, '5') + "@pbx0"), "URI part too long"},
        {"a URI host of 100 bytes", 1, Text("555@" + std::string(100, 'h')), "URI part too long"},
        {"a URI user of 99 bytes", 1, Text("sip:" + std::string(99, '5') + "@pbx0"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver().run([] { sessions()->ExitAllSession(nullptr); });
        driver().clear();
        clear_log();
        // A refused request gets the same reply as an accepted one, so the sender cannot tell them
        // apart; the warning gives the reason.
        EXPECT_EQ(driver().send(PHONE_MSG_MAKE_CALL, 0, c.lparam, c.extra), 1);
        if (c.reason == nullptr) {
            EXPECT_EQ(Invites(0).size(), 1u);
            continue;
        }
        EXPECT_TRUE(logged_at(LOGSINK_WARNING, std::string("[TALK] PHONE_MSG_MAKE_CALL refused: ") + c.reason + "\n"));
        EXPECT_TRUE(Invites(0).empty());
        EXPECT_EQ(SessionCount(), 0);
        // The refusal comes before the screen is touched, whereas an accepted request returns it
        // to idle at least once.
        EXPECT_EQ(Count("UIManager_ReturnToIdle"), 0);
    }
}

}  // namespace
}  // namespace talk_test
