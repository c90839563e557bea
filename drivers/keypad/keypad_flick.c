/* The flicker engine: a pool of slots, the timer that counts ticks while slots are active, and
 * the work item that switches the LEDs of the slots whose time has come. */
#include <linux/errno.h>
#include <linux/jiffies.h>
#include <linux/list.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/timer.h>
#include <linux/workqueue.h>

#include "keypad_flick.h"
#include "keypad_led.h"
#include "keypad_log.h"

/* Blinks LEDs in software from a fixed set of slots that move between a pool and an active list.
   Setting a policy turns its times into ticks and activates a slot; the timer advances the shared
   tick and queues the work, which compares that tick with each slot's next change and writes the
   LED word. The spinlock guards the lists and slot fields between setting, reading, stopping and
   the work. Initialisation has to succeed before the other calls do anything. */
struct flick_slot {
    u32 mask[2];
    /* Tick at which the LEDs change next. */
    u32 next;
    u16 toggles;
    /* On and off times are held in ticks, not milliseconds. */
    u16 on;
    u16 off;
    struct list_head node;
};

struct flick_master {
    spinlock_t lock;
    struct timer_list timer;
    struct workqueue_struct *wq;
    struct work_struct work;
    u32 tick;
    struct flick_slot slots[KEYPAD_FLICK_SLOTS];
    struct list_head active;
    struct list_head pool;
};

/* NULL while there is no engine; the entry points test it before touching anything. */
static struct flick_master *master;

int keypad_flick_resolution(void)
{
    return use_ledinterval < KEYPAD_FLICK_MIN_MS ? KEYPAD_FLICK_MIN_MS : use_ledinterval;
}

static unsigned long flick_period(void)
{
    /* Division drops the fraction of a jiffy: at HZ 100, 10 ms gives 1 jiffy and 25 ms gives 2. */
    return (unsigned long)keypad_flick_resolution() * HZ / 1000;
}

/* Counts a tick while slots are active; the work does the switching. */
static void flick_timer(unsigned long data)
{
    struct flick_master *m = (struct flick_master *)data;

    if (list_empty(&m->active))
        return;
    m->tick++;
    /* Queuing does nothing while the work is still pending, so one run may have to cover several
       ticks. */
    queue_work(m->wq, &m->work);
    mod_timer(&m->timer, jiffies + flick_period());
}

/* Slots whose next tick has come switch their LEDs off (odd toggles) or on (even toggles); all
 * changes of one tick go out as one word. */
static void flick_work(struct work_struct *work)
{
    struct flick_master *m = container_of(work, struct flick_master, work);
    struct flick_slot *slot;
    unsigned long flags;
    u32 word = keypad_led_get(-1), copy = word;

    spin_lock_irqsave(&m->lock, flags);
    list_for_each_entry(slot, &m->active, node) {
        /* The signed difference keeps the order right when the tick wraps: tick 2 against next
           0xFFFFFFFF gives 3, which is due, while tick 5 against 8 gives -3, which is not. A slot
           whose tick was passed over is still caught. */
        if ((s32)(m->tick - slot->next) < 0)
            continue;
        /* Counting first makes the first change an odd one, to off. With on 5 and off 3, set at
           tick 0, the LEDs go off at 5, on at 8 and off at 13. */
        slot->toggles++;
        if (slot->toggles & 1) {
            copy &= ~slot->mask[0];
            slot->next = m->tick + slot->off;
        } else {
            copy |= slot->mask[0];
            slot->next = m->tick + slot->on;
        }
    }
    spin_unlock_irqrestore(&m->lock, flags);
    if (copy != word)
        keypad_led_set(-1, copy);
}

/* A policy with the mask of an active slot reuses that slot, so setting it again replaces its
   times instead of using up another. Otherwise a pool slot goes to the head of the active list;
   NULL means the pool is empty. The caller holds the lock. */
static struct flick_slot *flick_slot_of(struct flick_master *m, const struct keypad_flick_policy *p)
{
    struct flick_slot *slot;

    list_for_each_entry(slot, &m->active, node)
        if (slot->mask[0] == p->mask_low && slot->mask[1] == p->mask_high)
            return slot;
    if (list_empty(&m->pool))
        return NULL;
    slot = list_first_entry(&m->pool, struct flick_slot, node);
    list_del(&slot->node);
    list_add(&slot->node, &m->active);
    slot->mask[0] = p->mask_low;
    slot->mask[1] = p->mask_high;
    return slot;
}

/* The mask limited to the LEDs that exist, the times raised to the resolution: false for a
 * policy that names no LED. */
static int flick_adjust(struct keypad_flick_policy *p, int index, int resolution)
{
    p->mask_low &= keypad_led_exist();
    p->mask_high = 0;
    if (!p->mask_low) {
        KEYPAD_ERR("flick NULL mask at %d!", index);
        return 0;
    }
    if (p->on_ms < resolution) {
        KEYPAD_WARN("flick invalid on interval,fix to %d ms,at %d", resolution, index);
        p->on_ms = (u16)resolution;
    }
    if (p->off_ms < resolution) {
        KEYPAD_WARN("flick invalid off interval,fix to %d ms,at %d", resolution, index);
        p->off_ms = (u16)resolution;
    }
    return 1;
}

