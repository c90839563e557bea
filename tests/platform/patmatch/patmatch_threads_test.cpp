// Kept patterns dropped and kept again by some threads while others match with them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "patmatch.h"

namespace {

TEST(PatmatchThreadsTest, MatchesStayRightWhileOtherThreadsKeepAndDrop) {
    constexpr int kRounds = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < kRounds; ++i) {
                // Threads 0 and 2 keep and drop while 1 and 3 match, so a match may find the
                // pattern kept, gone or just being dropped. The answer has to be the same each
                // time.
                if (t % 2 == 0) {
                    regExpx_Keep("9(.*)", nullptr, 0);
                    regExpx_Drop("9(.*)");
                    continue;
                }
                char buffer[32];
                if (regExp_IsMatchedExact("9(.*)", "9123") != 0) ++wrong;
                if (regExp_Replace("9(.*)", "9123", "0$1", buffer, sizeof buffer) != 0 ||
                    std::string(buffer) != "0123")
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Each thread drops what it kept within the same round, so once all are joined nothing may be
    // left.
    EXPECT_EQ(regExpx_KeptCount(), 0u);
}

}  // namespace
