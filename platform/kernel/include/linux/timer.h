/* Kernel timers, run in softirq context once jiffies reach them. */
#ifndef _LINUX_TIMER_H
#define _LINUX_TIMER_H

#include <linux/jiffies.h>
#include <hk/hk_timer.h>

/* Thin kernel-named calls onto the host layer's timers. A timer is initialised, given a function
   and an argument, armed with add_timer or mod_timer, and removed with del_timer or
   del_timer_sync. */
static inline void init_timer(struct timer_list *timer)
{
    hk_timer_init(timer);
}

static inline void setup_timer(struct timer_list *timer, void (*function)(unsigned long),
                               unsigned long data)
{
    /* Initialisation comes before the function and data are filled in. The timer is not armed
       here, so an expiry must still be given. */
    hk_timer_init(timer);
    timer->function = function;
    timer->data = data;
}

static inline void add_timer(struct timer_list *timer)
{
    hk_timer_add(timer);
}

static inline int mod_timer(struct timer_list *timer, unsigned long expires)
{
    return hk_timer_mod(timer, expires);
}

static inline int del_timer(struct timer_list *timer)
{
    return hk_timer_del(timer);
}

static inline int del_timer_sync(struct timer_list *timer)
{
    return hk_timer_del_sync(timer);
}

static inline int timer_pending(const struct timer_list *timer)
{
    return hk_timer_pending(timer);
}

#endif