int keypad_flick_set(struct keypad_flick_policy *policies, int count)
{
    struct flick_master *m = master;
    int resolution = keypad_flick_resolution(), applied, was_idle;
    unsigned long flags;

    if (!m)
        return -EFAULT;
    spin_lock_irqsave(&m->lock, flags);
    was_idle = list_empty(&m->active);
    /* The count may restart only while no active slot has a next tick measured against it. */
    if (was_idle)
        m->tick = 0;
    for (applied = 0; applied < count; applied++) {
        struct keypad_flick_policy *p = &policies[applied];
        struct flick_slot *slot;

        if (!flick_adjust(p, applied, resolution))
            break;
        slot = flick_slot_of(m, p);
        if (!slot) {
            KEYPAD_ERR("flick run out of timer,max=%d!", KEYPAD_FLICK_SLOTS);
            break;
        }
        /* Whole ticks only: 55 ms at a resolution of 10 gives 5. The adjustment above has raised
           the time to at least one resolution, so the result is not 0. */
        slot->on = (u16)(p->on_ms / resolution);
        slot->off = (u16)(p->off_ms / resolution);
        slot->toggles = 0;
        slot->next = m->tick + slot->on;
    }
    /* Armed only on the change from idle to active; after that the timer re-arms itself, and
       arming it here again would push back the tick under way. */
    if (was_idle && !list_empty(&m->active))
        mod_timer(&m->timer, jiffies + flick_period());
    spin_unlock_irqrestore(&m->lock, flags);
    return applied;
}

int keypad_flick_get(struct keypad_flick_policy *policies, int count)
{
    struct flick_master *m = master;
    struct flick_slot *slot;
    int resolution = keypad_flick_resolution(), copied = 0;
    unsigned long flags;

    if (!m)
        return -EFAULT;
    spin_lock_irqsave(&m->lock, flags);
    list_for_each_entry(slot, &m->active, node) {
        if (copied >= count)
            break;
        policies[copied].mask_low = slot->mask[0];
        policies[copied].mask_high = slot->mask[1];
        policies[copied].reserved = 0;
        /* Ticks are turned back with the present resolution, so rounding shows: 55 ms set at 10
           reads back as 50. */
        policies[copied].on_ms = (u16)(slot->on * resolution);
        policies[copied].off_ms = (u16)(slot->off * resolution);
        copied++;
    }
    spin_unlock_irqrestore(&m->lock, flags);
    return copied;
}

/* With no slot active the timer does not arm itself again: stopping it after that holds. */
static void flick_stop(struct flick_master *m)
{
    struct flick_slot *slot, *next;
    unsigned long flags;

    spin_lock_irqsave(&m->lock, flags);
    /* The safe form is needed because each slot is moved to another list during the walk. */
    list_for_each_entry_safe(slot, next, &m->active, node) {
        list_del(&slot->node);
        list_add(&slot->node, &m->pool);
    }
    m->tick = 0;
    spin_unlock_irqrestore(&m->lock, flags);
    del_timer_sync(&m->timer);
}

int keypad_flick_stop(void)
{
    if (!master)
        return -EFAULT;
    flick_stop(master);
    return 0;
}

int keypad_flick_init(void)
{
    struct flick_master *m;
    int i;

    if (master)
        return -EFAULT;
    m = kzalloc(sizeof(*m), GFP_KERNEL);
    if (!m)
        return -ENOMEM;
    /* A single thread keeps runs of the work from overlapping. */
    m->wq = create_singlethread_workqueue("kled");
    if (!m->wq) {
        KEYPAD_ERR("falied to create_singlethread_workqueue for led flick");
        kfree(m);
        return -EFAULT;
    }
    spin_lock_init(&m->lock);
    INIT_WORK(&m->work, flick_work);
    setup_timer(&m->timer, flick_timer, (unsigned long)m);
    INIT_LIST_HEAD(&m->active);
    INIT_LIST_HEAD(&m->pool);
    for (i = 0; i < KEYPAD_FLICK_SLOTS; i++)
        list_add_tail(&m->slots[i].node, &m->pool);
    /* Published last, since a non-NULL master tells the other functions that the lock, lists and
       queue are ready. */
    master = m;
    return 0;
}

void keypad_flick_exit(void)
{
    struct flick_master *m = master;

    if (!m)
        return;
    /* The order matters: clearing master turns new calls away, stopping the timer ends the queuing
       of work, and destroying the queue finishes work that still uses `m`, which can then be
       freed. */
    master = NULL;
    flick_stop(m);
    destroy_workqueue(m->wq);
    kfree(m);
}
