// The XML browser's test fixture.
#include "xmlbrowser_fixture.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "BackLightInterface.h"
#include "TaskActionThreadManager.h"
#include "XMLBrowserManager.h"
#include "XmlBrowserInterface.h"
#include "XmlBrowserLog.h"
#include "boardctl_sim.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "support/files.h"
#include "support/wait.h"

namespace xmlbrowser_test {
namespace {

using support::LogicStubRecorder;

struct Line {
    int module;
    std::string text;
};

// Guards g_lines: keep_line appends to it from whichever thread logs, while the test's thread
// reads or clears it.
std::mutex g_mutex;
std::vector<Line> g_lines;

// Copies the text into a std::string, so a kept line doesn't depend on the caller's buffer. The
// level is dropped, so lines of every severity are kept alike.
void keep_line(int module, int level, const char* text) {
    (void)level;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({module, text});
}

}  // namespace

void XmlBrowserTest::SetUp() {
    logsinkx_reset();
    clear_log();
    // Set after the reset and before the driver runs the start-up, so the lines that
    // xmlbrowser_Init logs are already kept.
    logsinkx_set_capture(&keep_line);
    driver_ = std::make_unique<support::TalkDriver>(root_);
    driver().run([] {
        NS_TA::CTaskActionThreadManager::GetInstance();
        backlight_Init();  // as the start-up does: the "reset" event lit before the browser starts
        xmlbrowser_Init();
    });
}

// Undoes SetUp while the driver still exists, because the download has to be cancelled through it.
// The capture goes only after the driver, so lines logged during its destruction still reach
// keep_line.
void XmlBrowserTest::TearDown() {
    driver().run([] { xmlbrowser_CancelDownload(); });
    OrvMsgHandler_UnregisterMsgHandle(TM_TIMER, TM_TIMER, CXMLBrowserManager::OnTimer);
    OrvMsgHandler_UnregisterMsgHandle(0x3001a, 0x3001a, CXMLBrowserManager::ProcessMSG);
    OrvMsgHandler_UnregisterMsgHandle(0xa0021, 0xa0021, CXMLBrowserManager::ProcessMSG);
    NS_TA::CTaskActionThreadManager::RemoveInstance();
    driver_.reset();
    logsinkx_set_capture(nullptr);
    logsinkx_reset();
}

// Filters the recorder's single ordered list, so calls of different names keep their relative
// order. A ShowMessage call with 6 and 3000 becomes "XmlBrowserUI_ShowMessage tip 6 3000"; names
// without a special case stay bare.
std::vector<std::string> XmlBrowserTest::calls_of(std::initializer_list<const char*> names) {
    std::vector<std::string> found;
    for (const support::StubCall& call : LogicStubRecorder::calls()) {
        if (std::find(names.begin(), names.end(), call.name) == names.end()) continue;
        std::string text = call.name;
        if (call.name == "XmlBrowserUI_ShowMessage")
            text += " tip " + std::to_string(call.first) + " " + std::to_string(call.second);
        else if (call.name == "CElementManager::OnLoadFile")
            text += " option " + std::to_string(call.first);
        found.push_back(text);
    }
    return found;
}

std::vector<std::string> XmlBrowserTest::screen_calls() {
    return calls_of({"XmlBrowserUI_UpdateWnd", "XmlBrowserUI_ShowMessage", "XmlBrowserUI_DestroyMessage",
                     "XmlBrowserUI_ExitXBDlg", "UIManager_ReturnToIdle",
                     "CElementManager::OnLoadFile", "CElementManager::DeleteAllElement"});
}

// The count is the recorder's total, not the loads since this call, so a test waiting for a second
// load passes 2. More loads than asked for also satisfy it.
bool XmlBrowserTest::wait_loads(int count) {
    return support::wait_until([count] { return LogicStubRecorder::count("CElementManager::OnLoadFile") >= count; },
                               std::chrono::seconds(20));
}

bool XmlBrowserTest::wait_screen_calls(size_t count) {
    return support::wait_until([count] { return screen_calls().size() >= count; }, std::chrono::seconds(20));
}

bool XmlBrowserTest::wait_logged(const std::string& text) {
    return support::wait_until([&text] { return logged(text); }, std::chrono::seconds(20));
}

std::vector<std::string> XmlBrowserTest::log_lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> texts;
    for (const Line& line : g_lines)
        if (line.module == XML_BROWSER_LOG_MODULE) texts.push_back(line.text);
    return texts;
}

std::vector<std::string> XmlBrowserTest::all_log_lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> texts;
    for (const Line& line : g_lines) texts.push_back(line.text);
    return texts;
}

// Matches a whole line, not a part of one. It searches the copy from log_lines, so the mutex is
// not held during the search.
bool XmlBrowserTest::logged(const std::string& text) {
    const std::vector<std::string> lines = log_lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

void XmlBrowserTest::clear_log() {
    boardx::clear_journal();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

std::vector<std::string> XmlBrowserTest::backlight_levels() {
    std::vector<std::string> levels;
    for (const boardx::JournalEntry& entry : boardx::journal())
        if (entry.call == "dev_set_backlight_level") levels.push_back(entry.field("percent"));
    return levels;
}

std::string XmlBrowserTest::last_load_file() {
    std::string name;
    // 12 is the length of "GetFileName(": in "GetFileName(a.xml)" the bracket closes at 17, so 5
    // characters from 12 give "a.xml". Later matches overwrite earlier ones, and without a match
    // the name stays empty.
    for (const std::string& line : log_lines())
        if (line.rfind("GetFileName(", 0) == 0) name = line.substr(12, line.find(')') - 12);
    return name;
}

std::string XmlBrowserTest::object(const std::string& name) {
    // value() throws when the object can't be read, so a missing fixture fails the test instead of
    // passing as empty content.
    return support::read_file(std::string(XML_OBJECTS) + "/" + name).value();
}

}  // namespace xmlbrowser_test
