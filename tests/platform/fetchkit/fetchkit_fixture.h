#pragma once
// Shared set-up of the transfer library's tests: options reset per test, log lines captured and
// checked for the test password, request records and folder listings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fetchkit.h"

namespace fetchkit_test {

// Password of the test logins; no log line may show it.
extern const char* const kPassword;
extern const char* const kUser;

class FetchkitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The library's log lines of this test so far.
    static std::vector<std::string> log_lines();
};

// A request record; the texts must outlive it.
url_info request(int method, const std::string& url, const char* user = nullptr, const char* password = nullptr);

struct Fetched {
    int code = 0;
    dl_status status{};
    std::string redirect;
};

// dl_http_recv_to_file of `url` into the logical `path`.
Fetched fetch(const std::string& url, const std::string& path, const char* user = nullptr,
              const char* password = nullptr);

int set_number(int id, int value);

// The names in a host folder, sorted.
std::vector<std::string> folder_entries(const std::string& host_folder);

}  // namespace fetchkit_test
