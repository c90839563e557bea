// Fan-out of the main thread's messages over the handler table, and changes to it during a walk.
#include <utility>

#include "orv_trace.h"

#include "msghandler_fixture.h"

namespace msghandler_test {
namespace {

using RegistryTest = HostTest;
MSGHANDLER_BOTH_LOOPS(RegistryTest);

template <int... N>
void register_recorders(Registrations& registrations, MSGID first, MSGID last, std::integer_sequence<int, N...>) {
    (registrations.add(first, last, &recorder<100 + N>), ...);
}

TEST_P(RegistryTest, EveryHandlerOfAnIdSeesEachMessageOnceInRegistrationOrder) {
    // Talk logic and function keys share the phone messages; thirteen libraries watch 0x10007.
    registrations_.add(0xA0000, 0xA0049, &recorder<1>);
    registrations_.add(0xA0000, 0xA0049, &recorder<2>);
    register_recorders(registrations_, 0x10007, 0x10007, std::make_integer_sequence<int, 13>());
    for (MSGID id : {0xA0000u, 0xA0049u, 0xA004Au, 0x10007u, 0xA000Du}) post(id);
    settle();

    std::vector<int> config_change;
    for (int n = 100; n < 113; ++n) config_change.push_back(n);
    const std::vector<std::pair<MSGID, std::vector<int>>> expected = {
        {0xA0000, {1, 2}}, {0xA0049, {1, 2}}, {0xA004A, {}}, {0x10007, config_change}, {0xA000D, {1, 2}}};
    for (const auto& [id, handlers] : expected) EXPECT_EQ(call_log().handlers_of(id), handlers) << std::hex << id;
    // Each message is handed out completely before the next one.
    std::vector<MSGID> order;
    for (const Call& call : call_log().calls())
        if (order.empty() || order.back() != call.id) order.push_back(call.id);
    EXPECT_EQ(order, (std::vector<MSGID>{0xA0000, 0xA0049, 0x10007, 0xA000D}));
}

TEST_P(RegistryTest, AHandlerWithOverlappingEntriesIsOfferedTheMessageOncePerEntry) {
    registrations_.add(0xA0000, 0xA0049, &recorder<1>);
    registrations_.add(0xA000D, 0xA000D, &recorder<1>);
    registrations_.add(0xA000D, 0xA0010, &recorder<2>);
    post(0xA000D);
    post(0xA0001);
    settle();
    EXPECT_EQ(call_log().handlers_of(0xA000D), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(call_log().handlers_of(0xA0001), (std::vector<int>{1}));
}

TEST_P(RegistryTest, UnregisteringRemovesOnlyTheEntryWithAllThreeValues) {
    registrations_.add(0x10, 0x20, &recorder<1>);
    registrations_.add(0x15, 0x15, &recorder<1>);
    registrations_.add(0x10, 0x20, &recorder<2>);
    registrations_.add(0x10, 0x20, &recorder<1>);  // the same entry again, later

    EXPECT_FALSE(OrvMsgHandler_UnregisterMsgHandle(0x10, 0x15, &recorder<1>));
    EXPECT_FALSE(OrvMsgHandler_UnregisterMsgHandle(0x15, 0x15, &recorder<2>));
    EXPECT_FALSE(OrvMsgHandler_UnregisterMsgHandle(0x10, 0x20, &recorder<3>));
    EXPECT_TRUE(OrvMsgHandler_UnregisterMsgHandle(0x10, 0x20, &recorder<1>));  // the earlier of the two
    const std::vector<OrvxHandlerEntry> left = {
        {0x15, 0x15, &recorder<1>}, {0x10, 0x20, &recorder<2>}, {0x10, 0x20, &recorder<1>}};
    std::vector<OrvxHandlerEntry> listed;
    for (const OrvxHandlerEntry& entry : orvx_msghandler_entries())
        if (entry.first >= 0x10 && entry.last <= 0x20) listed.push_back(entry);  // not the fixture's own
    EXPECT_EQ(listed, left);  // in registration order
    post(0x15);
    settle();
    EXPECT_EQ(call_log().handlers_of(0x15), (std::vector<int>{1, 2, 1}));

    EXPECT_TRUE(OrvMsgHandler_UnregisterMsgHandle(0x10, 0x20, &recorder<1>));
    EXPECT_FALSE(OrvMsgHandler_UnregisterMsgHandle(0x10, 0x20, &recorder<1>));
}

TEST(MsgHandlerRegistry, RefusesAnEntryWithoutAFunctionOrWithTheIdsReversed) {
    const unsigned long warnings = orvx_trace_count(ORVX_TRACE_WARNING);
    EXPECT_FALSE(OrvMsgHandler_RegisterMsgHandle(0x20, 0x10, &recorder<1>));
    EXPECT_FALSE(OrvMsgHandler_RegisterMsgHandle(0x10, 0x20, nullptr));
    EXPECT_EQ(orvx_trace_count(ORVX_TRACE_WARNING), warnings + 2);
    EXPECT_FALSE(OrvMsgHandler_UnregisterMsgHandle(0x20, 0x10, &recorder<1>));
}

// Handlers that change the table while 0x500 is handed out: the first removes itself and the
// third, the second adds a fourth once.
constexpr MSGID kChanging = 0x500;
bool g_added_fourth = false;

int removes_itself_and_the_third(msgObject& msg) {
    call_log().add(1, msg);
    EXPECT_TRUE(OrvMsgHandler_UnregisterMsgHandle(kChanging, kChanging, &removes_itself_and_the_third));
    EXPECT_TRUE(OrvMsgHandler_UnregisterMsgHandle(kChanging, kChanging, &recorder<3>));
    return 1;
}

int adds_a_fourth(msgObject& msg) {
    call_log().add(2, msg);
    if (!g_added_fourth) {
        g_added_fourth = true;
        EXPECT_TRUE(OrvMsgHandler_RegisterMsgHandle(kChanging, kChanging, &recorder<4>));
    }
    return 0;
}

TEST_P(RegistryTest, ChangesDuringAWalkTakeEffectForTheRestOfItAndTheNextMessage) {
    g_added_fourth = false;
    registrations_.add(kChanging, kChanging, &removes_itself_and_the_third);
    registrations_.add(kChanging, kChanging, &adds_a_fourth);
    registrations_.add(kChanging, kChanging, &recorder<3>);
    post(kChanging, 1);
    post(kChanging, 2);
    settle();
    std::vector<std::pair<WPARAM, int>> seen;
    for (const Call& call : call_log().calls()) seen.emplace_back(call.wParam, call.handler);
    // The removed third is not called later in the first walk; the fourth comes with the second.
    EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, int>>{{1, 1}, {1, 2}, {2, 2}, {2, 4}}));
    EXPECT_TRUE(OrvMsgHandler_UnregisterMsgHandle(kChanging, kChanging, &recorder<4>));
}

}  // namespace
}  // namespace msghandler_test
