// Interfaces between the parts of the host kernel layer and its hardware models.
#pragma once

#include <mutex>

namespace hk {

// Each part returns to its boot state (hk_reset calls them all).
void fault_reset();
void lock_reset();
void alloc_reset();
void mmio_reset();
void clock_reset();
void printk_reset();
void board_reset();

// Held while a model serves an access; tests' peeks and pokes take it too, so models see
// accesses and test changes in one order.
std::mutex& mmio_mutex();

}  // namespace hk
