// The expansion chain: frames rebuilt from the rising clock edges between chip select high and
// low, answers to detection and event reads, the modules' reactions to report, reset and text
// frames, and the attention level of the data-in line.
#include <deque>
#include <vector>

#include "hk_clock.h"
#include "hk_expchain.h"
#include "hk_gpio.h"
#include "hk_internal.h"
#include "hk_models.h"

namespace {

// Frames released after this many are held are acted on but not recorded, until
// hk_expchain_frames_clear.
constexpr size_t kFramesKept = 16384;
constexpr unsigned kDetectAnswer = 0xA, kDetectAnswerBits = 4;
// Compared with the low six bits of a control frame's data.
constexpr unsigned kReportIndex = 57, kResetIndex = 59;
constexpr uint8_t kOnline = 0x30, kOffline = 0x31;
// A version event is the module id above 16 bits of software version, which leaves 24 bits for the
// id.
constexpr unsigned kVersionBits = 40, kStatusBits = 8;

// A module's index in Chain::modules is its hop and the address that frames use for it.
struct Module {
    hk_expchain_module spec;
    bool enumerated;
    bool downstream_open;  // told to reset: the module behind it may announce itself
};

struct Event {
    unsigned hop, type;
    uint64_t payload;
    unsigned bits;
    uint64_t serial;  // tells the event apart from those queued after it
};

// The dialect's frame layout.
struct Dialect {
    unsigned code_bits;
    unsigned control_code;  // reset and report frames
    unsigned item_code;     // text and icon frames
    unsigned item_check_bits;
    unsigned plain_check_bits;
    unsigned bare_code;     // a frame without command: no check field
    std::vector<int> event_prefix;
    std::vector<int> detect_prefix;
    unsigned event_check_bits;
};

// Control and item codes in both rows begin with a 1 bit and differ from the start of the
// detection prefix, so such frames are never taken for a read.
const Dialect kDialects[] = {
    {4, 12, 11, 2, 0, 0, {0}, {1, 1, 1, 0}, 0},
    {5, 0x14, 0x13, 5, 3, 8, {0, 1}, {1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0}, 3},
};

// State of the whole chain, guarded by the GPIO mutex, which the extern "C" functions take. The
// members from `selected` on belong to one transfer and, apart from last_edge_ns, start afresh in
// select_locked.
struct Chain {
    bool installed = false;
    int protocol = HK_EXPCHAIN_PROTO00;
    unsigned sdao = HK_EXPCHAIN_SDAO, sdai = HK_EXPCHAIN_SDAI;
    std::vector<Module> modules;
    std::deque<Event> events;
    uint64_t events_queued = 0;
    std::vector<hk_expchain_frame> frames;
    bool released_once = false;
    uint64_t last_release_ns = 0;
    // The transfer under way.
    bool selected = false;
    hk_expchain_frame frame{};
    // Logical bits, not levels: a low data-out line is stored as 1.
    std::vector<int> sent;
    size_t prefix = 0;  // bits before the answer of a detection or event read
    std::vector<int> answer;
    bool answers_event = false;  // an event read answered with the event of `answered_serial`
    uint64_t answered_serial = 0;
    bool first_rise = false;
    bool any_edge = false;
    uint64_t last_edge_ns = 0;
};

Chain& chain() {
    static Chain* instance = new Chain;
    return *instance;
}

const Dialect& dialect() { return kDialects[chain().protocol == HK_EXPCHAIN_PROTO01 ? 1 : 0]; }

// Most significant bit first: value 5 with count 3 appends 1, 0, 1. A count of 0 appends nothing,
// and above 64 the shift would be undefined.
void push_bits(std::vector<int>& bits, uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bits.push_back(static_cast<int>((value >> i) & 1u));
}

// Moves `at` past the bits it reads and stops at `end`. A field cut short yields just the bits
// present: 3 wanted with 1, 0 left gives 2.
uint64_t take(const std::vector<int>& bits, size_t& at, size_t count, size_t end) {
    uint64_t value = 0;
    for (size_t i = 0; i < count && at < end; ++i, ++at) value = value << 1 | uint64_t(bits[at] & 1);
    return value;
}

// Attention: the data-in line is low while an event waits and no transfer runs.
void drive_attention_locked() {
    Chain& c = chain();
    // During a transfer the line carries answer bits, so a change in the queue shows only when
    // release_locked calls this again.
    if (!c.selected && !hk::expboot_active()) hk_gpio_set_input(c.sdai, c.events.empty() ? 1 : 0);
}

void queue_event_locked(unsigned hop, unsigned type, uint64_t payload, unsigned bits) {
    Chain& c = chain();
    // Serials start at 1, so an answered_serial of 0 matches no event.
    c.events.push_back({hop, type, payload, bits, ++c.events_queued});
    drive_attention_locked();
}

void announce_locked(size_t position) {
    Chain& c = chain();
    // The first module is enumerated when plugged and has none before it, so it never announces
    // itself.
    if (position == 0 || position >= c.modules.size()) return;
    Module& module = c.modules[position];
    // Called both at a plug and at a reset of the module before, so either order works. The
    // enumerated flag keeps a repeated reset from announcing twice.
    if (module.enumerated || !c.modules[position - 1].downstream_open) return;
    module.enumerated = true;
    queue_event_locked(static_cast<unsigned>(position), HK_EXPCHAIN_EV_STATUS, kOnline, kStatusBits);
}

Module* addressed_locked(unsigned addr) {
    Chain& c = chain();
    // A module that is plugged but not yet announced does not react to frames.
    if (addr >= c.modules.size() || !c.modules[addr].enumerated) return nullptr;
    return &c.modules[addr];
}

void decode_fields_locked(hk_expchain_frame& f, const std::vector<int>& bits, size_t end) {
    const Dialect& d = dialect();
    size_t at = 0;
    f.code_bits = d.code_bits;
    f.code = static_cast<unsigned>(take(bits, at, d.code_bits, end));
    f.addr = static_cast<unsigned>(take(bits, at, 3, end));
    // The check field's width depends on the code just read, so the code has to be decoded first.
    f.check_bits = f.code == d.item_code ? d.item_check_bits : f.code == d.bare_code ? 0 : d.plain_check_bits;
    f.check = static_cast<unsigned>(take(bits, at, f.check_bits, end));
    f.data_bits = static_cast<unsigned>(end > at ? end - at : 0);
    // A copy of the position, because take moves it and the byte loop below still needs the start
    // of the data.
    size_t data_at = at;
    f.data = take(bits, data_at, f.data_bits < 64 ? f.data_bits : 64, end);
    // A last partial byte is right-aligned: the ten bits 0000111011 give bytes 0x0E and 0x03. Data
    // beyond the 64 bits of f.data is found only here.
    for (unsigned byte = 0; byte < HK_EXPCHAIN_FRAME_BYTES && 8u * byte < f.data_bits; ++byte) {
        size_t from = at + 8u * byte;
        f.bytes[byte] = static_cast<uint8_t>(take(bits, from, 8, end));
    }
}

// Report, reset and text frames reach the module they address.
void act_locked(const hk_expchain_frame& f) {
    const Dialect& d = dialect();
    Module* module = addressed_locked(f.addr);
    if (!module) return;
    if (f.code == d.control_code && f.data_bits == 10) {
        // The upper four of the ten bits are ignored, so data 0x3B and 0x7B both select index 59.
        unsigned index = static_cast<unsigned>(f.data & 0x3F);
        if (index == kReportIndex)
            queue_event_locked(f.addr, HK_EXPCHAIN_EV_VERSION,
                               uint64_t{module->spec.id} << 16 | module->spec.sw_version, kVersionBits);
        if (index == kResetIndex) {
            // Has to be set before the call below, which announces the next module only if this
            // one is open.
            module->downstream_open = true;
            announce_locked(f.addr + 1u);
        }
    } else if (f.code == d.item_code && (f.check & 3u) == 0 && !module->spec.silent) {
        // The acknowledgement has no payload, so its answer is the header alone. The check test
        // looks at the low two bits only, which is the whole field in the first dialect but not in
        // the second.
        queue_event_locked(f.addr, HK_EXPCHAIN_EV_ACK, 0, 0);
    }
}

// The prefix just completed asks for an answer: detection from the first module, an event read
// from the module whose event waits longest.
void look_for_answer_locked() {
    Chain& c = chain();
    const Dialect& d = dialect();
    // Compares all bits sent so far, so a prefix matches only at the edge that completes it.
    if (c.sent == d.event_prefix) {
        c.frame.kind = HK_EXPCHAIN_EVENT_READ;
        c.prefix = c.sent.size();
        // The transfer still counts as an event read; with no answer bits every clock reads 0.
        if (c.events.empty()) return;
        const Event& e = c.events.front();
        c.answers_event = true;
        c.answered_serial = e.serial;
        push_bits(c.answer, e.type, 3);
        push_bits(c.answer, e.hop, 3);
        // Hop 2 with type 3 sends 011, 010 and, in the second dialect, the check 001; the first
        // dialect has no check bits here.
        push_bits(c.answer, (e.hop ^ e.type) & 7u, d.event_check_bits);
        push_bits(c.answer, e.payload, e.bits);
    } else if (c.sent == d.detect_prefix) {
        c.frame.kind = HK_EXPCHAIN_DETECT;
        c.prefix = c.sent.size();
        if (!c.modules.empty()) push_bits(c.answer, kDetectAnswer, kDetectAnswerBits);
    }
}

// A read whose header went out took its event, unless an unplug during the read dropped it;
// events queued meanwhile stay.
void take_answered_event_locked() {
    Chain& c = chain();
    for (auto it = c.events.begin(); it != c.events.end(); ++it)
        if (it->serial == c.answered_serial) {
            c.events.erase(it);
            return;
        }
}

void select_locked(uint64_t now) {
    Chain& c = chain();
    c.selected = true;
    c.frame = hk_expchain_frame{};
    c.frame.kind = HK_EXPCHAIN_COMMAND;
    c.frame.select_ns = now;
    // There is no earlier release to measure from on the first transfer, so its idle time is 0.
    c.frame.idle_ns = c.released_once ? now - c.last_release_ns : 0;
    c.sent.clear();
    c.answer.clear();
    c.answers_event = false;
    c.prefix = 0;
    c.first_rise = false;
    c.any_edge = false;
}

void release_locked(uint64_t now) {
    Chain& c = chain();
    hk_expchain_frame& f = c.frame;
    f.bits = static_cast<unsigned>(c.sent.size() < HK_EXPCHAIN_FRAME_BITS ? c.sent.size() : HK_EXPCHAIN_FRAME_BITS);
    for (unsigned i = 0; i < f.bits; ++i) f.bit[i] = static_cast<uint8_t>(c.sent[i]);
    // In a read, the bits after the prefix were only clocked in while the answer went out, so
    // decoding stops at the prefix.
    decode_fields_locked(f, c.sent, f.kind == HK_EXPCHAIN_COMMAND ? c.sent.size() : c.prefix);
    f.tail_ns = c.any_edge ? now - c.last_edge_ns : 0;
    f.jiffies = hk_jiffies();
    // Type, hop and check make 6 bits in the first dialect and 9 in the second. A read broken off
    // earlier leaves its event queued; one that stops within the payload still takes it.
    size_t header = 6 + dialect().event_check_bits;
    if (c.answers_event && f.answered >= header) take_answered_event_locked();
    if (f.kind == HK_EXPCHAIN_COMMAND) act_locked(f);
    if (c.frames.size() < kFramesKept) c.frames.push_back(f);
    // Cleared before drive_attention_locked, which does nothing while a transfer runs. Events
    // queued by act_locked above also reach the line only there.
    c.selected = false;
    c.released_once = true;
    c.last_release_ns = now;
    drive_attention_locked();
}

void clock_edge_locked(int level, uint64_t now) {
    Chain& c = chain();
    hk_expchain_frame& f = c.frame;
    if (c.any_edge) {
        uint64_t gap = now - c.last_edge_ns;
        // A minimum of 0 stands for no gap measured yet. Gaps run between edges of either
        // direction, so they are half periods of the clock.
        if (f.edge_min_ns == 0 || gap < f.edge_min_ns) f.edge_min_ns = gap;
        if (gap > f.edge_max_ns) f.edge_max_ns = gap;
    }
    c.any_edge = true;
    c.last_edge_ns = now;
    if (!level) return;
    if (!c.first_rise) {
        c.first_rise = true;
        f.setup_ns = now - f.select_ns;
    }
    // An answer bit is on the line from the rising edge after the prefix; beyond the answer the
    // line is released (high, a 0 bit).
    if (f.kind != HK_EXPCHAIN_COMMAND) {
        int bit = f.answered < c.answer.size() ? c.answer[f.answered] : 0;
        // Counts on past the end of the answer, so it gives the clocks the host spent reading, not
        // the bits available.
        ++f.answered;
        hk_gpio_set_input(c.sdai, bit ? 0 : 1);
    }
    c.sent.push_back(hk_gpio_level(c.sdao) ? 0 : 1);
    // Runs after the answer step above, so the edge that completes a prefix puts out no answer
    // bit; the next rising edge does.
    if (f.kind == HK_EXPCHAIN_COMMAND) look_for_answer_locked();
}

void watch(void*, unsigned int line, int level, bool, uint64_t now) {
    Chain& c = chain();
    // While the bootloader is active its serial traffic uses the same lines, so no edge is treated
    // as chain traffic.
    if (!c.installed || hk::expboot_active()) return;
    if (line == HK_EXPCHAIN_CS) {
        bool select = level != 0;
        // Only a change of selection counts; a repeated level neither restarts nor ends a
        // transfer.
        if (select && !c.selected)
            select_locked(now);
        else if (!select && c.selected)
            release_locked(now);
    } else if (line == HK_EXPCHAIN_CLK && c.selected) {
        clock_edge_locked(level, now);
    }
}

}  // namespace

