#pragma once
// The common units' tests over real accounts: the account library's fixture (a root, the main
// thread, the placeholders recorded), the units' log lines, and the SIP workers of accounts 0 to 2
// as queues of the test. Accounts: 0 on "sip0.example.com" and 1 on "sip1.example.com", both
// registered, 1 the configured and so the default account; 2 configured but not registered; 5 a
// direct-IP account.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "account_fixture.h"
#include "support/queue_stub.h"
#include "units_fixture.h"

namespace units_test {

class AccountUnitsTest : public account_test::AccountManagerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The messages of the id that account `id`'s worker received so far.
    std::vector<support::QueueMessage> posted(int id, MSGID message) const;
    // Waits until account `id`'s worker has `count` messages of the id; whether it did.
    bool wait_posted(int id, MSGID message, size_t count) const;

    std::unique_ptr<UnitsLog> log_;
    std::map<int, std::unique_ptr<support::QueueStub>> workers_;
};

}  // namespace units_test
