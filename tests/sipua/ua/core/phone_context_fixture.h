#pragma once
// Fixture of the phone-context, key-table and message tests: a temporary root, no phone
// context at the start, the placeholders routed to the recording double, and the context's
// stand-ins replaced by test answers (MAC 00:15:65:aa:bb:cc, RTP ranges and sleeps recorded).
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "support/queue_stub.h"
#include "ua/core/sipua_config.h"
#include "ua/core/sipua_port.h"

namespace core_test {

class PhoneContextTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();  // also drops any phone context
        {
            std::lock_guard<std::mutex> lock(mutex());
            ranges().clear();
            sleeps().clear();
        }
        sipua_cfg_reset_hooks();
        sipua_cfg_hooks_t* hooks = sipua_cfg_hooks();
        hooks->get_mac_text = [](char* out, int with_colons) {
            std::snprintf(out, SIPUA_PORT_MAC_TEXT_SIZE, "%s", with_colons ? "00:15:65:aa:bb:cc" : "001565aabbcc");
            return 0;
        };
        hooks->set_rtp_range = [](int lowest, int highest) {
            std::lock_guard<std::mutex> lock(mutex());
            ranges().emplace_back(lowest, highest);
        };
        hooks->sleep_ms = [](int ms) {
            std::lock_guard<std::mutex> lock(mutex());
            sleeps().push_back(ms);
        };
    }

    void TearDown() override {
        CoreTest::TearDown();
        sipua_cfg_reset_hooks();
    }

    static std::vector<std::pair<int, int>> rtp_ranges() {
        std::lock_guard<std::mutex> lock(mutex());
        return ranges();
    }
    // The phone application's PHONE_MSG_BLF_STATUS_UPDATE messages posted until now.
    static int status_posts(support::QueueStub& phone) {
        msgSendMsgToThreadTimeoutEx(phone.handle(), 0x7fff0003, 0, 0, 0, nullptr, 5000);
        return phone.count(0xA0012);
    }
    // Sleeps of the key-table reload, in ms.
    static std::vector<int> pauses() {
        std::lock_guard<std::mutex> lock(mutex());
        return sleeps();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<int, int>>& ranges() {
        static std::vector<std::pair<int, int>> v;
        return v;
    }
    static std::vector<int>& sleeps() {
        static std::vector<int> v;
        return v;
    }
};

}  // namespace core_test
