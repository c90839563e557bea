// Switch model: register window, chip block (ready bit, PHY power, MDIO, IMP speed) and ports.
#include <cstring>
#include <mutex>

#include "hk_clock.h"
#include "hk_fault.h"
#include "hk_internal.h"
#include "hk_mmio.h"
#include "hk_models.h"
#include "hk_switch_model.h"

namespace {

// Simulates an Ethernet switch behind two mapped register blocks: a paged register window and a
// chip block with the ready bit and the MDIO engine. Window accesses are decoded to page, register
// and word, stored in g_switch and offered to the table code, with special handling for status and
// pause registers. A chip write that sets the busy bit runs an MDIO operation on the spot and logs
// it. All state is in g_switch under the register lock: the hk_switch_ functions take it
// themselves, while the read and write callbacks rely on it being held.
constexpr size_t kMdioOpsKept = 65536;
constexpr long kDefaultReadyDelayUs = 200;

// Chip block offsets.
constexpr uint32_t kChipStatus = 0x00;
constexpr uint32_t kChipReady = 1u << 23;
constexpr uint32_t kMdioAddress = 0x08;
constexpr uint32_t kMdioWriteData = 0x10;
constexpr uint32_t kMdioReadData = 0x18;
constexpr uint32_t kMdioCommand = 0x20;
constexpr uint32_t kMdioBusy = 1u << 3;
constexpr unsigned kPhyBusBase = 0x10;

// Port status page and its registers.
constexpr unsigned kStatusPage = 0x01;
constexpr unsigned kLinkStatus = 0x00;
constexpr unsigned kLinkChange = 0x02;
constexpr unsigned kPortSpeed = 0x04;
constexpr unsigned kPortDuplex = 0x08;
constexpr unsigned kPauseStatus = 0x0A;

// Pause control (page 0x00): the override bit, then transmit at bit p and receive at 9 + p.
constexpr unsigned kControlPage = 0x00;
constexpr unsigned kPauseControl = 0x28;
constexpr uint32_t kPauseOverride = 1u << 23;
// 0x103 selects ports 0, 1 and 8; shifted by 9 it selects them again for receive, giving 0x20703
// in all.
constexpr uint32_t kPausePorts = 0x103u | (0x103u << 9);

// Counter pages: 0x20 + port.
constexpr unsigned kCounterPage = 0x20;

// Clause 22 defaults (10/100 both duplexes, pause not advertised, 1000BASE-T both duplexes in
// the extended status) plus register 25's speed and duplex code 7 (1000 full).
void reset_phy(uint16_t (&regs)[32]) {
    std::memset(regs, 0, sizeof regs);
    regs[0] = 0x1140;
    regs[1] = 0x7949;
    regs[4] = 0x01E1;
    regs[9] = 0x0300;
    regs[15] = 0x3000;
    regs[25] = 0x0700;
}

hk::SwitchModel g_switch;

uint32_t& chip_word(uint32_t offset) { return g_switch.chip[offset / 4]; }

bool switch_ready() {
    uint64_t since;
    // A negative delay means never ready, and so does a stopped switch clock.
    if (g_switch.ready_delay_us < 0 || !hk::chipc_switch_clock(&since)) return false;
    // Measured from the clock's start in nanoseconds: the default 200 becomes 200000, and the
    // switch is ready from exactly that age on.
    return hk_bus_time_ns() - since >= static_cast<uint64_t>(g_switch.ready_delay_us) * 1000u;
}

void mdio_run(uint32_t command) {
    unsigned kind = command & 0x0F;
    uint32_t address = chip_word(kMdioAddress);
    // PHY address from bits 8 to 15, register from bits 1 to 5: address word 0x1032 means PHY
    // 0x10, register 25. Low nibble 0x0D marks a write, 0x0E a read, and anything else is reported
    // and not logged.
    hk_mdio_op op{command, (address >> 8) & 0xFF, (address >> 1) & 0x1F, 0, kind == 0x0D};
    if (kind != 0x0D && kind != 0x0E) {
        hk_fault("MDIO command 0x%x", command);
        return;
    }
    bool present = op.phy_addr == kPhyBusBase || op.phy_addr == kPhyBusBase + 1;
    // An address with no PHY behind it still completes: reads give 0xFFFF, writes go nowhere, and
    // both are logged.
    uint16_t* reg = present ? &g_switch.phy[op.phy_addr - kPhyBusBase][op.reg] : nullptr;
    if (op.write) {
        op.value = chip_word(kMdioWriteData) & 0xFFFF;
        if (reg) *reg = static_cast<uint16_t>(op.value);
    } else {
        op.value = reg ? *reg : 0xFFFF;
        chip_word(kMdioReadData) = op.value;
    }
    // The log keeps the earliest operations; once full, later ones still run but are not recorded.
    if (g_switch.mdio_ops.size() < kMdioOpsKept) g_switch.mdio_ops.push_back(op);
}

uint32_t chip_read(void*, uint32_t offset, unsigned width) {
    if (width != 4) {
        hk_fault("switch chip block access of width %u", width);
        return 0;
    }
    uint32_t value = chip_word(offset);
    // The ready bit is worked out on each read and overrides whatever is stored in that position.
    if (offset == kChipStatus) value = (value & ~kChipReady) | (switch_ready() ? kChipReady : 0);
    return value;
}

void chip_write(void*, uint32_t offset, unsigned width, uint32_t value) {
    if (width != 4) {
        hk_fault("switch chip block access of width %u", width);
        return;
    }
    if (offset == kChipStatus) value &= ~kChipReady;
    chip_word(offset) = value;
    if (offset == kMdioCommand && (value & kMdioBusy)) {
        mdio_run(value);
        // Busy drops only after mdio_run has filled the read data, so a driver that sees it clear
        // finds the result in place. When stuck, the operation has still run but busy stays set,
        // which lets a driver's timeout be exercised.
        if (!g_switch.stuck[HK_SWITCH_MDIO]) chip_word(offset) = value & ~kMdioBusy;
    }
}

// A page spans 0x800 bytes and a register 8 bytes, as two words. Offset 0x810 is page 1, register
// 2, word 0, the link change register.
bool window_slot(uint32_t offset, unsigned width, unsigned* page, unsigned* reg, unsigned* word) {
    if (width != 4) {
        hk_fault("switch register access of width %u at offset 0x%x", width, offset);
        return false;
    }
    *page = offset >> 11;
    *reg = (offset >> 3) & 0xFF;
    *word = (offset >> 2) & 1;
    return true;
}

uint32_t window_read(void*, uint32_t offset, unsigned width) {
    unsigned page = 0, reg = 0, word = 0;
    if (!window_slot(offset, width, &page, &reg, &word)) return 0;
    uint32_t value;
    // The table code is asked first; when it supplies a value, the stored word is neither read nor
    // cleared.
    if (hk::switch_table_read(page, reg, word, &value)) return value;
    value = hk::switch_reg(page, reg, word);
    // Link change clears on reading, so a second read gives 0 until a link changes again.
    // hk_switch_peek leaves it alone.
    if (page == kStatusPage && reg == kLinkChange && word == 0) hk::switch_reg(page, reg, word) = 0;
    return value;
}

void window_write(void*, uint32_t offset, unsigned width, uint32_t value) {
    unsigned page = 0, reg = 0, word = 0;
    if (!window_slot(offset, width, &page, &reg, &word)) return;
    if (page == kStatusPage) return;  // status registers are read-only
    hk::switch_reg(page, reg, word) = value;
    // The pause status follows the control while its override bit is set.
    if (page == kControlPage && reg == kPauseControl && word == 0) {
        // Without the override bit the pause status falls to 0, even if port bits are set in the
        // written value.
        uint32_t pause = (value & kPauseOverride) ? value & kPausePorts : 0;
        hk::switch_reg(kStatusPage, kPauseStatus, 0) = pause;
    }
    // Called after the word is stored, so the table code finds the new value already in the
    // window.
    hk::switch_table_write(page, reg, word, value);
}

const hk_mmio_ops kWindowOps = {window_read, window_write};
const hk_mmio_ops kChipOps = {chip_read, chip_write};

// Accepts ports 0, 1 and 8 only.
bool valid_port(unsigned port) {
    if (port <= 1 || port == 8) return true;
    hk_fault("switch model has no port %u", port);
    return false;
}

void set_status_bits(unsigned reg, unsigned shift, uint32_t mask, uint32_t bits) {
    uint32_t& word = hk::switch_reg(kStatusPage, reg, 0);
    // The caller must already have limited bits to the mask, or neighbouring ports' fields would
    // be altered.
    word = (word & ~(mask << shift)) | (bits << shift);
}

}  // namespace

