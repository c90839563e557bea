// Return of every part of the host kernel layer to its boot state.
#include "hk_internal.h"
#include "hk_reset.h"

extern "C" void hk_reset(void) {
    hk::fault_reset();
    hk::lock_reset();
    hk::mmio_reset();
    hk::alloc_reset();
    hk::clock_reset();
    hk::printk_reset();
    hk::board_reset();
}
