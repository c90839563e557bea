// The configuration store between processes: a set is seen elsewhere at once, and processes
// that set different keys of one file at the same time all keep their values.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "knobstore.h"
#include "knobstore_fixture.h"
#include "orv_profile.h"
#include "support/child_process.h"
#include "support/files.h"

namespace knobstore_test {
namespace {

using std::chrono::milliseconds;

// knobstore_peer started with `args` in this test's root; its output goes to <name>.out, which
// the child appends to, so it starts empty.
class Peer {
public:
    Peer(const support::PhoneRoot& root, const std::string& name, const std::vector<std::string>& args)
        : output_(root.path("/run/log/" + name + ".out")) {
        std::filesystem::remove(output_);
        std::vector<std::string> argv{KNOBSTORE_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        process_ = std::make_unique<support::ChildProcess>(
            support::ChildProcess::Options{argv, support::environment_with({}), output_});
    }
    // The peer's output once it has ended; "<no end>" when it did not end in time.
    std::string finish() {
        auto status = process_->wait(milliseconds(20000));
        process_->stop(milliseconds(1000));
        if (!status || !status->exited() || status->code() != 0) return "<no end>";
        return support::read_file(output_).value_or("");
    }

private:
    std::string output_;
    std::unique_ptr<support::ChildProcess> process_;
};

std::string run_peer(const support::PhoneRoot& root, const std::vector<std::string>& args) {
    return Peer(root, "peer", args).finish();
}

class KnobstoreProcessTest : public StoreTest {};

TEST_F(KnobstoreProcessTest, ASetValueIsSeenByAnotherProcessAtOnce) {
    ASSERT_EQ(configParser_SetConfigString("AccountUserName@1", "bob"), 1);
    EXPECT_EQ(run_peer(root_, {"read", "/config/user/voip/sipAccount1.cfg", "account", "UserName"}), "bob\n");
    EXPECT_EQ(run_peer(root_, {"get", "AccountUserName@1"}), "bob\n");

    EXPECT_EQ(run_peer(root_, {"set", "AccountUserName@1", "carol", "AccountUserName@1", "carol"}), "1\n0\n");
    EXPECT_EQ(configParser_GetConfigString("AccountUserName@1"), "carol");
    EXPECT_EQ(configParser_SetConfigString("AccountUserName@1", "carol"), 0);
}

TEST_F(KnobstoreProcessTest, ProcessesSettingDifferentKeysOfOneFileAllKeepTheirs) {
    constexpr int kKeys = 60;
    // Both peers write the same two files at once: account 5's file and the fallback file.
    std::vector<std::string> first{"set", "AccountEnable@5", "1"}, second{"set", "AccountUserName@5", "eve"};
    std::string first_results = "1\n", second_results = "1\n";
    for (int i = 0; i < kKeys; ++i) {
        first.insert(first.end(), {"PeerA" + std::to_string(i), std::to_string(i)});
        second.insert(second.end(), {"PeerB" + std::to_string(i), std::to_string(i)});
        first_results += "1\n";
        second_results += "1\n";
    }
    Peer a(root_, "a", first), b(root_, "b", second);
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(configParser_SetConfigInt(("PeerC" + std::to_string(i)).c_str(), i), 1);
    EXPECT_EQ(a.finish(), first_results);
    EXPECT_EQ(b.finish(), second_results);

    EXPECT_EQ(configParser_GetConfigInt("AccountEnable@5"), 1);
    EXPECT_EQ(configParser_GetConfigString("AccountUserName@5"), "eve");
    _HPROFILE_* profile = profileOpen("/config/user/unlisted.ini");
    ASSERT_NE(profile, nullptr);
    for (const char* prefix : {"PeerA", "PeerB", "PeerC"})
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(profileGetInt(profile, "unlisted", (prefix + std::to_string(i)).c_str(), -1), i) << prefix << i;
    profileClose(profile);
}

}  // namespace
}  // namespace knobstore_test