hk::SwitchModel& hk::switch_model() { return g_switch; }

uint32_t& hk::switch_reg(unsigned page, unsigned offset, unsigned word) {
    // The same layout as the bus window, counted in words: page 1, register 2, word 0 gives 0x204,
    // which is byte offset 0x810 divided by 4. The masks wrap oversized arguments instead of
    // reporting them.
    return g_switch.window[((page & 0xFF) << 9) | ((offset & 0xFF) << 1) | (word & 1)];
}

extern "C" void hk_switch_install(void) {
    {
        std::lock_guard<std::mutex> lock(hk::mmio_mutex());
        g_switch.window.assign(HK_SWITCH_WINDOW_SIZE / 4, 0);
        std::memset(g_switch.chip, 0, sizeof g_switch.chip);
        reset_phy(g_switch.phy[0]);
        reset_phy(g_switch.phy[1]);
        g_switch.mdio_ops.clear();
        g_switch.ready_delay_us = kDefaultReadyDelayUs;
        std::memset(g_switch.stuck, 0, sizeof g_switch.stuck);
        hk::switch_tables_reset();
        hk::switch_path_reset();
    }
    // Mapped only after the state is reset, and after removing an earlier mapping so that
    // installing again is possible.
    hk_mmio_unmap(HK_SWITCH_BASE);
    hk_mmio_unmap(HK_SWITCH_CHIP_BASE);
    hk_mmio_map(HK_SWITCH_BASE, HK_SWITCH_WINDOW_SIZE, &kWindowOps, nullptr);
    hk_mmio_map(HK_SWITCH_CHIP_BASE, HK_SWITCH_CHIP_SIZE, &kChipOps, nullptr);
}

