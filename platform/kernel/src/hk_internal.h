// Interfaces between the parts of the host kernel layer and its hardware models.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct file_operations;
struct ifreq;
struct task_struct;
struct timer_list;

namespace hk {

// A context that does not hold the processor waits while another holds it: nothing else runs
// while interrupts are masked, so no other busy-wait or sleep moves the bus clock meanwhile.
void processor_wait();

// Each part returns to its boot state (hk_reset calls them all).
void fault_reset();
void lock_reset();
void alloc_reset();
void mmio_reset();
void clock_reset();
void printk_reset();
void board_reset();
void sched_reset();
void timers_reset();
void tasklets_reset();
void workqueues_reset();
void modules_reset();
void platform_reset();
void user_reset();
void bus_reset();
void dma_service_reset();
void netdev_reset();
void proc_reset();
void gpio_reset();
void pinmux_reset();
void vfs_reset();
void input_reset();
void clocks_reset();
void ledm_layer_reset();
void sleep_reset();

// Held while a model serves an access; tests' peeks and pokes take it too, so models see
// accesses and test changes in one order.
std::mutex& mmio_mutex();

// Allocations that are not heap blocks of the caller (work queues, interrupt actions, proc
// entries): true when the planned failure is due; counted among live blocks until released.
bool alloc_take();
void alloc_release();
// Live blocks beyond those at the last reset.
long alloc_leftover();

// Kernel blocks get 32-bit bus addresses (the low 12 bits those of the host address).
void bus_add(const void* block, size_t size);
void bus_remove(const void* block);
// Host memory of [bus, bus + length) when it lies inside one block, else nullptr.
void* bus_span(uint32_t bus, size_t length);

// Scheduling: the interrupt thread, timers, tasklets, NAPI and work queues share one mutex and
// one condition, notified on every change.
std::mutex& sched_mutex();
void sched_changed_locked();
void sched_wait(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout);

enum Softirq : unsigned {
    SOFTIRQ_TIMER = 1u << 0,
    SOFTIRQ_NET_TX = 1u << 1,
    SOFTIRQ_NET_RX = 1u << 2,
    SOFTIRQ_TASKLET = 1u << 3,
};
void raise_softirq_locked(unsigned bits);
bool on_irq_thread();
// A handler of the layer itself on a line (shared, not counted as a driver's allocation).
void irq_attach(unsigned int irq, int (*handler)(int, void*), const char* name);

// GPIO lines for the models: a watcher hears every change of a line's level or direction (with
// the GPIO lock held; it may drive lines itself). Watching twice is watching once.
using GpioWatcher = void (*)(void* model, unsigned int gpio, int level, bool output, uint64_t bus_ns);
void gpio_watch(unsigned int gpio, GpioWatcher watcher, void* model);
// A read watcher hears every read of a line's level before it is taken (with the GPIO lock
// held; it may script the line). Watching twice is watching once.
using GpioReadWatcher = void (*)(void* model, unsigned int gpio, uint64_t bus_ns);
void gpio_watch_reads(unsigned int gpio, GpioReadWatcher watcher, void* model);
// The lock of the GPIO lines, held while watchers run: a model that changes its state from a
// test's thread takes it first, so its watchers see the changes in one order.
std::recursive_mutex& gpio_mutex();
// The bus clock moved: scripted outside levels that fell due are applied.
void gpio_bus_advanced();
void pinmux_install();

// Sleepers of wait queues, completions and task states share one mutex and condition.
std::mutex& wait_mutex();
std::condition_variable& wait_changed();
bool signal_pending_locked(task_struct* task);
// Jiffies of a deadline `timeout` from now (-1 for none), and what is left of it.
long deadline_after(long timeout);
long jiffies_left(long deadline);
// One wait on the condition, bounded by the deadline (-1: none).
void wait_a_while(std::unique_lock<std::mutex>& lock, long deadline);
// Records a sleep of process context; true when it is to end at once.
bool sleep_note(uint64_t us, const char* what);

// Virtual time behind jiffies, and what a timer due at `jiffy` still waits.
std::chrono::nanoseconds until_jiffy(unsigned long jiffy);

// Timers (with sched_mutex held, except timer_run_due on the interrupt thread).
void timer_add_locked(struct timer_list* timer, unsigned long expires);
bool timer_del_locked(struct timer_list* timer);
bool timer_running_locked(const struct timer_list* timer);
bool timer_next_locked(unsigned long* expires);
bool timer_due_locked();
void timer_run_due();
size_t timers_pending_locked();

// Softirq work of the other parts, run on the interrupt thread.
bool tasklet_runnable_locked();
void tasklet_run();
void net_tx_action();
void net_rx_action();
void napi_reset_locked();

bool workqueues_busy_locked();

// The SIOCETHTOOL request of the ifreq (copied in), under the configuration lock.
int dev_ethtool(ifreq* ifr);

// The DMA controller's interrupt state per channel (hw) for the DMA service (src).
unsigned dmac_channel_status(unsigned channel);
// Devices move on while interrupt context runs: called between its items, with the global lock.
void devices_tick();

// Leftovers that a test should have released, reported as faults.
void check_quiescent_modules();
void check_quiescent_platform();
void check_quiescent_netdev();
void check_quiescent_proc();
void check_quiescent_sched();
void check_quiescent_workqueues();
void check_quiescent_tasks();
void check_quiescent_vfs();
void check_quiescent_input();
void check_quiescent_clocks();
void check_quiescent_ledm_layer();

// A character device of the layer itself (not a driver's leftover).
void chrdev_register_internal(unsigned int major, const char* name, const file_operations* fops);

}  // namespace hk
