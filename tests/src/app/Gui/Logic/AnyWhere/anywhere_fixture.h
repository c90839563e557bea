#pragma once
// Fixture of the Anywhere tests: the XSI request fixture keeping the Anywhere notifications (0xA08
// to 0xA0F), a fresh model per test created on the main thread (its jobs come back there), a look
// inside its request helper, the pauses of a batch recorded instead of slept, and the base
// library's consistency reports.
#include <mutex>
#include <string>
#include <vector>

#include "AnywhereCmdParser.h"
#include "AnywhereHttpActionHelper.h"
#include "AnywhereInterface.h"
#include "AnywhereModel.h"
#include "orv_misc.h"
#include "orv_trace.h"
#include "xsiaction_fixture.h"

// What the tests read inside the model's request helper.
struct AnywhereHelperProbe {
    static CAnywhereHttpActionHelper& helper() { return *CAnywhereModel::GetInstance()->m_pHelper; }
    static std::size_t pending() { return helper().m_vecActions.size(); }
    static std::size_t detached() { return helper().m_vecDetached.size(); }
    static std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto* meta : helper().m_vecActions) out.push_back(meta->m_strLocalFile);
        return out;
    }
    static std::string prefix() { return helper().m_strURIPrefix; }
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
        orvx_set_sleep_hook(&keep_pause);
        on_main([] { AnyWhere_SetLineID(0); });
    }
    void TearDown() override {
        on_main([] { AnyWhere_CancelAllRequest(); });
        EXPECT_TRUE(settle_anywhere()) << "jobs still out";
        on_main([] { CAnywhereModel::DestoryInstance(); });
        orvx_set_sleep_hook(nullptr);
        orvx_set_trace_hook(nullptr);
        XsiTest::TearDown();
    }

    // Waits until no Anywhere request is pending and every job of an ended one came back.
    bool settle_anywhere(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return support::wait_until(
            [this] { return on_main([] { return AnywhereHelperProbe::pending() + AnywhereHelperProbe::detached() == 0; }); },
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
    // The pauses of orvSleep so far, in milliseconds.
    static std::vector<int> sleep_pauses() {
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
    static bool keep_pause(int ms) {
        std::lock_guard<std::mutex> lock(mutex());
        pauses().push_back(ms);
        return true;
    }
};

}  // namespace anywhere_test
