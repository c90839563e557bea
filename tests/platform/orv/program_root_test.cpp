// The whole program runs under a temporary root, so queue sockets never reach the host's /run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "rootfs.h"

namespace {

class ProgramRoot : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/phone-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("PHONE_ROOT", root_.c_str(), 1);
        rootfs_reload();
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

private:
    std::string root_;
};

::testing::Environment* const g_root = ::testing::AddGlobalTestEnvironment(new ProgramRoot);

}  // namespace
