// Shared set-up of the transfer library's tests.
#include "fetchkit_fixture.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "logsink.h"

namespace fetchkit_test {

const char* const kPassword = "Fk-secret-never-logged-42";
const char* const kUser = "phone";

namespace {

// Guards g_lines. capture appends under it, and SetUp and log_lines take it too, so a line logged
// from another thread cannot collide with a clear or a copy.
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

// Drops lines of other modules and ignores the level, so only the module filter decides what the
// tests see.
void capture(int module, int, const char* text) {
    if (module != FETCHKIT_LOG_MODULE) return;
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    g_lines.emplace_back(text);
}

}  // namespace

// An ASSERT that fails here returns from this function alone: a derived SetUp still goes on, and
// gtest then skips the test body.
void FetchkitTest::SetUp() {
    {
        std::lock_guard<std::mutex> lock(g_lines_mutex);
        g_lines.clear();
    }
    logsinkx_set_capture(capture);
    // Every line of the library reaches the capture, detail lines included.
    run_cmd_log_record record{};
    record.setting = reinterpret_cast<intptr_t>("90=7");
    ASSERT_EQ(run_cmd_log_apply(&record), 0);
    ASSERT_EQ(FETCHKIT_LOG_MODULE, 90);
    ASSERT_EQ(dl_config_init(), 0);
    ASSERT_EQ(dl_set_log_module_level(0, 7), 0);
}

void FetchkitTest::TearDown() {
    // The capture is removed before the lines are checked, so nothing is appended while the
    // password search runs on its copy.
    logsinkx_set_capture(nullptr);
    logsinkx_reset();
    for (const std::string& line : log_lines())
        EXPECT_EQ(line.find(kPassword), std::string::npos) << "a password was logged: " << line;
}

std::vector<std::string> FetchkitTest::log_lines() {
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    return g_lines;
}

url_info request(int method, const std::string& url, const char* user, const char* password) {
    // Value-initialised, so header and body stay null until a caller sets them.
    url_info info{};
    info.method = method;
    info.url = url.c_str();
    info.user = user;
    info.password = password;
    return info;
}

Fetched fetch(const std::string& url, const std::string& path, const char* user, const char* password) {
    Fetched fetched;
    // Zeroed so that the copy into fetched.redirect is a valid empty string even if the call
    // returns before writing the buffer.
    char redirect[DL_REDIRECT_BUFFER_SIZE] = {};
    const url_info info = request(DL_METHOD_GET, url, user, password);
    fetched.code = dl_http_recv_to_file(&info, path.c_str(), redirect, &fetched.status);
    fetched.redirect = redirect;
    return fetched;
}

int set_number(int id, int value) {
    const int32_t number = value;
    return dl_set_option(id, &number);
}

std::vector<std::string> folder_entries(const std::string& host_folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(host_folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, and callers compare the result with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace fetchkit_test
