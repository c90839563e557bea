// The key map and the path hider used for the first time from two threads at once, as the
// contacts' save job does on its worker while the main thread searches.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "CharMap.h"
#include "CommonUnitsInterface.h"
#include "PathHider.h"

namespace {

struct Answers {
    std::string keys;
    std::string hidden;
    std::string real;
};

Answers Use(const std::atomic<bool>& go) {
    while (!go.load()) std::this_thread::yield();
    Answers answers;
    answers.keys = CommonUnits_ToKeyString("Lee Smith");
    std::string path = "/data/userdata/sound/a.wav";
    answers.hidden = CommonUnits_Real2Hide(path, PHFILE_TYPE_RING);
    std::string image = "Resource:a.png";
    answers.real = CommonUnits_Hide2Real(image, PHFILE_TYPE_CONTACT_IMAGE);
    return answers;
}

TEST(CommonUnitsFirstUseTest, TwoThreadsCreateTheTablesAtOnce) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        NS_CU::CCharMap::ReleaseInstance();
        NS_CU::CPathHider::ReleaseInstance();
        std::atomic<bool> go{false};
        Answers worker;
        std::thread thread([&] { worker = Use(go); });
        go.store(true);
        const Answers own = Use(go);
        thread.join();
        for (const Answers& answers : {own, worker}) {
            EXPECT_EQ(answers.keys, "533076484");
            EXPECT_EQ(answers.hidden, "Config:a.wav");
            EXPECT_EQ(answers.real, "/phone/resource/sysdata/contact-image/a.png");
        }
    }
}

}  // namespace
