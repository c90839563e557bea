// Fixture of the expansion driver's tests.
#include "sidecardrv_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "hk_sleep.h"
#include "sidecardrv_input.h"
#include "sidecardrv_params.h"
#include "sidecardrv_proto.h"
#include "sidecardrv_stats.h"
#include "sidecardrv_task.h"

namespace sidecardrv_test {

namespace {

// Builds the test setup in layers and takes it down in reverse: GPIO and chain model first, then
// either the link with its protocol or the input device with the task. Flags record which layers
// were started, so teardown touches only those. The protocol layer hands events to a plain
// function without a context argument, so they pass through this shared list, which is emptied
// before each read and at teardown.
std::vector<Decoded> g_decoded;

// Copies the bytes, so a stored event does not depend on the caller's buffer.
void collect(int kind, int hop, const uint8_t* bytes, int count) {
    g_decoded.push_back({kind, hop, std::vector<uint8_t>(bytes, bytes + count)});
}

}  // namespace

void SidecardrvTest::SetUp() {
    KernelHostTest::SetUp();
    hk_gpio_install();
    // Driver parameters are globals that outlive a test, so each test starts by resetting them.
    use_debug = 0;
    use_irqinterval = 100;
    sidecardrv_stats_clear();
    install_chain(HK_EXPCHAIN_PROTO00);
}

void SidecardrvTest::TearDown() {
    if (link_started_) {
        sidecardrv_hw_free_irq();
        sidecardrv_proto_exit();
        sidecardrv_hw_exit();
    }
    g_decoded.clear();
    KernelHostTest::TearDown();
}

void SidecardrvTest::install_chain(int protocol, unsigned data_out, unsigned data_in) {
    hk_expchain_install(protocol, data_out, data_in);
}

int SidecardrvTest::plug(uint8_t id, uint16_t sw, bool silent) {
    hk_expchain_module module{id, sw, silent ? 1 : 0};
    return hk_expchain_plug(&module);
}

void SidecardrvTest::start_link(int hz, int irq, int sdao, int sdai, int board) {
    sidecardrv_wiring wiring{static_cast<int>(kCs), static_cast<int>(kClk), sdao, sdai, irq};
    ASSERT_EQ(sidecardrv_hw_set_wiring(&wiring), 0);
    ASSERT_EQ(sidecardrv_hw_init(board), 0);
    // Set as soon as the link is up, so TearDown still exits it when a later assertion returns
    // early.
    link_started_ = true;
    // With hz at 0 the frequency stays as sidecardrv_hw_init left it.
    if (hz) {
        ASSERT_EQ(sidecardrv_hw_set_freq(hz), 0);
    }
    ASSERT_EQ(sidecardrv_proto_init(), 0);
}

int SidecardrvTest::start_proto() {
    start_link(SCD_FREQ_TASK);
    int id = sidecardrv_proto_discovery();
    // Drops the discovery traffic, so frames() shows only what the test causes.
    hk_expchain_frames_clear();
    return id;
}

std::vector<hk_expchain_frame> SidecardrvTest::frames() {
    // The count is taken once; frames recorded by a running task after this are left out.
    std::vector<hk_expchain_frame> all(hk_expchain_frame_count());
    for (size_t i = 0; i < all.size(); ++i) hk_expchain_frame_get(i, &all[i]);
    return all;
}

std::string SidecardrvTest::bits(const hk_expchain_frame& frame) {
    std::string text;
    for (unsigned i = 0; i < frame.bits; ++i) text += frame.bit[i] ? '1' : '0';
    return text;
}

int SidecardrvTest::counter(const char* name) {
    for (int i = 0; i < SIDECARDRV_STATS_COUNT; ++i)
        if (std::strcmp(sidecardrv_stats_name(i), name) == 0) return sidecardrv_stats_value(i);
    // An unknown name fails the test, and -1 keeps it from passing as a counter at zero.
    ADD_FAILURE() << "no counter " << name;
    return -1;
}

std::vector<Decoded> SidecardrvTest::read_event(int* rc) {
    g_decoded.clear();
    *rc = sidecardrv_proto_read_event(collect);
    return g_decoded;
}

void TaskTest::SetUp() {
    SidecardrvTest::SetUp();
    hk_sleep_set_instant(1);
    // Set before the task starts, so it runs with these values from its first round.
    use_tx_sleep = 50;
    use_tx_round = 10;
    use_dis_timeout = 200;
    use_dis_retry = 3;
    use_idle_interval = 2;
    use_busy_interval = 2;
    use_synctimeout = 500;
}

void TaskTest::TearDown() {
    // The task and input device must stop before the base class takes the chain and host away.
    stop_driver();
    SidecardrvTest::TearDown();
}

void TaskTest::start_input() {
    ASSERT_EQ(sidecardrv_input_init(), 0);
    input_started_ = true;
}

void TaskTest::start_task() {
    ASSERT_EQ(sidecardrv_task_init(28), 0);
    task_started_ = true;
}

void TaskTest::stop_driver() {
    // The task goes before the input device. Clearing the flags makes a second call harmless, as
    // when a test stops the driver itself.
    if (task_started_) sidecardrv_task_exit();
    if (input_started_) sidecardrv_input_exit();
    task_started_ = input_started_ = false;
}

file* TaskTest::open_exp(unsigned flags) {
    file* f = nullptr;
    EXPECT_EQ(hk_open(13, 192, flags, &f), 0);
    return f;
}

std::vector<exp_event> TaskTest::read_records(file* f, size_t max) {
    std::vector<exp_event> records(max);
    long n = hk_read(f, records.data(), max * sizeof(exp_event));
    // An error such as -EAGAIN on an empty ring becomes an empty list.
    records.resize(n > 0 ? static_cast<size_t>(n) / sizeof(exp_event) : 0);
    return records;
}

// Records already in the list count towards the total, and more than count may be collected. The
// file must be non-blocking, or a read could outlast the time limit.
bool TaskTest::wait_records(file* f, size_t count, std::vector<exp_event>& into) {
    return wait_for([&] {
        for (const exp_event& e : read_records(f)) into.push_back(e);
        return into.size() >= count;
    });
}

std::vector<std::pair<int, int>> TaskTest::codes(const std::vector<exp_event>& records) {
    std::vector<std::pair<int, int>> out;
    for (const exp_event& e : records) out.emplace_back(e.hop, e.code);
    return out;
}

bool TaskTest::wait_for(const std::function<bool()>& condition, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Tested before the deadline, so the condition runs at least once even with ms at 0.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace sidecardrv_test
