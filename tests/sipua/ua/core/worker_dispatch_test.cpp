// Worker dispatch: tables, the idle-tick drain, timers and the worker's own handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "msg/util.h"
#include "slog/slog.h"
#include "stack/context/ecore_context.h"
#include "stack/context/ecore_events.h"
#include "stack/engine/core_port.h"
#include "ua/core/sipua_account_file.h"
#include "ua/core/sipua_dispatch.h"
#include "ua/core/sipua_msg_ids.h"

namespace {

using core_test::LogRecorder;
using core_test::message;

// Feeds messages to the worker on the test's own thread and compares the resulting hook calls with
// an expected list. The hooks are replaced by recorders that append a line of text here, so both
// the calls and their order are checked. Some hooks also return values a test has chosen, which
// steers the worker into its failure branches. Log lines serve as the second witness where no hook
// is called.
std::vector<std::string> g_calls;

void record(const std::string& call) { g_calls.push_back(call); }

// Ids are written in decimal, so timer 0x3101 shows up as 12545 in the expected lists.
int record_set(uintptr_t id, int ms) {
    record("set " + std::to_string(id) + " " + std::to_string(ms));
    return 1;
}
int record_kill(uintptr_t id) {
    record("kill " + std::to_string(id));
    return 1;
}
// Answer of the registration hook; -1 makes the worker take its retry path. It is a global because
// the hooks are plain functions without captures.
int g_register_result = 0;
int g_feature_sync = 1;

// Builds the context a worker needs: a mutex, an event queue and an active line. It is rebuilt for
// every test, and the hook table, which outlives a single test, is reset in TearDown.
class WorkerDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogRecorder::install();
        slog_set_level(SLOG_MODULE_SUA, SLOG_LEVEL_INFO);
        slog_set_level(SLOG_MODULE_REG, SLOG_LEVEL_NOTICE);
        LogRecorder::clear();
        g_calls.clear();
        g_register_result = 0;
        g_feature_sync = 1;
        // The table is changed in place. The lambdas capture nothing, so they fit its function
        // pointers and reach their state through globals.
        sipua_disp_hooks_t* hooks = sipua_disp_hooks();
        hooks->set_timer = record_set;
        hooks->kill_timer = record_kill;
        hooks->sub_check_timer = [](int flags) { record("sub_check " + std::to_string(flags)); };
        hooks->feature_key_subscribe = [] { record("fk_subscribe"); };
        hooks->feature_key_unsubscribe = [] { record("fk_unsubscribe"); };
        hooks->reg_register_server = [](int s) {
            record("register " + std::to_string(s));
            return g_register_result;
        };
        hooks->reg_report_line_state = [](int state) { record("line_state " + std::to_string(state)); };
        hooks->reg_unregister_for_reboot = [] { record("unregister_for_reboot"); };
        hooks->reg_on_unregister_msg = [] { record("unregister"); };
        hooks->reg_restart = [] { record("restart"); };
        hooks->feature_key_sync_setting = [] { return g_feature_sync; };

