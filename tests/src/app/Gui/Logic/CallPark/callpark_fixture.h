#pragma once
// Fixture of the call-park tests: the XSI request fixture with call park's notifications kept
// (0x9FD to 0xA01), each park notification read at its delivery as the call logic reads it, the
// call logic's remote party of a local call (the table this test program exports), and a look at
// the manager.
#include <map>
#include <string>
#include <vector>

#include "CallParkInterface.h"
#include "CallParkManager.h"
#include "CallParkTalkSeam.h"
#include "xsiaction_fixture.h"

namespace callpark_test {

using xsi_test::Notification;

// A CALLPARK_NOTIFY as the receiver saw it.
struct Park {
    intptr_t account;
    intptr_t lparam;
    std::string number;
    std::string display;
    bool operator==(const Park& o) const {
        return account == o.account && lparam == o.lparam && number == o.number && display == o.display;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Park& p) {
    return out << "{" << p.account << ", " << p.lparam << ", '" << p.number << "', '" << p.display << "'}";
}

// The remote numbers of the local calls, as the call logic would give them.
inline std::map<int, std::string>& remote_numbers() {
    static std::map<int, std::string> numbers;
    return numbers;
}

class CallParkTest : public xsi_test::XsiTest {
protected:
    CallParkTest() : XsiTest(CALLPARK_NOTIFY, CALLPARK_RETRIEVE_RESULT) {}

    void SetUp() override {
        XsiTest::SetUp();
        remote_numbers().clear();
        configParser_SetConfigInt("CallParkVisualNotifySwitch", 1);
        configParser_SetConfigInt("BSFTActive", 1);
        on_main([] {
            callPark_Init();
            parks().clear();
            OrvMsgHandler_RegisterMsgHandle(CALLPARK_NOTIFY, CALLPARK_NOTIFY, &read_park);
        });
    }
    void TearDown() override {
        on_main([] { OrvMsgHandler_UnregisterMsgHandle(CALLPARK_NOTIFY, CALLPARK_NOTIFY, &read_park); });
        XsiTest::TearDown();
    }

    // The notifications kept, without the park helpers' finish messages.
    std::vector<Notification> results() {
        std::vector<Notification> out;
        for (const Notification& n : sent())
            if (n.id != CALLPARK_CMD_FINISHED && n.id != CALLPARK_NOTIFY) out.push_back(n);
        return out;
    }
    static std::size_t helpers() { return GetCallParkManager()->HelperCount(); }

    // The park notifications read so far (after the kept notifications were collected).
    std::vector<Park> read_parks() {
        return on_main([] { return parks(); });
    }
    // Hands the SIP program's park notification body to the phone application, as sipua posts it.
    void notify_park(const std::string& body, int account = 0) {
        on_main([&] {
            OrvMsgHandler_NotifyAppEx(false, 0xA0044, account, 0, static_cast<int>(body.size()), body.data());
        });
    }

private:
    // Main thread only.
    static std::vector<Park>& parks() {
        static std::vector<Park> kept;
        return kept;
    }
    static int read_park(ORV_MsgQueueHelper::msgObject& msg) {
        if (msg.GetExtraSize() != static_cast<int>(sizeof(DataParkNotify))) {
            parks().push_back({-1, -1, "size " + std::to_string(msg.GetExtraSize()), ""});
            return 0;
        }
        const auto* park = static_cast<const DataParkNotify*>(msg.GetExtraData());
        parks().push_back({static_cast<intptr_t>(msg.wParam), static_cast<intptr_t>(msg.lParam),
                           static_cast<const char*>(park->strNumber), static_cast<const char*>(park->strDisplayName)});
        return 0;
    }
};

}  // namespace callpark_test
