/* Host kernel layer: return to the state of a fresh boot between tests. */
#ifndef HK_RESET_H
#define HK_RESET_H

#ifdef __cplusplus
extern "C" {
#endif

/* Clears faults, the kernel log, the journal, allocation plans, board answers and the bus clock,
 * and unmaps every register region (models are installed again afterwards). */
void hk_reset(void);

#ifdef __cplusplus
}
#endif

#endif
