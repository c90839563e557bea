// Fixture of the Ethernet driver's switch tests: chip-control words and the switch model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hk_chipc.h"
#include "hk_switch.h"
#include "netport_bcm111xx.h"
#include "netport_netdrv.h"
#include "support/kernel_host.h"

namespace netport_test {

// Kernel address of a switch register and of a chip-block word.
constexpr uintptr_t switch_addr(unsigned page, unsigned offset) {
    return HK_SWITCH_BASE + page * 0x800u + offset * 8u;
}
constexpr uintptr_t chip_addr(unsigned offset) { return HK_SWITCH_CHIP_BASE + offset; }

class SwitchTest : public support::KernelHostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the switch bring-up, then clears the journals and the log.
    void bring_up();
    static void clear_records();

    static uint32_t reg(unsigned page, unsigned offset, unsigned word = 0) {
        return hk_switch_peek(page, offset, word);
    }
    static std::vector<hk_mdio_op> mdio_ops();
    // Log lines as "<level>text".
    static std::vector<std::string> log();

private:
    int saved_debug_ = 0;
    int saved_vlantype_ = 0;
};

}  // namespace netport_test