        ecore_context_key_create();
        context_ = ecore_context_alloc();
        // The mutex and the queue must exist before the first delivery, since handlers run under
        // the one and the idle tick drains the other.
        context_->lock = core_mutex_init();
        context_->events = static_cast<core_fifo_t*>(core_util_malloc(sizeof(core_fifo_t)));
        core_fifo_init(context_->events);
        // Index 1 is what appears as [001] in the expected log lines.
        context_->account_index = 1;
        std::memset(&line_, 0, sizeof line_);
        line_.line_id = 1;
        line_.active = 1;
        line_.address_family = 2;
        context_->line_context = &line_;
    }
    void TearDown() override {
        while (ecore_event_t* event = ecore_event_get_nowait()) ecore_event_free(event);
        // The loop above frees the events still waiting; it has to come first, as it takes them
        // from this queue.
        core_fifo_free(context_->events);
        core_mutex_destroy(context_->lock);
        core_util_free(context_);
        ecore_context_set(nullptr);
        sipua_disp_reset_hooks();
        slog_reset();
    }
    static ecore_event_t* ecore_event_get_nowait() {
        return static_cast<ecore_event_t*>(core_fifo_tryget(ecore_context_get()->events));
    }
    void queue_event(int type) {
        ecore_event_t* event = nullptr;
        // Types outside the known range are initialised as type 0 and renumbered afterwards, which
        // lets a test queue events the worker does not know. Once added, the event is freed by
        // whoever takes it from the queue.
        ASSERT_EQ(0, ecore_event_init(&event, type < ECORE_EVENT_COUNT ? type : 0));
        event->type = type;
        ASSERT_EQ(0, core_fifo_add(context_->events, event));
    }
    // The worker is expected to return -1 for handled and unhandled messages alike, so the effects
    // have to be checked through hooks and logs.
    void deliver(MSGID id, WPARAM wparam = 0, LPARAM lparam = 0) {
        auto msg = message(id, wparam, lparam);
        EXPECT_EQ(-1, sipua_worker_on_message(msg));
    }

    ecore_context_t* context_ = nullptr;
    LineContext line_;
};

TEST_F(WorkerDispatchTest, TablesHoldEveryRowInPlace) {
    // Each row must sit at the index equal to its type. An event row inserted out of order would
    // break this.
    for (int type = 0; type < SIPUA_ECORE_EVENT_ROWS; ++type) EXPECT_EQ(type, sipua_ecore_event_table[type].type);
    EXPECT_EQ(nullptr, sipua_disp_find_event_row(57));
    EXPECT_EQ(nullptr, sipua_disp_find_event_row(-1));
    EXPECT_EQ(TM_IDLE, sipua_app_msg_table[0].id);
    EXPECT_EQ(SIP_MSG_GCS_SUBSCRIBE, sipua_app_msg_table[SIPUA_APP_MSG_ROWS - 1].id);
    // The lookup returns the table row itself and not a copy, and the index 16 pins the row's
    // position.
    EXPECT_EQ(&sipua_app_msg_table[16], sipua_disp_find_app_row(BROAD_MSG_CONFIG_CHANGE));
    EXPECT_EQ(nullptr, sipua_disp_find_app_row(0x12345));
}

TEST_F(WorkerDispatchTest, AppEventLineOnlyForLoggedIds) {
    deliver(SIP_MSG_DEBUG, 1, 2);
    EXPECT_EQ(1, LogRecorder::count("[001] App event:[0x80000004] wParam:(0x0001),lParam:(0x0002) SIP_MSG_DEBUG"));
    // A known id without a handler gives two lines, one for the arrival and one for the missing
    // handler.
    EXPECT_EQ(1, LogRecorder::count("[001] App event:[0x80000004] no function handler SIP_MSG_DEBUG"));
    LogRecorder::clear();
    // An unknown id, the timer tick and the two line-state messages must leave no App event line.
    deliver(0x12345);
    deliver(TM_TIMER, 1);
    deliver(SIP_MSG_QUERY_LINE_STATE);
    deliver(BROAD_MSG_LINE_STATE_CHANGE);
    EXPECT_EQ(0, LogRecorder::count("App event"));
}

TEST_F(WorkerDispatchTest, HandlersRunUnderTheContextMutex) {
    // Starts as true so that the test also fails if the hook is never called.
    bool locked_elsewhere = true;
    // Static pointers carry the test's locals into the hook, which cannot capture them.
    static ecore_context_t* context;
    static bool* result;
    context = context_;
    result = &locked_elsewhere;
    sipua_disp_hooks()->reg_report_line_state = [](int) {
        // core_mutex_t holds the pthread mutex as its only member.
        std::thread other([] {
            // The attempt is made from a second thread because a recursive mutex would let its own
            // holder lock it again. If the lock is obtained it is given back at once.
            const bool taken = pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t*>(context->lock)) == 0;
            if (taken) pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(context->lock));
            *result = taken;
        });
        // Waiting inside the hook keeps the handler running, and so the mutex held, while the
        // other thread tries it.
        other.join();
    };
    deliver(BROAD_MSG_DEVICE_REBOOT);
    EXPECT_FALSE(locked_elsewhere);
}

