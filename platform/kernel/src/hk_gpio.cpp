// GPIO lines: owners, direction, levels from the SoC or the outside (scripted on the bus clock),
// edge interrupts through the two banks' enable and clear registers, and the edge journal.
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "hk_clock.h"
#include "hk_fault.h"
#include "hk_gpio.h"
#include "hk_interrupt.h"
#include "hk_internal.h"
#include "hk_mmio.h"

namespace {

constexpr int kEINVAL = 22, kEBUSY = 16;
constexpr unsigned kLinesPerBank = 32;

struct Watcher {
    hk::GpioWatcher watcher;
    void* model;
};

struct ReadWatcher {
    hk::GpioReadWatcher watcher;
    void* model;
};

struct Line {
    bool requested = false;
    std::string label;
    bool output = false;
    int driven = 0;   // the SoC's output latch
    int outside = 0;  // what the outside drives
    int level = 0;    // what the line carries
    // HK_GPIO_EDGE bits that count for the interrupt; with 0 no change raises or latches anything.
    unsigned edges = 0;
    bool unmasked = false;
    // A flag, not a count: several matching edges while masked become one interrupt on unmasking.
    bool latched = false;
    // Only the front entry is tested for being due, so steps have to be queued in rising time
    // order.
    std::deque<std::pair<uint64_t, int>> script;  // bus time, level
    std::vector<Watcher> watchers;
    std::vector<ReadWatcher> read_watchers;
};

struct Gpio {
    // Recursive because watchers are called with it held and can call the GPIO functions again on
    // the same thread.
    std::recursive_mutex mutex;
    Line lines[HK_GPIO_LINES];
    std::vector<hk_gpio_edge> journal;
};

Gpio& gpio() {
    // Created on first use and not deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static Gpio* instance = new Gpio;
    return *instance;
}

// Tells whether script steps are still waiting, so that hk::gpio_bus_advanced can return without
// taking the lock when none are.
std::atomic<bool> g_scripted{false};

bool valid(unsigned int line) { return line < HK_GPIO_LINES; }

// Serves the calls that report a bad line as a fault; the request and direction calls use valid
// alone and return -EINVAL to the caller instead.
bool checked(unsigned int line, const char* what) {
    if (valid(line)) return true;
    hk_fault("%s of GPIO %u, which the board has not", what, line);
    return false;
}

void raise(unsigned int line) { hk_irq_raise(HK_GPIO_IRQ_BASE + line); }

// The line's level follows from its direction; a change is journaled, may latch or raise its
// interrupt, and is told to the models watching it.
void update_locked(unsigned int index, bool direction_changed) {
    Line& line = gpio().lines[index];
    int level = line.output ? line.driven : line.outside;
    // A change of direction goes on even at an equal level, so that it is journaled and told to
    // watchers. The interrupt part below still needs a real change of level.
    if (level == line.level && !direction_changed) return;
    int old = line.level;
    line.level = level;
    uint64_t now = hk_bus_time_ns();
    // A full journal drops new entries, while interrupts and watchers carry on.
    if (gpio().journal.size() < HK_GPIO_JOURNAL_MAX)
        gpio().journal.push_back({now, static_cast<unsigned short>(index),
                                  static_cast<unsigned char>(level),
                                  static_cast<unsigned char>(line.output)});
    if (level != old) {
        unsigned edge = level ? HK_GPIO_EDGE_RISING : HK_GPIO_EDGE_FALLING;
        // With edges set to rising only, a change from 0 to 1 raises at once if unmasked and sets
        // the latch if masked; a change from 1 to 0 does neither.
        if (line.edges & edge) {
            if (line.unmasked)
                raise(index);
            else
                line.latched = true;
        }
    }
    // The loop runs on a copy, since a watcher that calls hk::gpio_watch for this line could move
    // the vector's storage under it.
    std::vector<Watcher> watchers = line.watchers;
    for (const Watcher& w : watchers) w.watcher(w.model, index, level, line.output, now);
}

// Needs the mutex held. Steps are played line by line, not in time order across lines. If a low
// input has steps to 1 at 10 us and to 0 at 20 us and both are played at 30 us, two changes are
// journaled, stamped with the bus time of playing rather than the scheduled times.
void apply_due_locked(uint64_t now) {
    bool left = false;
    for (unsigned int i = 0; i < HK_GPIO_LINES; ++i) {
        Line& line = gpio().lines[i];
        while (!line.script.empty() && line.script.front().first <= now) {
            line.outside = line.script.front().second;
            // The step leaves the queue before watchers run: a watcher that calls
            // hk_gpio_get_value re-enters this function and would otherwise play it again.
            line.script.pop_front();
            update_locked(i, false);
        }
        left = left || !line.script.empty();
    }
    g_scripted = left;
}

// The model pointer is not an address but the number of the bank's first line, 0 or 32, as
// hk_gpio_install passes it.
unsigned bank_first_line(void* model) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(model)); }

