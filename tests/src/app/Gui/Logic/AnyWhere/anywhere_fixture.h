#pragma once
// Fixture of the Anywhere tests: the XSI request fixture keeping the Anywhere notifications (0xA08
// to 0xA0F), a fresh model per test created on the main thread (its jobs come back there), a look
// inside its request helper, the pauses set on a batch's timer, and the base
// library's consistency reports.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "AnywhereCmdParser.h"
#include "AnywhereHttpActionHelper.h"
#include "AnywhereInterface.h"
#include "AnywhereModel.h"
#include "orv_msg.h"
#include "orv_trace.h"
#include "xsiaction_fixture.h"

// What the tests read inside the model's request helper.
struct AnywhereHelperProbe {
    static CAnywhereHttpActionHelper& helper() { return *CAnywhereModel::GetInstance()->m_pHelper; }
    static std::size_t pending() { return helper().m_vecActions.size(); }
    static std::size_t detached() { return helper().m_vecDetached.size(); }
    // The requests of a batch still waiting for their pause.
    static std::size_t queued() { return CAnywhereModel::GetInstance()->m_batch.size(); }
    static std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto* meta : helper().m_vecActions) out.push_back(meta->m_strLocalFile);
        return out;
    }
    static std::string prefix() { return helper().m_strURIPrefix; }
    static uintptr_t batch_timer() { return reinterpret_cast<uintptr_t>(&CAnywhereModel::GetInstance()->m_batchTimer); }
};

namespace anywhere_test {

using xsi_test::Notification;

inline SAYWLocation location(const char* number, const char* description, bool active = true) {
    SAYWLocation out;
    out.m_strPhoneNumber = number;
    out.m_strDescription = description;
    out.m_bActive = active;
    return out;
}

// The numbers of the locations, in order: "5551001 5551002".
inline std::string numbers(const SAYWLocationArray& array) {
    std::string out;
    for (const SAYWLocation& l : array) out += (out.empty() ? "" : " ") + l.m_strPhoneNumber;
    return out;
}

class AnywhereTest : public xsi_test::XsiTest {
protected:
    AnywhereTest() : XsiTest(ANYWHERE_LOCATION_LIST, ANYWHERE_LOCATION_DETAIL) {}

    void SetUp() override {
        XsiTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(mutex());
            reports().clear();
            pauses().clear();
        }
        orvx_set_trace_hook(&keep_report);
        on_main([] {
            AnyWhere_SetLineID(0);
            batch_timer_id() = AnywhereHelperProbe::batch_timer();
        });
        orvx_set_timer_hooks(&kTimerHooks);
    }
    void TearDown() override {
        on_main([] { AnyWhere_CancelAllRequest(); });
        EXPECT_TRUE(settle_anywhere()) << "jobs still out";
        on_main([] { CAnywhereModel::DestoryInstance(); });
        orvx_set_timer_hooks(nullptr);
        orvx_set_trace_hook(nullptr);
        XsiTest::TearDown();
    }

    // Waits until no Anywhere request is queued or pending and every job of an ended one came back.
    bool settle_anywhere(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return support::wait_until(
            [this] { return on_main([] { return AnywhereHelperProbe::pending() + AnywhereHelperProbe::detached() + AnywhereHelperProbe::queued() == 0; }); },
            timeout);
    }
    // The notifications once the Anywhere requests ended.
    std::vector<Notification> answered() {
        EXPECT_TRUE(settle_anywhere());
        return sent();
    }

    static std::vector<std::string> consistency_reports() {
        std::lock_guard<std::mutex> lock(mutex());
        return reports();
    }
    // The pauses the batches' timer was set to so far, in milliseconds.
    static std::vector<int> batch_pauses() {
        std::lock_guard<std::mutex> lock(mutex());
        return pauses();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& reports() {
        static std::vector<std::string> kept;
        return kept;
    }
    static std::vector<int>& pauses() {
        static std::vector<int> kept;
        return kept;
    }
    static void keep_report(orvx_trace_kind kind, const char*, int, const char* text) {
        if (kind != ORVX_TRACE_ERROR) return;
        std::lock_guard<std::mutex> lock(mutex());
        reports().push_back(text);
    }
    static std::atomic<uintptr_t>& batch_timer_id() {
        static std::atomic<uintptr_t> id{0};
        return id;
    }
    // Records the batch timer's intervals and leaves every timer to the base library.
    static int keep_pause(uintptr_t id, int ms) {
        if (id != batch_timer_id()) return -1;
        std::lock_guard<std::mutex> lock(mutex());
        pauses().push_back(ms);
        return -1;
    }
    static int no_kill(uintptr_t) { return -1; }
    static constexpr orvx_timer_hooks kTimerHooks = {keep_pause, no_kill};
};

}  // namespace anywhere_test
