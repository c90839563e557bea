#pragma once
// Fixture of the calling-line identity tests: the XSI request fixture keeping the notifications
// 0xA13 to 0xA17, and the manager on the main thread.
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
};

}  // namespace xsi_test