bool bank_register(uint32_t offset, unsigned width) {
    if (width == 4 && (offset == HK_GPIO_IRQ_ENABLE || offset == HK_GPIO_IRQ_CLEAR)) return true;
    hk_fault("GPIO bank access of width %u at offset 0x%x", width, offset);
    return false;
}

uint32_t bank_read(void* model, uint32_t offset, unsigned width) {
    // The clear register is a valid address but reads as 0, without a fault.
    if (!bank_register(offset, width) || offset != HK_GPIO_IRQ_ENABLE) return 0;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    uint32_t mask = 0;
    for (unsigned bit = 0; bit < kLinesPerBank; ++bit)
        if (gpio().lines[bank_first_line(model) + bit].unmasked) mask |= 1u << bit;
    return mask;
}

void bank_write(void* model, uint32_t offset, unsigned width, uint32_t value) {
    if (!bank_register(offset, width)) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    for (unsigned bit = 0; bit < kLinesPerBank; ++bit) {
        unsigned index = bank_first_line(model) + bit;
        Line& line = gpio().lines[index];
        bool set = (value >> bit) & 1u;
        if (offset == HK_GPIO_IRQ_CLEAR) {
            if (set) line.latched = false;
            continue;
        }
        bool was = line.unmasked;
        line.unmasked = set;
        // An edge caught while masked is delivered here, on the step from masked to unmasked.
        // Writing 1 again for a line already unmasked raises nothing.
        if (set && !was && line.latched) {
            line.latched = false;
            raise(index);
        }
    }
}

const hk_mmio_ops kBankOps = {bank_read, bank_write};

// Returns the full label length, or -1 without a label. A null buf or zero size just asks for the
// length; "reset" into 4 bytes stores "res" and returns 5.
int copy_label(const std::string* label, char* buf, size_t size) {
    if (!label) return -1;
    if (buf && size) std::snprintf(buf, size, "%s", label->c_str());
    return static_cast<int>(label->size());
}

}  // namespace

extern "C" int hk_gpio_request(unsigned int index, const char* label) {
    if (!valid(index)) return -kEINVAL;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    Line& line = gpio().lines[index];
    if (line.requested) return -kEBUSY;
    line.requested = true;
    // A null label is kept as "?", so the owner of a requested line still has something to show.
    line.label = label ? label : "?";
    return 0;
}

extern "C" void hk_gpio_free(unsigned int index) {
    if (!checked(index, "gpio_free")) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    Line& line = gpio().lines[index];
    if (!line.requested) {
        hk_fault("gpio_free of GPIO %u that is not requested", index);
        return;
    }
    // Only ownership ends here; direction, level and interrupt settings stay as they were.
    line.requested = false;
    line.label.clear();
}

extern "C" int hk_gpio_direction_input(unsigned int index) {
    if (!valid(index)) return -kEINVAL;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    Line& line = gpio().lines[index];
    bool changed = line.output;
    line.output = false;
    // Back as an input, the line takes the outside level. If that differs from what the SoC drove,
    // the switch itself counts as an edge.
    if (changed) update_locked(index, true);
    return 0;
}

extern "C" int hk_gpio_direction_output(unsigned int index, int value) {
    if (!valid(index)) return -kEINVAL;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    Line& line = gpio().lines[index];
    bool changed = !line.output;
    line.output = true;
    // Direction and latch are both set before the update, so the line goes straight to the
    // requested level. An input at 1 turned into an output of 0 gives one falling edge and no step
    // between.
    line.driven = value ? 1 : 0;
    update_locked(index, changed);
    return 0;
}

extern "C" int hk_gpio_get_value(unsigned int index) {
    if (!checked(index, "gpio_get_value")) return 0;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    uint64_t now = hk_bus_time_ns();
    std::vector<ReadWatcher> watchers = gpio().lines[index].read_watchers;
    // Read watchers run before the level is fetched, so a model can set the line in answer to the
    // read and the caller gets the new value.
    for (const ReadWatcher& w : watchers) w.watcher(w.model, index, now);
    apply_due_locked(now);
    return gpio().lines[index].level;
}

extern "C" void hk_gpio_set_value(unsigned int index, int value) {
    if (!checked(index, "gpio_set_value")) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    // On an input only the latch changes and the level stays; hk_gpio_direction_output later
    // overwrites the latch with its own value.
    gpio().lines[index].driven = value ? 1 : 0;
    update_locked(index, false);
}

extern "C" void hk_gpio_irq_startup(unsigned int index, unsigned long trigger) {
    if (!checked(index, "interrupt of")) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    Line& line = gpio().lines[index];
    unsigned edges = static_cast<unsigned>(trigger) & (HK_GPIO_EDGE_RISING | HK_GPIO_EDGE_FALLING);
    // A trigger that names neither edge selects both.
    line.edges = edges ? edges : HK_GPIO_EDGE_RISING | HK_GPIO_EDGE_FALLING;
    // An older latch is dropped, so that a later mask and unmask does not deliver an edge from
    // before the startup.
    line.latched = false;
    line.unmasked = true;
}

