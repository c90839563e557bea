// The keypad microcontroller: frames from the clock's falling edges between chip select low and
// high; a read command's answer driven on the data line once the SoC makes it an input.
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "hk_board.h"
#include "hk_gpio.h"
#include "hk_internal.h"
#include "hk_keypad_mcu.h"

namespace {

// Plays the microcontroller's end of a three-wire serial link by watching the chip select, clock
// and data lines. Select going low opens a transfer, falling clock edges then collect bits from
// the SoC, and data turning to input makes the bits so far a read command whose answer is shifted
// out on later edges. Select going high closes the transfer and stores it as a frame. The transfer
// state, answers, events and frames share one Mcu under its mutex, and hk_keypad_mcu_install must
// choose the protocol before anything is answered.
constexpr unsigned kMaxBits = 64;
constexpr uint8_t kNoEvent = 0xFF;
constexpr unsigned kWatchdogResetByte = 1;

struct Answer {
    uint64_t value;
    unsigned bits;
};

struct Mcu {
    std::mutex mutex;
    int protocol = HK_KEYPAD_MCU_ABSENT;
    // The bit count is part of the key because commands differ in length: value 3 sent in 2 bits
    // is not value 3 sent in 4.
    std::map<std::pair<unsigned, unsigned>, Answer> answers;  // (command bits, command)
    std::pair<unsigned, unsigned> event_command{0, 0};
    std::deque<uint8_t> events;
    std::vector<hk_keypad_mcu_frame> frames;
    // The transfer under way.
    bool selected = false;
    bool reading = false;
    std::vector<int> sent;  // bits clocked out by the SoC
    Answer answer{0, 0};
    unsigned answered = 0;
    unsigned command_bits = 0, command = 0;
};

Mcu& mcu() {
    static Mcu* instance = new Mcu;
    return *instance;
}

// The first bit is the most significant, so 1, 1, 1, 0 gives 14. Counting stops at the end of the
// vector, and beyond 64 bits the earliest ones are shifted out.
uint64_t bits_value(const std::vector<int>& bits, size_t from, size_t count) {
    uint64_t value = 0;
    for (size_t i = from; i < from + count && i < bits.size(); ++i) value = value << 1 | uint64_t(bits[i]);
    return value;
}

// Sends are split after the command bits of the protocol (4 for protocol 20, 3 for protocol 10).
void end_send_locked() {
    Mcu& m = mcu();
    unsigned cmd_bits = m.protocol == HK_KEYPAD_MCU_PROTO10 ? 3 : 4;
    // A transfer shorter than a command becomes all command: 2 bits sent give cmd_bits 2 and
    // data_bits 0.
    if (m.sent.size() < cmd_bits) cmd_bits = static_cast<unsigned>(m.sent.size());
    hk_keypad_mcu_frame frame{};
    frame.cmd_bits = cmd_bits;
    frame.cmd = static_cast<unsigned>(bits_value(m.sent, 0, cmd_bits));
    frame.data_bits = static_cast<unsigned>(m.sent.size()) - cmd_bits;
    frame.data = bits_value(m.sent, cmd_bits, frame.data_bits);
    m.frames.push_back(frame);
    // In protocol 10 the 11 bits 001 00000001 split into command 1 and data byte 1, which resets
    // the board. The frame is already stored by then. The mutex is still held, so the reset must
    // not re-enter a function here that takes it on the same thread.
    if (m.protocol == HK_KEYPAD_MCU_PROTO10 && frame.cmd == 1 && frame.data_bits == 8 &&
        frame.data == kWatchdogResetByte)
        hk_board_reset_now();
}

void end_read_locked() {
    Mcu& m = mcu();
    hk_keypad_mcu_frame frame{};
    frame.read = 1;
    frame.cmd_bits = m.command_bits;
    frame.cmd = m.command;
    frame.data_bits = m.answered;
    unsigned given = m.answered < m.answer.bits ? m.answered : m.answer.bits;
    // Keeps the bits actually clocked, from the top: 4 bits of the 8-bit answer 0xA5 give 0xA. The
    // zero case is split off because shifting a 64-bit value by 64 is undefined.
    uint64_t taken = given ? m.answer.value >> (m.answer.bits - given) : 0;
    // Bits beyond the answer read as 1s.
    for (unsigned i = given; i < m.answered && i < kMaxBits; ++i) taken = taken << 1 | 1u;
    frame.data = taken;
    m.frames.push_back(frame);
}

void start_read_locked() {
    Mcu& m = mcu();
    m.reading = true;
    m.command_bits = static_cast<unsigned>(m.sent.size());
    m.command = static_cast<unsigned>(bits_value(m.sent, 0, m.sent.size()));
    m.answered = 0;
    auto key = std::make_pair(m.command_bits, m.command);
    // Checked before the answer table. The event leaves the queue when the read starts, so a read
    // cut short still consumes it.
    if (key == m.event_command) {
        uint8_t code = kNoEvent;
        if (!m.events.empty()) {
            code = m.events.front();
            m.events.pop_front();
        }
        m.answer = {code, 8};
        return;
    }
    auto found = m.answers.find(key);
    // An unknown command gets a zero-length answer, which next_answer_bit_locked turns into all
    // 1s.
    m.answer = found == m.answers.end() ? Answer{0, 0} : found->second;
}

// The answer bit for the next falling clock edge.
int next_answer_bit_locked() {
    Mcu& m = mcu();
    // Counts past the answer's end as well, since end_read_locked reports this number as
    // data_bits.
    unsigned index = m.answered++;
    if (index >= m.answer.bits) return 1;
    return static_cast<int>((m.answer.value >> (m.answer.bits - 1 - index)) & 1u);
}

void watch(void*, unsigned int line, int level, bool output, uint64_t) {
    // -1 leaves the data line alone. The level is applied after the locked block because data is
    // itself a watched line, and a call back into watch would block on a mutex still held.
    int drive = -1;
    {
        std::lock_guard<std::mutex> lock(mcu().mutex);
        Mcu& m = mcu();
        if (m.protocol == HK_KEYPAD_MCU_ABSENT) return;
        if (line == HK_KEYPAD_MCU_CS) {
            bool select = level == 0;
            // A repeated level is ignored, so a second low cannot wipe the bits already collected.
            if (select == m.selected) return;
            m.selected = select;
            if (select) {
                m.reading = false;
                m.sent.clear();
            } else if (m.reading) {
                end_read_locked();
            } else if (!m.sent.empty()) {
                end_send_locked();
            }
            // Closing a transfer returns the line to its idle 1, whatever answer bit was last
            // driven.
            if (!select) drive = 1;
        } else if (line == HK_KEYPAD_MCU_DATA) {
            // The reading flag lets this happen once per transfer; later changes on the data line
            // do not restart the answer.
            if (m.selected && !output && !m.reading) start_read_locked();
        } else if (line == HK_KEYPAD_MCU_CLK && m.selected && level == 0) {
            if (m.reading)
                drive = next_answer_bit_locked();
            else if (m.sent.size() < 2 * kMaxBits)
                m.sent.push_back(hk_gpio_level(HK_KEYPAD_MCU_DATA));
        }
    }
    if (drive >= 0) hk_gpio_set_input(HK_KEYPAD_MCU_DATA, drive);
}

}  // namespace

