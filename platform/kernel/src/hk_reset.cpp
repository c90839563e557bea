// Return of every part of the host kernel layer to its boot state, and the check of leftovers.
#include "hk_fault.h"
#include "hk_interrupt.h"
#include "hk_internal.h"
#include "hk_reset.h"

// Returns the kernel layer to its boot state part by part, and separately reports what a test left
// behind. The reset clears faults and locks and then settles, so work that is ready runs out
// before the state it uses is dropped. Neither entry point belongs on the interrupt thread, where
// hk_settle faults.
extern "C" void hk_reset(void) {
    hk::fault_reset();
    hk::lock_reset();
    hk_settle();
    hk::modules_reset();
    hk::platform_reset();
    hk::netdev_reset();
    hk::proc_reset();
    hk::gpio_reset();
    hk::pinmux_reset();
    hk::vfs_reset();
    hk::input_reset();
    hk::clocks_reset();
    hk::ledm_layer_reset();
    hk::timers_reset();
    hk::tasklets_reset();
    hk::workqueues_reset();
    hk::sched_reset();
    hk::dma_service_reset();
    hk::user_reset();
    hk::mmio_reset();
    hk::alloc_reset();
    hk::bus_reset();
    hk::clock_reset();
    hk::sleep_reset();
    hk::printk_reset();
    hk::board_reset();
}

extern "C" void hk_check_quiescent(void) {
    // Work still under way may yet release what it holds, so it finishes before leftovers are
    // counted.
    hk_settle();
    hk::check_quiescent_modules();
    hk::check_quiescent_platform();
    hk::check_quiescent_netdev();
    hk::check_quiescent_proc();
    hk::check_quiescent_sched();
    hk::check_quiescent_workqueues();
    hk::check_quiescent_tasks();
    hk::check_quiescent_input();
    hk::check_quiescent_vfs();
    hk::check_quiescent_clocks();
    hk::check_quiescent_ledm_layer();
    if (long live = hk::alloc_leftover()) hk_fault("%ld kernel blocks still allocated", live);
}