extern "C" uint32_t hk_switch_peek(unsigned page, unsigned offset, unsigned word) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return hk::switch_reg(page, offset, word);
}

extern "C" void hk_switch_poke(unsigned page, unsigned offset, unsigned word, uint32_t value) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // Writes storage directly: it reaches the read-only status page, but neither updates the pause
    // status nor calls the table code.
    hk::switch_reg(page, offset, word) = value;
}

extern "C" uint32_t hk_switch_chip_peek(uint32_t offset) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // Rounds down to a whole word and returns the stored value, without the computed ready bit;
    // past the block it gives 0.
    return offset < HK_SWITCH_CHIP_SIZE ? chip_word(offset & ~3u) : 0;
}

extern "C" void hk_switch_chip_poke(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // Setting the command word's busy bit this way starts no MDIO operation.
    if (offset < HK_SWITCH_CHIP_SIZE) chip_word(offset & ~3u) = value;
}

extern "C" void hk_switch_set_ready_delay_us(long us) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // Takes effect on the next status read, because readiness is compared with the delay each
    // time.
    g_switch.ready_delay_us = us;
}

extern "C" void hk_switch_set_link(unsigned port, int up) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (!valid_port(port)) return;
    uint32_t& status = hk::switch_reg(kStatusPage, kLinkStatus, 0);
    uint32_t bit = 1u << port;
    // Compared before status is updated, so setting a link to its present state records no change.
    // The bit stays set through further changes until the window register is read.
    if (((status & bit) != 0) != (up != 0)) hk::switch_reg(kStatusPage, kLinkChange, 0) |= bit;
    status = up ? status | bit : status & ~bit;
}

extern "C" void hk_switch_set_speed(unsigned port, unsigned code) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // Two bits per port: code 2 on port 1 sets the field at bits 2 and 3 to 0x8, and port 8 uses
    // bits 16 and 17.
    if (valid_port(port)) set_status_bits(kPortSpeed, 2 * port, 3, code & 3);
}

extern "C" void hk_switch_set_duplex(unsigned port, int full) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (valid_port(port)) set_status_bits(kPortDuplex, port, 1, full ? 1 : 0);
}

extern "C" void hk_switch_set_counter(unsigned port, unsigned offset, uint64_t value) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (!valid_port(port)) return;
    // The low half goes in word 0 and the high half in word 1: 0x100000005 is stored as 5 and 1.
    hk::switch_reg(kCounterPage + port, offset, 0) = static_cast<uint32_t>(value);
    hk::switch_reg(kCounterPage + port, offset, 1) = static_cast<uint32_t>(value >> 32);
}

extern "C" uint16_t hk_switch_phy_peek(unsigned phy, unsigned reg) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // phy is an index, 0 or 1, not the bus address 0x10 or 0x11. Out of range reads as 0xFFFF, as
    // an absent PHY does over MDIO.
    return phy < 2 && reg < 32 ? g_switch.phy[phy][reg] : 0xFFFF;
}

extern "C" void hk_switch_phy_poke(unsigned phy, unsigned reg, uint16_t value) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    if (phy < 2 && reg < 32) g_switch.phy[phy][reg] = value;
}

extern "C" size_t hk_switch_mdio_count(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    return g_switch.mdio_ops.size();
}

extern "C" int hk_switch_mdio_get(size_t index, hk_mdio_op* out) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // On -1 the caller's record is left untouched.
    if (index >= g_switch.mdio_ops.size()) return -1;
    *out = g_switch.mdio_ops[index];
    return 0;
}

extern "C" void hk_switch_mdio_clear(void) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    g_switch.mdio_ops.clear();
}

extern "C" void hk_switch_set_stuck(hk_switch_unit unit, int stuck) {
    std::lock_guard<std::mutex> lock(hk::mmio_mutex());
    // Unknown units are ignored. Clearing the mark does not clear a busy bit already left set; the
    // next command does that.
    if (unit < HK_SWITCH_UNITS) g_switch.stuck[unit] = stuck != 0;
}
