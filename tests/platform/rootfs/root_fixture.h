#pragma once
// A temporary root for one test: PHONE_ROOT points at it while the test runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rootfs.h"

// Creates a new empty root directory; empty on failure.
inline std::string make_temp_root() {
    char pattern[] = "/tmp/phone-XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "";
}

class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_root();
        ASSERT_FALSE(root_.empty());
        const char* previous = std::getenv("PHONE_ROOT");
        had_previous_ = previous != nullptr;
        if (previous) previous_ = previous;
        ::setenv("PHONE_ROOT", root_.c_str(), 1);
        rootfs_reload();
    }
    void TearDown() override {
        if (had_previous_)
            ::setenv("PHONE_ROOT", previous_.c_str(), 1);
        else
            ::unsetenv("PHONE_ROOT");
        rootfs_reload();
        std::filesystem::remove_all(root_);
    }
    // Writes a host file below the root.
    void put(const std::string& logical, const std::string& content) {
        std::filesystem::path host = root_ + logical;
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << content;
        rootfs_reload();
    }
    std::string read_host(const std::string& host) {
        std::ifstream in(host, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string root_;
    std::string previous_;
    bool had_previous_ = false;
};
