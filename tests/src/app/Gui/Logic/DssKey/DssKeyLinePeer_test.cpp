// A line key beside the real accounts library and the real sipua program in the test's network
// namespace: the key manager started on the application host shows the key's display status as
// the SIP program registers the account with a registrar (kamailio) or is refused (sipp).
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DssKeyInterface.h"
#include "account_fixture.h"
#include "orvmsghandler.h"
#include "stubjournal.h"
#include "support/env.h"
#include "support/kamailio_registrar.h"
#include "support/ports.h"
#include "support/sipp.h"
#include "support/sipua_peer.h"
#include "support/test_keys.h"
#include "support/wait.h"

namespace dsskey_test {
namespace {

namespace sip_peer = support::sip_peer;

constexpr std::chrono::milliseconds kRegisterWait(20000);

// Stands in for the call logic, which tells the SIP program that the phone application is up.
int answer_work_status(ORV_MsgQueueHelper::msgObject& msg) {
    msg.ReplyMessage(1);
    return 1;
}

class DssKeyLinePeerTest : public account_test::AccountManagerTest {
protected:
    void SetUp() override {
        AccountManagerTest::SetUp();
        OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_GETWORKSTATUS, PHONE_MSG_GETWORKSTATUS, answer_work_status);
    }
    void TearDown() override {
        keys_.reset();
        for (const OrvxHandlerEntry& entry : registered_)
            OrvMsgHandler_UnregisterMsgHandle(entry.first, entry.last, entry.handler);
        OrvMsgHandler_UnregisterMsgHandle(PHONE_MSG_GETWORKSTATUS, PHONE_MSG_GETWORKSTATUS, answer_work_status);
        AccountManagerTest::TearDown();
    }

    // The accounts, then the keys with a line key of account 0 at index 0.
    void StartPhone() {
        initialize();
        const std::size_t before = orvx_msghandler_entries().size();
        on_main([] {
            dsskey_Init();
            GetDsskeyManagerInstance()->SetCallBackThread(ORV_MsgQueueHelper::chProcessLocal::GetCurrentLocalThread());
        });
        const std::vector<OrvxHandlerEntry> now = orvx_msghandler_entries();
        for (auto entry = now.begin() + static_cast<std::ptrdiff_t>(before); entry != now.end(); ++entry)
            if (entry->handler == dsskey_ProcessSIPMSG || entry->handler == dsskey_ProcessTimer ||
                entry->handler == dsskey_ManagerMSG)
                registered_.push_back(*entry);
        keys_ = std::make_unique<support::KeyFile>(root_, *host_,
                                                   std::vector<support::KeyItem>{{0, DT_LINE, "0", "", 0}});
        stubjournal::clear();
    }
    // The display statuses the key panel was given for line key 0, oldest first.
    static std::vector<int> Statuses() {
        std::vector<int> found;
        for (const stubjournal::Entry& e : stubjournal::entries("uistub"))
            if (e.call == "dsskeyUI_RefreshDsskey" && e.field("key") == "0")
                found.push_back(std::stoi(e.field("status")));
        return found;
    }
    bool WaitLastStatus(int status) {
        return support::wait_until([&] { return !Statuses().empty() && Statuses().back() == status; }, kRegisterWait);
    }

    std::unique_ptr<support::KeyFile> keys_;
    std::vector<OrvxHandlerEntry> registered_;
};

TEST_F(DssKeyLinePeerTest, TheLineKeyShowsTheRegistration) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::KamailioRegistrar::available(), "kamailio is not installed");
    support::KamailioRegistrar::Options options;
    options.address = sip_peer::kLocalAddress;
    options.port = support::pick_free_port(sip_peer::kLocalAddress);  // the phone listens on 5060
    support::KamailioRegistrar registrar(root_, options);
    sip_peer::Account account = sip_peer::account_at(registrar.port(), registrar.account().password);
    account.user = registrar.account().user;
    sip_peer::SipuaProgram program(root_, {account});

    StartPhone();
    program.start();
    ASSERT_TRUE(WaitLastStatus(2)) << "kamailio:\n" << registrar.log() << "\nsipua:\n" << program.output();
    const std::vector<int> statuses = Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), 1), statuses.end()) << "registering first";
    std::string shownLabel;
    for (const stubjournal::Entry& e : stubjournal::entries("uistub"))
        if (e.call == "dsskeyUI_RefreshDsskey" && e.field("key") == "0") shownLabel = e.field("label");
    EXPECT_EQ(shownLabel, on_main([] { return account_test::manager()->GetAccountByAccountId(0)->GetLabel(); }));
}

TEST_F(DssKeyLinePeerTest, ARefusedRegistrationLeavesTheKeyNotRegistered) {
    SUPPORT_REQUIRE(support::in_test_namespace(), "needs netns-run");
    SUPPORT_REQUIRE(support::sipp_available(), "sipp is not installed");
    support::SippServer registrar(root_, sip_peer::sipp_registrar("uas_register_403.xml"));
    sip_peer::SipuaProgram program(root_, {sip_peer::account_at(registrar.port(), "unused")});
    StartPhone();
    program.start();
    ASSERT_TRUE(support::wait_until([&] { return state(0) == LS_REGISTER_FAIL; }, kRegisterWait))
        << "sipp:\n" << registrar.log() << "\nsipua:\n" << program.output();
    EXPECT_TRUE(WaitLastStatus(0));
}

}  // namespace
}  // namespace dsskey_test