extern "C" void hk_keypad_mcu_install(int protocol) {
    {
        std::lock_guard<std::mutex> lock(mcu().mutex);
        Mcu& m = mcu();
        m.protocol = protocol;
        m.answers.clear();
        m.events.clear();
        m.frames.clear();
        // A transfer cut off by a reinstall is forgotten without a frame.
        m.selected = m.reading = false;
        m.sent.clear();
        if (protocol == HK_KEYPAD_MCU_PROTO20) {
            // Software 1.2; board 28.
            m.answers[{4, 14}] = {0x01021C1000000000ull, 64};
            m.answers[{4, 13}] = {0, 20};
            m.event_command = {4, 15};
        } else if (protocol == HK_KEYPAD_MCU_PROTO10) {
            m.answers[{4, 14}] = {0x0003, 16};
            m.answers[{2, 3}] = {0x0000000100000000ull, 64};
            m.answers[{2, 1}] = {0, 20};
            m.event_command = {2, 2};
        }
    }
    hk::gpio_watch(HK_KEYPAD_MCU_CS, watch, nullptr);
    hk::gpio_watch(HK_KEYPAD_MCU_CLK, watch, nullptr);
    hk::gpio_watch(HK_KEYPAD_MCU_DATA, watch, nullptr);
    // Idle, or pulled up with nothing on the line.
    hk_gpio_set_input(HK_KEYPAD_MCU_DATA, 1);
}

extern "C" void hk_keypad_mcu_answer(unsigned int cmd_bits, unsigned int cmd, uint64_t value, unsigned int bits) {
    std::lock_guard<std::mutex> lock(mcu().mutex);
    // Replaces an earlier answer for the same command. The cap matches the 64-bit value and keeps
    // the later shifts in range. An answer set for the event command is not used, as the queue is
    // consulted first.
    mcu().answers[{cmd_bits, cmd}] = {value, bits > kMaxBits ? kMaxBits : bits};
}

extern "C" void hk_keypad_mcu_push_event(uint8_t code) {
    std::lock_guard<std::mutex> lock(mcu().mutex);
    mcu().events.push_back(code);
}

extern "C" size_t hk_keypad_mcu_frame_count(void) {
    std::lock_guard<std::mutex> lock(mcu().mutex);
    return mcu().frames.size();
}

extern "C" int hk_keypad_mcu_frame_get(size_t index, hk_keypad_mcu_frame* out) {
    std::lock_guard<std::mutex> lock(mcu().mutex);
    // On -1 the caller's frame is left untouched.
    if (index >= mcu().frames.size()) return -1;
    *out = mcu().frames[index];
    return 0;
}

extern "C" void hk_keypad_mcu_frames_clear(void) {
    std::lock_guard<std::mutex> lock(mcu().mutex);
    mcu().frames.clear();
}
