/* Host kernel layer: kernel timers, run on the interrupt thread when jiffies reach them. */
#ifndef HK_TIMER_H
#define HK_TIMER_H

#ifdef __cplusplus
extern "C" {
#endif

/* The layer's bookkeeping inside a timer; all zero is an idle timer. */
struct hk_timer_node {
    unsigned long seq;
    int queued;
};

struct timer_list {
    struct hk_timer_node hk;
    unsigned long expires;
    void (*function)(unsigned long);
    unsigned long data;
};

void hk_timer_init(struct timer_list *timer);
/* Arms at timer->expires; a timer armed already is a fault. */
void hk_timer_add(struct timer_list *timer);
/* Arms at `expires`: 1 when the timer was armed before, else 0. */
int hk_timer_mod(struct timer_list *timer, unsigned long expires);
/* Disarms: 1 when it was armed. The sync form also waits for a running handler. */
int hk_timer_del(struct timer_list *timer);
int hk_timer_del_sync(struct timer_list *timer);
int hk_timer_pending(const struct timer_list *timer);

#ifdef __cplusplus
}
#endif

#endif
