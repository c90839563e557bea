// Fixture of the expansion driver's tests: the GPIO banks and the expansion chain on the link's
// lines, the link and protocol started on them, and readers of frames, events and counters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hk_expchain.h"
#include "hk_gpio.h"
#include "hk_vfs.h"
#include "sidecardrv_exp.h"
#include "sidecardrv_hw.h"
#include "support/kernel_host.h"

namespace sidecardrv_test {

// Module identification bytes.
constexpr uint8_t kPavo = 0x10, kLyra = 0x20, kAdapter = 0x30, kVela = 0x42;
constexpr unsigned kCs = HK_EXPCHAIN_CS, kClk = HK_EXPCHAIN_CLK, kSdao = HK_EXPCHAIN_SDAO,
                   kSdai = HK_EXPCHAIN_SDAI;
constexpr unsigned kAttentionIrq = 115;

// An event as the protocol layer decoded it.
struct Decoded {
    int kind;
    int hop;
    std::vector<uint8_t> bytes;
};

class SidecardrvTest : public support::KernelHostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The chain speaking `protocol` on the default lines (or data in = data out).
    static void install_chain(int protocol, unsigned data_out = kSdao, unsigned data_in = kSdai);
    static int plug(uint8_t id, uint16_t sw = 0x0102, bool silent = false);
    // The link on `board` (the fixture exits it), at `hz` when given. Boards 28, 29 and 36 take
    // data out on line 14 whatever the wiring says.
    void start_link(int hz = 0, int irq = SCD_IRQ_DEFAULT, int sdao = kSdao, int sdai = kSdai,
                    int board = 28);
    // The link at the task's 10000 Hz and the protocol found by discovery (its result).
    int start_proto();

public:
    static std::vector<hk_expchain_frame> frames();
    // The bits of a frame as text ("0110...").
    static std::string bits(const hk_expchain_frame& frame);
    static int counter(const char* name);
    static std::vector<std::string> log(const std::string& text) { return support::printk_matching(text); }

    // Events the protocol layer handed over since the last call.
    static std::vector<Decoded> read_event(int* rc);

private:
    bool link_started_ = false;
};

// The whole driver: /dev/exp0 and the task thread on the chain, with short intervals and sleeps
// that end at once.
class TaskTest : public SidecardrvTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The device interface and the task (the fixture stops them).
    void start_driver() {
        start_input();
        start_task();
    }
    void start_input();
    void start_task();
    void stop_driver();

public:
    static file* open_exp(unsigned flags = HK_O_RDWR | HK_O_NONBLOCK);
    // Records waiting for `f`, read with a buffer of `max` records.
    static std::vector<exp_event> read_records(file* f, size_t max = 32);
    // Waits until `f` has collected `count` records (appended to `into`); false on time-out.
    static bool wait_records(file* f, size_t count, std::vector<exp_event>& into);
    // The records (hop, code) in order.
    static std::vector<std::pair<int, int>> codes(const std::vector<exp_event>& records);
    static bool wait_for(const std::function<bool()>& condition, int ms = 5000);
    // A 'Z' request on a record.
    static long request(file* f, unsigned int cmd, exp_msg* msg) {
        return hk_ioctl(f, cmd, reinterpret_cast<unsigned long>(msg));
    }

private:
    bool input_started_ = false;
    bool task_started_ = false;
};

}  // namespace sidecardrv_test
