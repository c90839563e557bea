// The application host fixture: running functions on its thread, its end and its root.
#include "support/app_host.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "orvmsghandler.h"
#include "support/phone_root.h"

namespace support {
namespace {

TEST(AppHost, RunsFunctionsOnItsThreadAndHandsBackResultsAndExceptions) {
    PhoneRoot root;
    AppHost host(root);
    EXPECT_EQ(msgGetThreadByName(ORVX_APP_QUEUE), host.handle());
    EXPECT_EQ(host.call([] { return std::this_thread::get_id(); }), host.thread_id());
    // Called on the main thread, it runs at once instead of waiting for itself.
    EXPECT_EQ(host.call([&] { return host.call([] { return 42; }); }), 42);
    EXPECT_THROW(host.run([] { throw std::runtime_error("from the main thread"); }), std::runtime_error);
    EXPECT_EQ(host.call([] { return 1; }), 1) << "the loop goes on after an exception";

    host.stop();
    EXPECT_TRUE(host.wait_ended(std::chrono::milliseconds(0)));
    EXPECT_EQ(msgGetThreadByName(ORVX_APP_QUEUE), 0u);
    EXPECT_THROW(host.run([] {}), std::logic_error);
}

TEST(AppHost, LivesOnlyInTheCurrentRoot) {
    PhoneRoot earlier;
    PhoneRoot current;
    EXPECT_THROW(AppHost host(earlier), std::logic_error);
    AppHost host(current, AppHost::Loop::External);
    EXPECT_NE(host.handle(), 0u);
}

}  // namespace
}  // namespace support
