// The whole program runs under a temporary root, so queue sockets never reach the host's /run.
#include "root_fixture.h"

namespace {

class ProgramRoot : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = make_temp_root();
        ASSERT_FALSE(root_.empty());
        ::setenv("PHONE_ROOT", root_.c_str(), 1);
        rootfs_reload();
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

private:
    std::string root_;
};

::testing::Environment* const g_root = ::testing::AddGlobalTestEnvironment(new ProgramRoot);

}  // namespace
