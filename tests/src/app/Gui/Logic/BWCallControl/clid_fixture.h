#pragma once
// Fixture of the calling-line identity tests: the XSI request fixture keeping the notifications
// 0xA13 to 0xA17, the manager on the main thread, and the notifications up to a marker.
#include <vector>

#include "AnonymousCall.h"
#include "CLIDManager.h"
#include "xsiaction_fixture.h"

namespace xsi_test {

class ClidTest : public XsiTest {
protected:
    ClidTest() : XsiTest(NETFEATURE_ANONYMOUS_RESULT, NETFEATURE_ANONYMOUS_ERROR) {}

    template <class Fn>
    auto with_manager(Fn fn) -> decltype(fn(std::declval<CCLIDManager&>())) {
        return on_main([&] { return fn(*CCLIDManager::GetInstance()); });
    }

    // Every notification sent so far (after the requests ended), then forgets them: a marker
    // posted behind them arrives last.
    std::vector<Notification> sent() {
        EXPECT_TRUE(settle());
        const Notification marker{NETFEATURE_ANONYMOUS_ERROR, 999, 999};
        on_main([&] { OrvMsgHandler_NotifyApp(false, marker.id, marker.wparam, marker.lparam); });
        EXPECT_TRUE(support::wait_until(
            [&] {
                const std::vector<Notification> all = notifications();
                return !all.empty() && all.back() == marker;
            },
            std::chrono::seconds(10)));
        std::vector<Notification> out = notifications();
        out.pop_back();
        clear_notifications();
        return out;
    }
};

}  // namespace xsi_test
