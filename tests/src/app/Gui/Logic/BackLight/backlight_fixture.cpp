// The backlight's test fixture (see backlight_fixture.h).
#include "backlight_fixture.h"

#include <mutex>

#include "BackLightInterface.h"
#include "BackLightLog.h"
#include "boardctl_sim.h"
#include "knobstore.h"
#include "logsink.h"
#include "support/wait.h"

namespace backlight_test {
namespace {

// Guards g_lines, since lines may be logged on the application's main thread while the test thread
// counts or clears them.
std::mutex g_mutex;
std::vector<std::string> g_lines;

void keep_line(int module, int /*level*/, const char* text) {
    if (module != BACKLIGHT_LOG_MODULE) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back(text);
}

}  // namespace

void BackLightTest::SetUp() {
    logsinkx_reset();
    logsinkx_set_capture(keep_line);
    root_.write(boardx::kStateFile, "");
    write_table(kResetAndTalk);
    configParser_SetConfigInt("ActiveLevel", 7);
    configParser_SetConfigInt("InactiveLevel", 2);
    configParser_SetConfigInt("BacklightTime", 1);
    // With own_host_ false host_ stays null: on_main, which dereferences it, is then unusable, and
    // TearDown leaves releasing the manager to the test.
    if (own_host_) host_ = std::make_unique<support::AppHost>(root_);
    drawer_ = std::make_unique<support::QueueStub>(root_, "exp_draw_thead");
    // Comes last so that levels and lines recorded during the setup do not count in the test.
    clear();
}

void BackLightTest::TearDown() {
    // Needs the host still alive, so it precedes host_.reset().
    if (host_) host_->run([] { backlight_UnInit(); });
    drawer_.reset();
    host_.reset();
    logsinkx_set_capture(nullptr);
    logsinkx_reset();
}

void BackLightTest::write_table(const std::string& xml) const {
    root_.write("/phone/resource/device-res/backLight/backLight.xml", xml);
}

std::vector<int> BackLightTest::levels() {
    std::vector<int> found;
    for (const boardx::JournalEntry& entry : boardx::journal())
        if (entry.call == "dev_set_backlight_level") found.push_back(std::stoi(entry.field("percent")));
    return found;
}

bool BackLightTest::wait_levels(size_t count, std::chrono::milliseconds timeout) {
    // More than `count` levels also satisfy the wait, so a test needing the exact sequence
    // compares levels() afterwards.
    return support::wait_until([count] { return levels().size() >= count; }, timeout);
}

void BackLightTest::clear() {
    boardx::clear_journal();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

int BackLightTest::logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int count = 0;
    // Adds 1 per line containing `text`, however often it occurs there; an empty `text` matches
    // every kept line.
    for (const std::string& line : g_lines) count += line.find(text) != std::string::npos;
    return count;
}

}  // namespace backlight_test