int hk::expchain_attention_level() { return chain().events.empty() ? 1 : 0; }

extern "C" void hk_expchain_install(int protocol, unsigned int data_out, unsigned int data_in) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    Chain& c = chain();
    c = Chain{};
    // Comes before drive_attention_locked, which would leave the line alone while the bootloader
    // is active.
    hk::expboot_disarm();
    c.installed = true;
    c.protocol = protocol;
    c.sdao = data_out;
    c.sdai = data_in;
    hk::gpio_watch(HK_EXPCHAIN_CS, watch, nullptr);
    hk::gpio_watch(HK_EXPCHAIN_CLK, watch, nullptr);
    drive_attention_locked();
}

extern "C" int hk_expchain_plug(const hk_expchain_module* module) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    Chain& c = chain();
    if (c.modules.size() >= HK_EXPCHAIN_MODULES) return -1;
    // The second field is true only for the first module, as the list is still empty when it is
    // evaluated.
    c.modules.push_back({*module, c.modules.empty(), false});
    size_t position = c.modules.size() - 1;
    // If the module before was already reset, the new one announces itself at once.
    announce_locked(position);
    return static_cast<int>(position);
}

extern "C" void hk_expchain_unplug(unsigned int position) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    Chain& c = chain();
    if (position >= c.modules.size()) return;
    // Everything behind the unplugged module goes with it: unplugging 2 out of 4 leaves hops 0 and
    // 1, and their events.
    c.modules.resize(position);
    std::deque<Event> kept;
    for (const Event& e : c.events)
        if (e.hop < position) kept.push_back(e);
    c.events.swap(kept);
    // The offline status carries the hop that was removed. Unplugging position 0 queues nothing,
    // so the call below is what brings the line back to idle.
    if (position > 0) queue_event_locked(position, HK_EXPCHAIN_EV_STATUS, kOffline, kStatusBits);
    drive_attention_locked();
}

extern "C" size_t hk_expchain_size(void) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    return chain().modules.size();
}

extern "C" void hk_expchain_status(unsigned int position, uint8_t code) {
    hk_expchain_event(position, HK_EXPCHAIN_EV_STATUS, code, kStatusBits);
}

extern "C" void hk_expchain_event(unsigned int position, unsigned int type, uint64_t payload, unsigned int bits) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    if (position >= chain().modules.size()) return;
    // Type is cut to the three bits its answer field has, and bits to the width of payload. The
    // module needs to be plugged but not enumerated.
    queue_event_locked(position, type & 7u, payload, bits > 64 ? 64 : bits);
}

extern "C" size_t hk_expchain_events_waiting(void) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    // An event being read still counts until chip select drops.
    return chain().events.size();
}

extern "C" size_t hk_expchain_frame_count(void) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    return chain().frames.size();
}

extern "C" int hk_expchain_frame_get(size_t index, hk_expchain_frame* out) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    if (index >= chain().frames.size()) return -1;
    *out = chain().frames[index];
    return 0;
}

extern "C" void hk_expchain_frames_clear(void) {
    std::lock_guard<std::recursive_mutex> lock(hk::gpio_mutex());
    chain().frames.clear();
}
