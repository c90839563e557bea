// The key manager's messages from other processes, sent as the SIP program and the web pages send
// them: an orvpeer process posts a binary status table to "app_ziRazod", orvctl posts a list body
// in the message and sends the expansion query synchronously.
#include <chrono>
#include <string>
#include <vector>

#include "DssKeyManagerFixture.h"
#include "orvpeer_ids.h"
#include "support/process_group.h"
#include "support/wait.h"

namespace dsskey_test {
namespace {

using namespace std::chrono_literals;

class DssKeyProcessTest : public DssKeyManagerTest {
protected:
    // orvctl with the arguments; its output once it ended.
    std::string Orvctl(support::ProcessGroup& group, const std::string& name, const std::vector<std::string>& args) {
        support::ChildProcess& child = group.start(name, ORVCTL, args);
        const auto status = child.wait(10000ms);
        EXPECT_TRUE(status && status->exited() && status->code() == 0) << group.output(name);
        return group.output(name);
    }
    // Until the main thread has handled a message of the id.
    bool WaitDispatched(MSGID id) {
        return support::wait_until(
            [&] {
                driver().run([] {});
                return !driver().dispatched(id).empty();
            },
            10000ms);
    }
};

TEST_F(DssKeyProcessTest, TablesBodiesAndTheExpansionQueryArriveFromOtherProcesses) {
    Keys({{0, DT_BLF, "100"}, {1, DT_BLFLIST, "101", "", 0}});
    support::ProcessGroup group(root_);
    group.start("peer", ORVPEER, {"peerDss"});
    ASSERT_TRUE(group.wait_for_queue("peer", "peerDss"));

    std::string forward = std::string(ORVX_APP_QUEUE) + '\0';
    const PeerForward header{PHONE_MSG_BLF_STATUS_UPDATE, 0, 0};
    forward.append(reinterpret_cast<const char*>(&header), sizeof header);
    forward += Table({{0, CN_BLF_STATUS_BUSY}});
    ASSERT_EQ(msgPostMsgToThreadEx(msgGetThreadByName("peerDss"), PEER_FORWARD, 0, 0, static_cast<int>(forward.size()),
                                   forward.data()),
              1);
    ASSERT_TRUE(WaitDispatched(PHONE_MSG_BLF_STATUS_UPDATE));
    EXPECT_EQ(driver().dispatched(PHONE_MSG_BLF_STATUS_UPDATE).at(0).extra.size(), 270u);
    driver().advance(300);
    EXPECT_EQ(RemoteStatus(0), CN_BLF_STATUS_BUSY);

    Orvctl(group, "body", {"post", ORVX_APP_QUEUE, "0xA0024", "0", "0", "--multipart body--"});
    ASSERT_TRUE(WaitLogged("CDssKeyManager::OnTaskActionCallback begin\n"));
    EXPECT_EQ(driver().run([] { return manager()->GetDsskeyInfoByKeyIndex(1)->GetValue(); }), "");

    EXPECT_EQ(Orvctl(group, "query", {"send", ORVX_APP_QUEUE, "0x3000E", "0", "0", "--timeout", "5000"}), "4080\n");
    group.stop("peer");
}

}  // namespace
}  // namespace dsskey_test