extern "C" void hk_gpio_irq_shutdown(unsigned int index) {
    if (!checked(index, "interrupt of")) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    Line& line = gpio().lines[index];
    // With no edges selected, later changes neither raise nor latch, even if the bank's enable
    // register unmasks the line again.
    line.edges = 0;
    line.unmasked = false;
    line.latched = false;
}

extern "C" void hk_gpio_install(void) {
    // Old mappings go first, so a repeated call does not map a bank twice.
    hk_mmio_unmap(HK_GPIO_BANK0_BASE);
    hk_mmio_unmap(HK_GPIO_BANK1_BASE);
    hk_mmio_map(HK_GPIO_BANK0_BASE, HK_GPIO_BANK_SIZE, &kBankOps, reinterpret_cast<void*>(uintptr_t{0}));
    hk_mmio_map(HK_GPIO_BANK1_BASE, HK_GPIO_BANK_SIZE, &kBankOps,
                reinterpret_cast<void*>(uintptr_t{kLinesPerBank}));
    hk::pinmux_install();
}

extern "C" void hk_gpio_set_input(unsigned int index, int level) {
    if (!checked(index, "outside level")) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    // On an output this value is only remembered; it reaches the level when the line becomes an
    // input.
    gpio().lines[index].outside = level ? 1 : 0;
    update_locked(index, false);
}

extern "C" void hk_gpio_script(unsigned int index, const hk_gpio_step* steps, size_t count) {
    if (!checked(index, "script")) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    uint64_t now = hk_bus_time_ns();
    // Times count from this call, not from the step before: after_us of 10 and 30 fall due 10,000
    // and 30,000 ns from now. New steps queue behind those still waiting.
    for (size_t i = 0; i < count; ++i)
        gpio().lines[index].script.emplace_back(now + uint64_t{steps[i].after_us} * 1000u,
                                                steps[i].level ? 1 : 0);
    // Plays steps with after_us 0 before returning, and sets g_scripted if later ones remain.
    apply_due_locked(now);
}

extern "C" int hk_gpio_level(unsigned int index) {
    if (!checked(index, "level")) return 0;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    // Unlike hk_gpio_get_value, this calls no read watchers and plays no due steps, so looking
    // does not disturb the line.
    return gpio().lines[index].level;
}

extern "C" int hk_gpio_is_output(unsigned int index) {
    if (!checked(index, "direction")) return 0;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    return gpio().lines[index].output;
}

extern "C" int hk_gpio_label(unsigned int index, char* buf, size_t size) {
    if (!checked(index, "owner")) return -1;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    const Line& line = gpio().lines[index];
    return copy_label(line.requested ? &line.label : nullptr, buf, size);
}

extern "C" int hk_gpio_irq_unmasked(unsigned int index) {
    if (!checked(index, "interrupt mask")) return 0;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    return gpio().lines[index].unmasked;
}

extern "C" int hk_gpio_irq_latched(unsigned int index) {
    if (!checked(index, "latched edge")) return 0;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    return gpio().lines[index].latched;
}

extern "C" size_t hk_gpio_journal_size(void) {
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    return gpio().journal.size();
}

extern "C" int hk_gpio_journal_get(size_t index, hk_gpio_edge* out) {
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    if (index >= gpio().journal.size()) return -1;
    *out = gpio().journal[index];
    return 0;
}

extern "C" void hk_gpio_journal_clear(void) {
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    gpio().journal.clear();
}

void hk::gpio_watch(unsigned int index, GpioWatcher watcher, void* model) {
    if (!checked(index, "watch")) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    std::vector<Watcher>& watchers = gpio().lines[index].watchers;
    // The same function and model registered again is ignored, so one change is not told twice to
    // the same model.
    for (const Watcher& w : watchers)
        if (w.watcher == watcher && w.model == model) return;
    watchers.push_back({watcher, model});
}

void hk::gpio_watch_reads(unsigned int index, GpioReadWatcher watcher, void* model) {
    if (!checked(index, "watch reads of")) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    std::vector<ReadWatcher>& watchers = gpio().lines[index].read_watchers;
    for (const ReadWatcher& w : watchers)
        if (w.watcher == watcher && w.model == model) return;
    watchers.push_back({watcher, model});
}

std::recursive_mutex& hk::gpio_mutex() { return gpio().mutex; }

void hk::gpio_bus_advanced() {
    if (!g_scripted) return;
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    apply_due_locked(hk_bus_time_ns());
}

void hk::gpio_reset() {
    std::lock_guard<std::recursive_mutex> lock(gpio().mutex);
    // Lines are overwritten directly, not through update_locked, so the return to low inputs is
    // neither journaled nor raised as an interrupt. Watchers are dropped too, so models have to
    // register again.
    for (Line& line : gpio().lines) line = Line{};
    gpio().journal.clear();
    g_scripted = false;
}
