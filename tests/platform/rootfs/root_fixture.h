#pragma once
// A temporary root for one test: PHONE_ROOT points at it while the test runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rootfs.h"

class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/phone-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("PHONE_ROOT", root_.c_str(), 1);
        rootfs_reload();
    }
    void TearDown() override {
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
};
