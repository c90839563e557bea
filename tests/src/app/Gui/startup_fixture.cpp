// The start-up tests' root, runs of main's steps and the recorded calls.
#include "startup_fixture.h"

#include <QApplication>
#include <QStyle>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "GuiStartup.h"
#include "benchcheck.h"
#include "boardctl_sim.h"
#include "knobstore.h"
#include "logsink.h"
#include "orvmsghandler.h"
#include "uistub_state.h"

namespace guiapp_test {
namespace {

// Lives until the program ends, after the application object's last use.
support::PhoneRoot* g_root = nullptr;

// The arguments of every run: the application object keeps the first run's for its lifetime.
std::deque<std::vector<std::string>> g_arguments;
std::deque<std::vector<char*>> g_argv;
std::deque<int> g_argc;

// Posts TM_QUIT once "app_ziRazod" exists: it waits in the queue until the event loop runs.
std::thread quit_when_the_queue_exists() {
    return std::thread([] {
        for (int tries = 0; tries < 10000; ++tries) {
            if (HTHREAD queue = msgGetThreadByName(ORVX_APP_QUEUE)) {
                msgPostMsgToThread(queue, TM_QUIT, 0, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

}  // namespace

const support::PhoneRoot& root() {
    if (!g_root) g_root = new support::PhoneRoot;  // never deleted: the queue lives in it to the end
    return *g_root;
}

void StartupTest::SetUp() {
    root();
    root().write("/config/user/user.ini", "[PhoneSetting]\nEnLock=0\n");
    root().write(boardx::kStateFile, "");
    uistub::reset();
    benchcheckx_reset();
    logsinkx_reset();
    support::LogicStubRecorder::install();
}

void StartupTest::TearDown() { support::LogicStubRecorder::uninstall(); }

int StartupTest::run_main(const std::vector<std::string>& args) {
    g_arguments.emplace_back(std::vector<std::string>{"guiapp"});
    g_arguments.back().insert(g_arguments.back().end(), args.begin(), args.end());
    g_argv.emplace_back();
    for (std::string& arg : g_arguments.back()) g_argv.back().push_back(arg.data());
    g_argv.back().push_back(nullptr);
    g_argc.push_back(static_cast<int>(args.size() + 1));

    created_application_ = msgGetThreadByName(ORVX_APP_QUEUE) == 0;
    std::thread quitter = quit_when_the_queue_exists();
    const int result = RunPhoneApplication(g_argc.back(), g_argv.back().data());
    quitter.join();
    // main hands its style over before the application object exists, so Qt does not own it and
    // would not free it when the next run replaces it.
    QApplication::style()->setParent(qApp);
    return result;
}

std::vector<std::string> StartupTest::call_names() {
    std::vector<std::string> names;
    for (const support::StubCall& call : support::LogicStubRecorder::calls()) names.push_back(call.name);
    return names;
}

std::vector<support::StubCall> StartupTest::calls(const std::string& name) {
    return support::LogicStubRecorder::calls(name);
}

void StartupTest::set_config(const char* key, int value) { configParser_SetConfigInt(key, value); }

void StartupTest::set_mac(const std::string& mac) { boardx::state_set(boardx::key::kMac, mac); }

}  // namespace guiapp_test
