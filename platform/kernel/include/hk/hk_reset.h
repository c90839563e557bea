/* Host kernel layer: return to the state of a fresh boot between tests. */
#ifndef HK_RESET_H
#define HK_RESET_H

#ifdef __cplusplus
extern "C" {
#endif

/* Waits until nothing runs, then clears faults, the kernel log, the journals, allocation plans,
 * board answers, user-space blocks and capabilities, the clocks and jiffies, and forgets every
 * module state, device, driver, timer, interrupt line, proc entry and register region (models are
 * installed again afterwards). */
void hk_reset(void);

/* Faults for what should have been released by now: loaded modules, registered drivers and
 * network devices, devices not freed, requested lines, armed timers, work queues, proc entries,
 * and kernel blocks still allocated. */
void hk_check_quiescent(void);

#ifdef __cplusplus
}
#endif

#endif