TEST_F(WorkerDispatchTest, DrainHandlesQueuedEventsInOrderAndRefusesUnknownTypes) {
    // A known type is followed by two unknown ones, so a refusal must not stop the drain.
    queue_event(ECORE_REGISTRATION_NEW);
    queue_event(57);
    queue_event(ECORE_EVENT_COUNT + 3);
    deliver(TM_IDLE);
    const std::vector<std::string> lines = LogRecorder::lines();
    std::vector<std::string> emb;
    for (const std::string& line : lines)
        if (line.find("Emb") != std::string::npos) emb.push_back(line.substr(line.find("[001]")));
    // Type 0 gives two lines, receipt and missing handler. 57 is 0x39 and yields one warning;
    // ECORE_EVENT_COUNT + 3 appears as 0x3c, which is 60, and yields another.
    ASSERT_EQ(4u, emb.size());
    EXPECT_EQ("[001] Emb event:[0x00000000] recv\n", emb[0]);
    EXPECT_EQ(0u, emb[1].find("[001] Emb event:[0x00000000] no function handler ECORE_REGISTRATION_NEW"));
    EXPECT_EQ("[001] Emb  warn:[0x00000039] recv\n", emb[2]);
    EXPECT_EQ("[001] Emb  warn:[0x0000003c] recv\n", emb[3]);
    EXPECT_EQ(0, core_fifo_size(context_->events));
    deliver(TM_IDLE);  // empty queue: returns
}

TEST_F(WorkerDispatchTest, Timers) {
    // Server 2 is the only one with a host, so its resolve timer is the one that leads to the
    // single DNS line checked at the end.
    std::strcpy(line_.registrars[2].host, "192.0.2.7");
    line_.registrars[2].address_family = 2;
    slog_set_level(SLOG_MODULE_DNS, SLOG_LEVEL_NOTICE);
    struct row {
        uintptr_t id;
        int register_result;
        std::vector<std::string> calls;
    };
    // The last digit of an id carries the server number: 0x3101 registers server 1 and 0x3002
    // server 2. Timers 6534 and 6544 are killed before their action, while 6535 is left running. A
    // failed registration reports line state 3 and starts the same timer again for 3000 ms.
    const row rows[] = {
        {6534, 0, {"kill 6534", "sub_check 3"}},
        {6535, 0, {"sub_check 255"}},
        {6544, 0, {"kill 6544", "fk_subscribe"}},
        {0x3101, 0, {"kill 12545", "register 1"}},
        {0x3101, -1, {"kill 12545", "register 1", "line_state 3", "set 12545 3000"}},
        {0x3002, 0, {"kill 12290", "register 2"}},
        {0x3402, 0, {"kill 13314"}},  // then server 2 is resolved again (below)
        {0x3404, 0, {}},
        {0x3200, 0, {}},  // no second server
        {42, 0, {}},
    };
    for (const row& r : rows) {
        g_calls.clear();
        g_register_result = r.register_result;
        deliver(TM_TIMER, static_cast<WPARAM>(r.id));
        EXPECT_EQ(r.calls, g_calls) << r.id;
    }
    EXPECT_EQ(1, LogRecorder::count("[001] host=192.0.2.7, transport=0, port=0, family=2"));
}

