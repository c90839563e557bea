// The lamp recorder keeps each event's state.
#include <gtest/gtest.h>

#include "glowctl.h"

namespace {

TEST(LampTest, EachEventKeepsItsLastState) {
    ledlampx_reset();
    ledlamp::ledlamp_PostEvent(7, true);
    ledlamp::ledlamp_PostEvent(32, true);
    ledlamp::ledlamp_PostEvent(7, false);
    EXPECT_FALSE(ledlampx_is_on(7));
    EXPECT_TRUE(ledlampx_is_on(32));
    EXPECT_FALSE(ledlampx_is_on(35));
}

}  // namespace
