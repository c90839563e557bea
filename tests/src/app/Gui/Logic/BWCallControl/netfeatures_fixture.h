#pragma once
// Fixture of the remote office, simultaneous ring and interface tests: the XSI request fixture
// keeping every notification of the network features (0xA13 to 0xA2B), the flat functions and the
// managers on the main thread, and the base library's consistency reports.
#include <mutex>
#include <string>
#include <vector>

#include "AnonymousCall.h"
#include "BWCallControlInterface.h"
#include "RemoteOfficeManager.h"
#include "RemoteOfficeParse.h"
#include "SimultaneousRingManager.h"
#include "SimultaneousRingParse.h"
#include "orv_trace.h"
#include "xsiaction_fixture.h"

namespace xsi_test {

inline SSimRingLocation location(const char* address, bool confirm) {
    SSimRingLocation out;
    out.strAddress = address;
    out.bAnswerConfirmationRequired = confirm;
    return out;
}

inline SSimultaneousRing sim_ring(bool active, bool doNotRing, std::vector<SSimRingLocation> locations = {}) {
    SSimultaneousRing out;
    out.bActive = active;
    out.bDoNotRingIfOnCall = doNotRing;
    out.vecLocations = std::move(locations);
    return out;
}

// The settings as one text: "active=1 busy=1 [5551001:1 ...]".
inline std::string text(const SSimultaneousRing& s) {
    std::string out = std::string("active=") + (s.bActive ? "1" : "0") + " busy=" + (s.bDoNotRingIfOnCall ? "1" : "0") + " [";
    for (size_t i = 0; i < s.vecLocations.size(); ++i)
        out += (i > 0 ? " " : "") + std::string(s.vecLocations[i].strAddress) + ":" +
               (s.vecLocations[i].bAnswerConfirmationRequired ? "1" : "0");
    return out + "]";
}

inline std::string text(const SRemoteOffice& r) {
    return std::string(r.bActive ? "active" : "inactive") + " '" + static_cast<const char*>(r.strRemoteOfficeNumber) + "'";
}

class NetFeaturesTest : public XsiTest {
protected:
    NetFeaturesTest() : XsiTest(NETFEATURE_ANONYMOUS_RESULT, NETFEATURE_SIMRING_ERROR) {}

    void SetUp() override {
        XsiTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(reports_mutex());
            reports().clear();
        }
        orvx_set_trace_hook(&keep_report);
    }
    void TearDown() override {
        orvx_set_trace_hook(nullptr);
        XsiTest::TearDown();
    }

    SRemoteOffice remote_office(int line) {
        return on_main([line] {
            SRemoteOffice info;
            EXPECT_TRUE(RO_GetRemoteOfficeInfo(info, line));
            return info;
        });
    }
    // The cached settings of the line, which becomes the current one.
    SSimultaneousRing sim_ring_of(int line) {
        return on_main([line] {
            SSimultaneousRing settings;
            EXPECT_TRUE(SRP_GetSimultaneousRingInfo(settings, line));
            return settings;
        });
    }

    // The texts of the consistency reports so far.
    static std::vector<std::string> consistency_reports() {
        std::lock_guard<std::mutex> lock(reports_mutex());
        return reports();
    }

private:
    static std::mutex& reports_mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& reports() {
        static std::vector<std::string> kept;
        return kept;
    }
    static void keep_report(orvx_trace_kind kind, const char*, int, const char* text) {
        if (kind != ORVX_TRACE_ERROR) return;
        std::lock_guard<std::mutex> lock(reports_mutex());
        reports().push_back(text);
    }
};

}  // namespace xsi_test
