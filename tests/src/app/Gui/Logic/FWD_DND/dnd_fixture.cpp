// Do-not-disturb tests' fixture (see dnd_fixture.h).
#include "dnd_fixture.h"

#include <cctype>
#include <mutex>
#include <sstream>

#include "ActionURStubs.h"
#include "FWDMng.h"
#include "CommonUnitsInterface.h"
#include "FeatureSync.h"
#include "StatusManager.h"
#include "knobstore.h"
#include "orv_msg.h"
#include "orv_registry.h"
#include "orvmsghandler.h"
#include "support/logic_stub_recorder.h"
#include "support/wait.h"

namespace dnd_test {
namespace {

// Guards both vectors below. They grow and are emptied together, so g_levels[i] is the level of
// g_lines[i], which logged_at relies on.
std::mutex g_mutex;
std::vector<std::string> g_lines;
std::vector<int> g_levels;

// A plain function without a fixture pointer, which is why the collected lines live at file scope.
void capture(int module, int level, const char* text) {
    if (module != FWD_DND_LOG_MODULE) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back(text);
    g_levels.push_back(level);
}

// The hook found at SetUp: send_and_mark passes each call on to it, and TearDown puts it back.
bool (*g_recorded_send)(int, const ActionUrlData&) = nullptr;

// Records the URL first, then posts the marker to the worker named by strExtra1, so "0" gives
// "app_sipClient0". The marker queues behind what that worker was sent before, which lets sent()
// read URLs, codes and syncs in one order. Without such a thread the URL is still recorded, but no
// marker appears.
bool send_and_mark(int event, const ActionUrlData& data) {
    const bool result = g_recorded_send(event, data);
    if (HTHREAD worker = msgGetThreadByName(("app_sipClient" + data.strExtra1).c_str()))
        msgPostMsgToThread(worker, kActionUrlMarker, event, 0);
    return result;
}

}  // namespace

void DndTest::SetUp() {
    AccountUnitsTest::SetUp();
    write_dnd_sections();
    write_sections("Account", {});
    configParser_SetConfigInt("BroadsoftFeatureKeySync", 1);
    on_main([] {
        NS_CU::CFeatureSyncManager::GetInstance();
        NS_CU::CStatusManager::GetInstance();
    });
    // Saved before it is replaced; the other way round, send_and_mark would call itself without
    // end.
    g_recorded_send = actionur_stub_hooks()->send_url_and_data;
    actionur_stub_hooks()->send_url_and_data = send_and_mark;
    clear_log();
    logsinkx_set_capture(capture);
}

void DndTest::TearDown() {
    // The manager outlives the test: bring it back to the defaults, per-account states included.
    for (const char* key : {"DndStatus", "DndMode", "DndForbidden", "AlwaysForwardSwitch", "BusyForwardSwitch",
                            "NoAnswerForwardSwitch", "ForwardMode", "ForwardForbidden", "DssKeyFWDEnable",
                            "EnableAlwaysSetFWD", "ForwardInternationalEnable"})
        configParser_SetConfigInt(key, 0);
    for (const char* key : {"DndOnCode", "DndOffCode", "ForwardInternationalNumber"}) configParser_SetConfigString(key, "");
    write_dnd_sections();
    write_sections("Account", {});
    on_main([] {
        CDNDMng* mng = CDNDMng::GetInstance();
        mng->EnabledDND();
        mng->ReloadAdvConfig();
        // Per-account mode is loaded once from the sections just emptied, then phone-wide mode
        // again. Resetting DndMode alone would leave the per-account states of the last test in
        // the manager.
        configParser_SetConfigInt("DndMode", 1);
        mng->ReloadFeatureConfig();
        configParser_SetConfigInt("DndMode", 0);
        mng->ReloadFeatureConfig();
        for (int id = 0; id < 6; ++id) mng->SetSyncStatus(id, 0);
        if (mng->GetDNDObject() != nullptr) mng->GetDNDObject()->RemoveSyncStatus(SYNC_TYPE_ALL, ALL_LINES_ID);
        CFWDMng* fwd = CFWDMng::GetInstance();
        fwd->EnabledFWD();
        fwd->ReloadAdvConfig();
        configParser_SetConfigInt("ForwardMode", 1);
        fwd->ReloadFeatureConfig();
        configParser_SetConfigInt("ForwardMode", 0);
        fwd->ReloadFeatureConfig();
        for (int id = 0; id < 6; ++id) fwd->SetSyncStatus(id, 7, 0);
        // Released only after the reloads above, which run with both instances still in place.
        NS_CU::CFeatureSyncManager::ReleaseInstance();
        NS_CU::CStatusManager::ReleaseInstance();
    });
    // The handlers are there only if the test called init(), and the three ranges must match those
    // that Init registers.
    if (handlers_registered_) {
        OrvMsgHandler_UnregisterMsgHandle(0x849, 0x849, CDNDMng::OnAccountChange);
        OrvMsgHandler_UnregisterMsgHandle(0x848, 0x848, CDNDMng::OnAccountChange);
        OrvMsgHandler_UnregisterMsgHandle(0x10007, 0x10007, CDNDMng::OnConfigChange);
    }
    if (fwd_handlers_registered_) {
        OrvMsgHandler_UnregisterMsgHandle(0x849, 0x849, CFWDMng::OnAccountChange);
        OrvMsgHandler_UnregisterMsgHandle(0x848, 0x848, CFWDMng::OnAccountChange);
        OrvMsgHandler_UnregisterMsgHandle(0x10007, 0x10007, CFWDMng::OnConfigChange);
    }
    // Restored after the managers' reset, so a URL sent during the reset still takes the marked
    // path.
    actionur_stub_hooks()->send_url_and_data = g_recorded_send;
    logsinkx_set_capture(nullptr);
    AccountUnitsTest::TearDown();
}

void DndTest::init() {
    on_main([] { return CDNDMng::GetInstance()->Init(); });
    handlers_registered_ = true;
}

void DndTest::init_fwd() {
    on_main([] { return CFWDMng::GetInstance()->Init(); });
    fwd_handlers_registered_ = true;
}

void DndTest::write_dnd_sections(const std::vector<std::string>& lines, int missing) {
    write_sections("DNDAccount", lines, missing);
}

// Copies the file without the numbered sections of this prefix, then appends six new ones. The
// match starts at the bracket and needs a digit after the prefix: "Account" drops "[Account0]" but
// keeps "[DNDAccount0]" and "[Accounts]".
void DndTest::write_sections(const std::string& prefix, const std::vector<std::string>& lines, int missing) {
    // The other sections of the file stay as they are.
    std::istringstream in(root_.exists("/config/user/user.ini") ? root_.read("/config/user/user.ini") : "");
    std::string text, line;
    const std::string head = "[" + prefix;
    bool numbered = false;
    while (std::getline(in, line)) {
        // A header decides for itself and for the lines after it, up to the next header.
        if (!line.empty() && line[0] == '[')
            numbered = line.compare(0, head.size(), head) == 0 && line.size() > head.size() &&
                       std::isdigit(static_cast<unsigned char>(line[head.size()])) != 0;
        if (!numbered) text += line + "\n";
    }
    for (int id = 0; id < 6; ++id) {
        // The default of -1 equals no id, so no section is left out.
        if (id == missing) continue;
        text += head + std::to_string(id) + "]\n";
        // An entry goes in as it is and must end with its own newline, or the next header would
        // join its last line. Accounts beyond the end of the list get an empty section.
        if (static_cast<size_t>(id) < lines.size()) text += lines[static_cast<size_t>(id)];
    }
    root_.write("/config/user/user.ini", text);
}

// Returns the first match. Comparing with the "=" included keeps "DND" from matching
// "DND_On_Code=*80". A key with an empty value looks the same as an absent one.
std::string DndTest::user_ini(const std::string& section, const std::string& key) const {
    std::istringstream in(root_.read("/config/user/user.ini"));
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // For "[DNDAccount2]" the bracket closes at index 12, so 11 characters are taken:
            // "DNDAccount2".
            current = line.substr(1, line.find(']') - 1);
        } else if (current == section && line.compare(0, key.size() + 1, key + "=") == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

// Once the fence has arrived, what was posted to the worker before it is in its list too. The
// number is new on each call, so an earlier fence can't end the wait. Reading does not move seen_:
// a second call without clear_all returns the same entries again, plus any new ones.
Sent DndTest::sent(int id) {
    flush();
    const LPARAM fence = ++fence_;
    msgPostMsgToThread(workers_.at(id)->handle(), kFence, 0, fence);
    EXPECT_TRUE(workers_.at(id)->wait_for(kFence, support::with_lparam(fence), std::chrono::milliseconds(5000)));
    const std::vector<support::QueueMessage> messages = workers_.at(id)->messages();
    Sent found;
    for (size_t i = seen_[id]; i < messages.size(); ++i) {
        const support::QueueMessage& message = messages[i];
        // Only these three ids are reported; others, the fences included, are skipped.
        if (message.id == 0x4001C)
            found.push_back("sync");
        else if (message.id == 0x40003)
            found.push_back("code " + std::string(message.extra.c_str()));
        else if (message.id == kActionUrlMarker)
            found.push_back("url " + std::to_string(message.wparam));
    }
    return found;
}

bool DndTest::status_shown(int id) {
    return on_main([id] { return CommonUnits_GetPopupStatus(id) != 0; });
}

std::vector<std::string> DndTest::dnd_log() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

// Works on the copy from dnd_log(), which takes the lock itself; locking here as well would
// deadlock on this non-recursive mutex. It counts lines, not occurrences within a line.
int DndTest::logged(const std::string& text) const {
    int found = 0;
    for (const std::string& line : dnd_log())
        if (line.find(text) != std::string::npos) ++found;
    return found;
}

int DndTest::logged_at(int level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(g_mutex);
    int found = 0;
    for (size_t i = 0; i < g_lines.size(); ++i)
        if (g_levels[i] == level && g_lines[i].find(text) != std::string::npos) ++found;
    return found;
}

void DndTest::clear_log() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
    g_levels.clear();
}

void DndTest::clear_all() {
    for (auto& worker : workers_) {
        // Called for its fence alone: the worker must have caught up before its message count
        // becomes the new start, or a late message would show up in the next step. The recorder
        // and the log are cleared after that for the same reason.
        sent(worker.first);
        seen_[worker.first] = worker.second->messages().size();
    }
    support::LogicStubRecorder::clear();
    clear_log();
}

}  // namespace dnd_test
