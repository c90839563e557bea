// The multicast paging key against the real call logic's paging (on the scripted driver): the
// address check, the page it starts, a second page refused, and its label.
#include <string>
#include <vector>

#include "CallInfo.h"
#include "DssKeyCallFixture.h"

namespace dsskey_test {
namespace {

using DssKeyPagingTest = DssKeyCallTest;

TEST_F(DssKeyPagingTest, AMulticastAddressPagesAndASecondPageIsRefused) {
    driver().add_account(0);
    Keys({{1, DT_PAGING, "224.0.0.1:10000", "Lobby"},
          {2, DT_PAGING, "224.0.0.2:10000"},
          {3, DT_PAGING, "224.0.0.1"},
          {4, DT_PAGING, "10.0.0.1:10000"},
          {5, DT_PAGING, "224.0.0.1:70000"}});
    for (int refused : {3, 4, 5}) {
        SCOPED_TRACE(refused);
        // Cleared for each key, so that the message found belongs to this press and not to the one
        // before.
        clear_log();
        EXPECT_FALSE(Press(*keys_->key(refused)));
        EXPECT_TRUE(logged("Invalid Multicat IP !\n"));
        EXPECT_EQ(Focused(), nullptr);
    }

    EXPECT_TRUE(Press(*keys_->key(1)));
    CBaseSession* page = Focused();
    ASSERT_NE(page, nullptr);
    // Both strings are copied inside the run, so the checks below don't read the session's own
    // record.
    const auto [number, name] = driver().run([&] {
        const CCallInfo* info = dynamic_cast<CSingleSession*>(page)->GetCallInfo();
        return std::pair<std::string, std::string>(info->m_tRemoteInfo.strNumber, info->m_tRemoteInfo.strDisplayName);
    });
    EXPECT_EQ(number, "224.0.0.1:10000");
    EXPECT_EQ(name, "Lobby");
    EXPECT_EQ(driver().run([&] { return CDsskeyBindManager::GetInstance()->GetSessionByDsskey(keys_->bound(1)); }),
              page);

    EXPECT_FALSE(Press(*keys_->key(2)));  // one page goes out already
    // Key 2's address is valid, so only the running page can refuse it, and that page keeps the
    // focus.
    EXPECT_EQ(Focused(), page);
}

TEST_F(DssKeyPagingTest, TheLabelIsTheKeysOwnElseTheAddressElsePaging) {
    Keys({{1, DT_PAGING, "224.0.0.1:10000", "Lobby"}, {2, DT_PAGING, "224.0.0.1:10000"}, {3, DT_PAGING}});
    const auto label = [&](int index) {
        DssKeyLogicData data;
        driver().run([&] { keys_->key(index)->GetDataForUI(&data, false); });
        return data.strLabel;
    };
    EXPECT_EQ(label(1), "Lobby");
    EXPECT_EQ(label(2), "224.0.0.1:10000");
    EXPECT_EQ(label(3), "Paging");
}

}  // namespace
}  // namespace dsskey_test
