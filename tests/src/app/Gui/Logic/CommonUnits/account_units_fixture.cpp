// The common units' tests over real accounts (see account_units_fixture.h).
#include "account_units_fixture.h"

#include "support/logic_stub_recorder.h"
#include "support/wait.h"

namespace units_test {

// Builds a phone with four accounts whose SIP workers are plain queues, so that a test can read
// what the units post to them. The queues exist before the accounts load. Notifications, stub
// records and log lines of the set-up are then cleared, but the workers' messages are not, so
// posted() can also return what the set-up caused.
void AccountUnitsTest::SetUp() {
    account_test::AccountManagerTest::SetUp();
    log_ = std::make_unique<UnitsLog>();
    for (int id : {0, 1, 2})
        workers_[id] = std::make_unique<support::QueueStub>(root_, "app_sipClient" + std::to_string(id));
    write_account(0, "", "[sipserver1]\nserver=sip0.example.com\n");
    write_account(1, "", "[sipserver1]\nserver=sip1.example.com\n");
    write_account(2, "", "[sipserver1]\nserver=sip2.example.com\n");
    write_account(5, "directip=1\n");
    configure_default(1);
    on_main([] { account_test::manager()->LoadAllLineAccount(); });
    report(0, LS_REGISTERED);
    report(1, LS_REGISTERED);
    flush();
    clear_notifications();
    support::LogicStubRecorder::clear();
    log_->clear();
}

void AccountUnitsTest::TearDown() {
    log_.reset();
    workers_.clear();
    account_test::AccountManagerTest::TearDown();
}

std::vector<support::QueueMessage> AccountUnitsTest::posted(int id, MSGID message) const {
    std::vector<support::QueueMessage> found;
    for (const support::QueueMessage& received : workers_.at(id)->messages())
        if (received.id == message) found.push_back(received);
    return found;
}

// Polls posted() for up to five seconds and accepts more than `count` messages; an id without a
// worker, such as 5, makes at() throw.
bool AccountUnitsTest::wait_posted(int id, MSGID message, size_t count) const {
    return support::wait_until([&] { return posted(id, message).size() >= count; }, std::chrono::milliseconds(5000));
}

}  // namespace units_test