TEST_F(WorkerDispatchTest, RebootUnregistersAndRetriesResetOnlyEndsCalls) {
    deliver(BROAD_MSG_DEVICE_REBOOT);
    // 12544 is 0x3100, the registration timer of server 0. It is killed before it is set, and the
    // 30000 ms match the 30 in the log line.
    EXPECT_EQ((std::vector<std::string>{"line_state 4", "unregister_for_reboot", "kill 12544",
                                        "set 12544 30000"}),
              g_calls);
    EXPECT_EQ(1, LogRecorder::count("[001] retry reg at 30"));
    g_calls.clear();
    deliver(BROAD_MSG_RESET);  // the calls end (none here), nothing more
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(WorkerDispatchTest, SrvTtlStartsResolveTimerWithClampedTtl) {
    deliver(SIP_MSG_SRV_TTL_TIMER, 1, 60);
    // Three seconds are added to the TTL: 60 becomes 63, set as 63000 ms. The timer id is 0x3400
    // plus the server index, so server 1 gives 13313.
    EXPECT_EQ((std::vector<std::string>{"kill 13313", "set 13313 63000"}), g_calls);
    g_calls.clear();
    deliver(SIP_MSG_SRV_TTL_TIMER, 0, 0x7fffffff);
    // The TTL is limited to 86400 seconds before the three are added, giving 86403000 ms. Without
    // the limit the conversion to milliseconds would not fit an int.
    EXPECT_EQ((std::vector<std::string>{"kill 13312", "set 13312 86403000"}), g_calls);
    g_calls.clear();
    // Index 9 names no server, so no timer is touched.
    deliver(SIP_MSG_SRV_TTL_TIMER, 9, 60);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(WorkerDispatchTest, ConfigurationChangeByArea) {
    struct row {
        WPARAM area;
        LPARAM value;
        int line_state;
        int direct_ip;
        int feature_sync;
        std::vector<std::string> calls;
    };
    // Area 3 acts on value 1 but not on 2. Where a change applies, line state 2 leads to
    // unregister and state 1 to restart, while state 7 or a direct-IP line leads to nothing. Area
    // 37 needs state 2, and the sync setting then decides between subscribing and unsubscribing.
    const row rows[] = {
        {3, 2, 2, 0, 1, {}},
        {3, 1, 2, 0, 1, {"unregister"}},
        {9, 0, 2, 0, 1, {"unregister"}},
        {44, 0, 1, 0, 1, {"restart"}},
        {44, 0, 7, 0, 1, {}},
        {9, 0, 2, 1, 1, {}},
        {45, 0, 2, 0, 1, {}},
        {37, 0, 2, 0, 1, {"fk_subscribe"}},
        {37, 0, 1, 0, 1, {}},
        {37, 0, 2, 0, 0, {"fk_unsubscribe"}},
    };
    for (const row& r : rows) {
        g_calls.clear();
        // The line and the setting are written anew for each row, because they keep their values
        // from the row before.
        line_.line_state = r.line_state;
        line_.direct_ip = r.direct_ip;
        g_feature_sync = r.feature_sync;
        deliver(BROAD_MSG_CONFIG_CHANGE, r.area, r.value);
        EXPECT_EQ(r.calls, g_calls) << r.area << " " << r.line_state;
    }
}

TEST_F(WorkerDispatchTest, NetworkChangeByFamily) {
    struct row {
        int line_state;
        int direct_ip;
        WPARAM family;
        std::vector<std::string> calls;
    };
    // The line's family is 2, so a change reported for family 10 is ignored. A match unregisters a
    // line in state 2 and restarts one in state 1; a direct-IP line is restarted even in state 2.
    const row rows[] = {
        {2, 0, 2, {"unregister"}},
        {2, 0, 10, {}},
        {1, 0, 2, {"restart"}},
        {2, 1, 2, {"restart"}},
    };
    for (const row& r : rows) {
        g_calls.clear();
        line_.line_state = r.line_state;
        line_.direct_ip = r.direct_ip;
        deliver(SIP_MSG_NETWORK_CHANGED, r.family);
        EXPECT_EQ(r.calls, g_calls) << r.line_state << " " << r.family;
    }
}

}  // namespace
