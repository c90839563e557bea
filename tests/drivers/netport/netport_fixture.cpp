// Fixture of the Ethernet driver's switch tests: chip-control words and the switch model.
#include "netport_fixture.h"

#include "hk_mmio.h"
#include "hk_printk.h"

namespace netport_test {

// Gives each switch test fresh chip-control and switch models and sets the driver's two global
// switches to 0, restoring them at the end so that no test affects the next. bring_up and
// clear_records separate preparation from what a test measures, and the remaining helpers copy the
// records into vectors.
void SwitchTest::SetUp() {
    KernelHostTest::SetUp();
    hk_chipc_install();
    hk_switch_install();
    saved_debug_ = use_debug;
    saved_vlantype_ = use_vlantype;
    use_debug = 0;
    use_vlantype = 0;
}

void SwitchTest::TearDown() {
    use_debug = saved_debug_;
    use_vlantype = saved_vlantype_;
    KernelHostTest::TearDown();
}

void SwitchTest::bring_up() {
    // On failure the assert leaves only this helper, with the records uncleared.
    ASSERT_EQ(ethHw_Init(), 0);
    clear_records();
}

void SwitchTest::clear_records() {
    hk_mmio_journal_clear();
    hk_switch_mdio_clear();
    hk_printk_clear();
}

std::vector<hk_mdio_op> SwitchTest::mdio_ops() {
    std::vector<hk_mdio_op> ops(hk_switch_mdio_count());
    for (size_t i = 0; i < ops.size(); ++i) hk_switch_mdio_get(i, &ops[i]);
    return ops;
}

std::vector<std::string> SwitchTest::log() {
    std::vector<std::string> lines;
    for (const auto& line : support::printk_lines())
        lines.push_back("<" + std::to_string(line.level) + ">" + line.text);
    return lines;
}

}  // namespace netport_test
