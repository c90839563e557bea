/* Host kernel layer: the single-processor exclusion behind interrupt masking and spin locks. */
#ifndef HK_LOCK_H
#define HK_LOCK_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * One global lock stands for the processor: a thread holds it while it has local interrupts
 * masked or a preemption count above 0 (spin locks, bottom halves, preemption), and releases it
 * when both are back to none. A second thread that masks interrupts waits for the first.
 */
unsigned long hk_irq_save(void);
void hk_irq_restore(unsigned long flags);
void hk_irq_disable(void);
void hk_irq_enable(void);
int hk_irqs_disabled(void);
void hk_preempt_disable(void);
void hk_preempt_enable(void);
/* True while this thread holds the global lock. */
int hk_in_atomic(void);

/* Records a fault when this thread may not sleep; `what` names the sleeping call. */
void hk_might_sleep(const char *what);

#ifdef __cplusplus
}
#endif

#endif
