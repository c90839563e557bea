// The serial bootloader of the expansion module at hop 0: the host's bytes decoded from the
// levels of data out at the times the host reads data in, frames checked and answered bit by bit
// on data in, the speed change followed, blocks written to its flash.
#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <vector>

#include "hk_clock.h"
#include "hk_expboot.h"
#include "hk_expchain.h"
#include "hk_gpio.h"
#include "hk_internal.h"
#include "hk_interrupt.h"
#include "hk_lock.h"
#include "hk_models.h"

namespace {

constexpr unsigned kFirstBaud = 1200;
constexpr uint8_t kHead0 = 0x46, kHead1 = 0xB9, kToModule = 0x6A, kToHost = 0x68, kEnd = 0x16;
constexpr unsigned kCheckSkew = 0xFF;  // the two head bytes the checksum leaves out
constexpr unsigned kCmdOptions = 0x50, kCmdSpeedTest = 0x8F, kCmdSpeedConfirm = 0x8E, kCmdErase = 0x84,
                   kCmdBlock = 0x00, kCmdFinish = 0x69;
constexpr size_t kPayloadAt = 6, kTrailer = 3;  // head, length and command; checksum and end
constexpr size_t kBlockHeader = 6, kBlockData = 128;
constexpr size_t kFrameMax = 0xFF + 2;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
// What the bootloader tells of itself in its answer to the sync byte.
const std::vector<uint8_t> kIdentity{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};

// Speed-test codes the bootloader knows.
const struct {
    uint8_t code[4];
    unsigned baud;
} kRates[] = {
    {{0x80, 0x98, 0x7F, 0xD0}, 1200},
    {{0xC0, 0x30, 0x3F, 0xFE}, 9600},
    {{0xC0, 0x64, 0x3F, 0xFE}, 9600},
};

struct Fault {
    int kind;
    unsigned left;  // 0: every answer
};

struct Boot {
    bool armed = false;
    int state = 0;
    uint64_t owns_until = 0;  // the data-in line is the bootloader's until then
    unsigned tx = HK_EXPCHAIN_SDAO, rx = HK_EXPCHAIN_SDAI;
    unsigned listen_baud = kFirstBaud;
    unsigned next_baud = 0;  // the speed test's rate, taken at the confirm
    // The host's line: changes not yet decoded past, the level before them, and where the next
    // start bit is looked for.
    std::deque<std::pair<uint64_t, int>> changes;
    int level_before = 0;
    uint64_t cursor = 0;
    std::vector<uint8_t> frame;  // the request under way
    uint64_t frame_start = 0;
    std::map<unsigned, Fault> faults;
    std::vector<hk_expboot_request> requests;
    std::vector<uint8_t> flash = std::vector<uint8_t>(HK_EXPBOOT_FLASH, 0xFF);
};

Boot& boot() {
    static Boot* instance = new Boot;
    return *instance;
}

uint64_t bit_ns(unsigned baud) { return 1000000000u / baud; }

int last_level(const Boot& b) { return b.changes.empty() ? b.level_before : b.changes.back().second; }

int level_at(const Boot& b, uint64_t t) {
    int level = b.level_before;
    for (const auto& change : b.changes) {
        if (change.first > t) break;
        level = change.second;
    }
    return level;
}

void forget_before(Boot& b, uint64_t t) {
    while (!b.changes.empty() && b.changes.front().first < t) {
        b.level_before = b.changes.front().second;
        b.changes.pop_front();
    }
}

// A byte whose start bit rose at t0: start high, data least significant first (a low line is a
// 1), even parity, stop low, each sampled in the middle of its bit.
bool decode_byte(const Boot& b, uint64_t t0, uint64_t bit, uint8_t* out) {
    auto sample = [&](unsigned k) { return level_at(b, t0 + bit * k + bit / 2); };
    if (sample(0) != 1) return false;
    unsigned value = 0, ones = 0;
    for (unsigned k = 0; k < 8; ++k) {
        if (sample(1 + k) == 0) {
            value |= 1u << k;
            ++ones;
        }
    }
    bool parity_one = sample(9) == 0;
    if (parity_one != ((ones & 1u) != 0) || sample(10) != 0) return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

unsigned checksum(const std::vector<uint8_t>& bytes, size_t count) {
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return (sum - kCheckSkew) & 0xFFFFu;
}

int take_fault(Boot& b, unsigned command) {
    auto it = b.faults.find(command);
    if (it == b.faults.end()) return HK_EXPBOOT_RIGHT;
    int kind = it->second.kind;
    if (it->second.left > 0 && --it->second.left == 0) b.faults.erase(it);
    return kind;
}

std::vector<uint8_t> answer_frame(unsigned command, std::vector<uint8_t> data, int fault) {
    if (fault == HK_EXPBOOT_SHORT) return {kHead0, kHead1, 0x04, 0x00, 0x04, kEnd};
    if (fault == HK_EXPBOOT_BAD_BLOCK && !data.empty()) ++data[0];
    std::vector<uint8_t> frame{kHead0, kHead1, kToHost, 0x00, 0, static_cast<uint8_t>(command)};
    frame.insert(frame.end(), data.begin(), data.end());
    frame[4] = static_cast<uint8_t>(frame.size() + kTrailer - 2);
    unsigned sum = checksum(frame, frame.size());
    if (fault == HK_EXPBOOT_LONG) frame.push_back(0x00);
    if (fault == HK_EXPBOOT_BAD_SUM) ++sum;
    frame.push_back(static_cast<uint8_t>(sum >> 8));
    frame.push_back(static_cast<uint8_t>(sum));
    frame.push_back(fault == HK_EXPBOOT_BAD_END ? kEnd + 1 : kEnd);
    return frame;
}

// The frame on data in from `start`, a UART byte after the other; the line then rests at the
// mark, or, when the bootloader leaves, at the chain's level and is the chain's again.
void send_locked(const std::vector<uint8_t>& frame, unsigned baud, uint64_t start, bool leave) {
    Boot& b = boot();
    uint64_t now = hk_bus_time_ns();
    uint32_t at = static_cast<uint32_t>((start > now ? start - now : 0) / 1000u);
    uint32_t bit = 1000000u / baud;
    std::vector<hk_gpio_step> steps;
    for (uint8_t byte : frame) {
        unsigned ones = 0;
        steps.push_back({at, 1});
        for (unsigned k = 0; k < 8; ++k) {
            int one = (byte >> k) & 1;
            ones += static_cast<unsigned>(one);
            steps.push_back({at += bit, one ? 0 : 1});
        }
        steps.push_back({at += bit, (ones & 1u) ? 0 : 1});
        steps.push_back({at += bit, 0});
        at += bit;
    }
    steps.push_back({at, leave ? hk::expchain_attention_level() : 0});
    hk_gpio_script(b.rx, steps.data(), steps.size());
    if (leave) b.owns_until = now + uint64_t{at} * 1000u;
}

// The answer to the request `asked` (HK_EXPBOOT_SYNC for the sync byte), with its faults.
void answer_locked(unsigned asked, unsigned command, const std::vector<uint8_t>& data, unsigned baud,
                   uint64_t start) {
    Boot& b = boot();
    int fault = take_fault(b, asked);
    if (fault == HK_EXPBOOT_SILENT) return;
    bool leave = command == kCmdFinish;
    if (leave) b.state = 2;
    send_locked(answer_frame(command, data, fault), baud, start, leave);
}

const unsigned* rate_of(const uint8_t* code) {
    for (const auto& rate : kRates)
        if (std::equal(rate.code, rate.code + 4, code)) return &rate.baud;
    return nullptr;
}

void journal_locked(const std::vector<uint8_t>& bytes, unsigned command, bool valid, uint64_t start) {
    Boot& b = boot();
    hk_expboot_request r{};
    r.count = static_cast<unsigned>(bytes.size() < HK_EXPBOOT_REQUEST_MAX ? bytes.size() : HK_EXPBOOT_REQUEST_MAX);
    std::copy(bytes.begin(), bytes.begin() + r.count, r.bytes);
    r.command = command;
    r.valid = valid ? 1 : 0;
    r.baud = b.listen_baud;
    r.start_ns = start;
    r.irqs_off = hk_irqs_disabled();
    r.attention_enabled = hk_irq_line_enabled(HK_GPIO_IRQ_BASE + b.rx);
    b.requests.push_back(r);
}

// A well-formed request, answered one bit time after its stop bit ended.
void serve_locked(const std::vector<uint8_t>& frame, uint64_t start) {
    Boot& b = boot();
    unsigned command = frame[5];
    std::vector<uint8_t> payload(frame.begin() + kPayloadAt, frame.end() - kTrailer);
    if (command == kCmdOptions || command == kCmdFinish) {
        answer_locked(command, command, {}, b.listen_baud, start);
    } else if (command == kCmdSpeedTest && payload.size() >= 5) {
        const unsigned* rate = rate_of(payload.data());
        if (!rate) return;
        b.next_baud = *rate;
        answer_locked(command, command, {payload.begin(), payload.begin() + 5}, b.next_baud, start);
    } else if (command == kCmdSpeedConfirm && payload.size() >= 5 && b.next_baud) {
        answer_locked(command, command, {payload.begin(), payload.begin() + 5}, b.next_baud, start);
        b.listen_baud = b.next_baud;
    } else if (command == kCmdErase) {
        std::fill(b.flash.begin(), b.flash.end(), 0xFF);
        answer_locked(command, command, {}, b.listen_baud, start);
    } else if (command == kCmdBlock && payload.size() == kBlockHeader + kBlockData) {
        size_t offset = size_t{payload[2]} << 8 | payload[3];
        unsigned sum = 0;
        for (size_t i = 0; i < kBlockData; ++i) {
            uint8_t byte = payload[kBlockHeader + i];
            sum += byte;
            if (offset + i < b.flash.size()) b.flash[offset + i] = byte;
        }
        answer_locked(command, command, {static_cast<uint8_t>(sum)}, b.listen_baud, start);
    }
}

void byte_heard_locked(uint8_t byte, uint64_t t0, uint64_t answer_at) {
    Boot& b = boot();
    if (b.state == 2) return;
    if (b.frame.empty()) {
        if (byte == HK_EXPBOOT_SYNC) {
            if (b.state == 0) {
                // The module restarts into its bootloader: the data-in line rests at the mark.
                b.state = 1;
                b.owns_until = kNever;
                hk_gpio_set_input(b.rx, 0);
            }
            journal_locked({byte}, HK_EXPBOOT_SYNC, true, t0);
            answer_locked(HK_EXPBOOT_SYNC, kCmdOptions, kIdentity, b.listen_baud, answer_at);
            return;
        }
        if (byte != kHead0 || b.state == 0) return;
        b.frame_start = t0;
    }
    b.frame.push_back(byte);
    size_t n = b.frame.size();
    if (n >= 5 && n == size_t{b.frame[4]} + 2u) {
        bool valid = b.frame[1] == kHead1 && b.frame[2] == kToModule && b.frame[3] == 0 && b.frame[n - 1] == kEnd &&
                     n >= kPayloadAt + kTrailer && checksum(b.frame, n - kTrailer) == (unsigned{b.frame[n - 3]} << 8 | b.frame[n - 2]);
        journal_locked(b.frame, b.frame[5], valid, b.frame_start);
        std::vector<uint8_t> frame;
        frame.swap(b.frame);
        if (valid) serve_locked(frame, answer_at);
    } else if (n >= kFrameMax) {
        journal_locked(b.frame, b.frame[5], false, b.frame_start);
        b.frame.clear();
    }
}

// Decodes every byte whose stop bit has been sampled by `now`.
void catch_up_locked(uint64_t now) {
    Boot& b = boot();
    for (;;) {
        uint64_t bit = bit_ns(b.listen_baud);
        forget_before(b, b.cursor);
        auto start = b.changes.begin();
        while (start != b.changes.end() && start->second != 1) ++start;
        if (start == b.changes.end()) {
            b.cursor = now;
            return;
        }
        uint64_t t0 = start->first;
        if (now < t0 + bit * 10 + bit / 2) return;
        uint8_t byte;
        if (!decode_byte(b, t0, bit, &byte)) {
            b.cursor = t0 + 1;
            continue;
        }
        b.cursor = t0 + bit * 10 + bit / 2;
        byte_heard_locked(byte, t0, t0 + bit * 11);
    }
}

bool chip_selected() { return hk_gpio_level(HK_EXPCHAIN_CS) != 0; }

void watch_tx(void*, unsigned int, int level, bool, uint64_t now) {
    Boot& b = boot();
    if (!b.armed || level == last_level(b)) return;
    if (chip_selected()) {
        // A link transfer: nothing of it is a UART byte.
        b.changes.clear();
        b.level_before = level;
        b.cursor = now;
        b.frame.clear();
        return;
    }
    b.changes.emplace_back(now, level);
    catch_up_locked(now);
}

void watch_rx_reads(void*, unsigned int, uint64_t now) {
    if (boot().armed) catch_up_locked(now);
}

}  // namespace

bool hk::expboot_active() {
    const Boot& b = boot();
    return b.armed && b.state > 0 && hk_bus_time_ns() < b.owns_until;
}

void hk::expboot_disarm() { boot() = Boot{}; }

extern "C" void hk_expboot_install(unsigned int tx, unsigned int rx) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    Boot& b = boot();
    b = Boot{};
    b.armed = true;
    b.tx = tx;
    b.rx = rx;
    b.level_before = hk_gpio_level(tx);
    b.cursor = hk_bus_time_ns();
    hk::gpio_watch(tx, watch_tx, nullptr);
    hk::gpio_watch_reads(rx, watch_rx_reads, nullptr);
}

extern "C" void hk_expboot_fault(unsigned int command, int fault, unsigned int times) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    if (fault == HK_EXPBOOT_RIGHT)
        boot().faults.erase(command);
    else
        boot().faults[command] = {fault, times};
}

extern "C" size_t hk_expboot_request_count(void) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    return boot().requests.size();
}

extern "C" int hk_expboot_request_get(size_t index, hk_expboot_request* out) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    if (index >= boot().requests.size()) return -1;
    *out = boot().requests[index];
    return 0;
}

extern "C" int hk_expboot_state(void) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    return boot().state;
}

extern "C" size_t hk_expboot_flash(uint8_t* out, size_t size) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    size_t n = size < boot().flash.size() ? size : boot().flash.size();
    std::copy(boot().flash.begin(), boot().flash.begin() + static_cast<long>(n), out);
    return n;
}
