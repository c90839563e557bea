/* The task thread "expd": its loop, discovery passes, the chain walk, event handling, the
 * message queue with its synchronous and asynchronous requests, and the accessors. */
#include <linux/bitops.h>
#include <linux/completion.h>
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/interrupt.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/kthread.h>
#include <linux/list.h>
#include <linux/sched.h>
#include <linux/semaphore.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/timer.h>
#include <linux/wait.h>

#include "sidecardrv_log.h"
#include "sidecardrv_model.h"
#include "sidecardrv_msg.h"
#include "sidecardrv_proto.h"
#include "sidecardrv_report.h"
#include "sidecardrv_stats.h"
#include "sidecardrv_task.h"

/* Flag bits. */
#define SCD_RUNNING 0
/* These flags are bit numbers for set_bit and test_bit, not masks: 2 stands for the mask 0x4. The
   hop bits further down are masks. */
#define SCD_STOP 2
#define SCD_ACK_EXPIRED 3
/* The chain needs a walk or a discovery. Set at thread start, when a hop comes online and when no
   hop is left; scd_pass clears it once a hop is present. */
#define SCD_SCAN 4

/* Hop state and info bits. */
#define SCD_HOP_ONLINE 0x10
/* Set when the hardware version of an online hop arrives. Messages go only to hops in this state,
   because their type is known by then. */
#define SCD_HOP_READY 0x40
#define SCD_INFO_ACK 0x1
#define SCD_INFO_SWVER 0x2
#define SCD_INFO_HWVER 0x4

/* Bounds one round of event reading, so an attention line that stays low cannot keep the thread
   from its stop check and other work. */
#define SCD_EVENTS_PER_ROUND 20
#define SCD_ATTENTION_SETTLE_MS 1000

struct sidecardrv_hop {
    int type;
    int state;
    int info;
    u32 hwver;
    u32 swver;
};

/* One record serves the thread, the interrupt handler and the callers. The lock guards the queue,
   message ownership and hop table; flags and counters are atomic, and busy, last_row and last_col
   are used by the thread alone once it runs. */
struct sidecardrv_task {
    struct completion started;
    struct completion stopped;
    wait_queue_head_t wake;
    /* Counts wake-ups, so one given while the thread is still working is found when it next goes
       to sleep. */
    struct semaphore work;
    unsigned long flags;
    wait_queue_head_t sync_wait;
    atomic_t sync_waiters;
    int busy; /* a hop is online: the busy interval */
    /* Interrupts recorded since the thread last reset it; each one adds a pass to the current
       round. */
    atomic_t attention;
    struct list_head queue;
    /* Length of the queue, changed under the lock together with the list but read without it. A
       message already taken by the thread is no longer counted. */
    atomic_t count;
    struct timer_list ack_timer;
    /* The queue, the owners of its messages and the hop table. */
    spinlock_t lock;
    struct sidecardrv_hop hops[EXP_HOPS];
    atomic_t hop_count;
    /* Position of the last key pressed, kept because a key-up event is delivered with it; -1
       before the first press. */
    int last_row;
    int last_col;
    struct task_struct *thread;
};

/* A synchronous caller's completion and whether the thread signalled it. */
struct scd_waiter {
    struct completion done;
    int signalled;
};

static struct sidecardrv_task *scd_task;

static long scd_at_least(int value, int least)
{
    return value < least ? least : value;
}

/* The result is used as jiffies. A negative setting becomes 0, which scd_sleep takes as no
   timeout. */
static long scd_interval(const struct sidecardrv_task *t)
{
    return scd_at_least(t->busy ? use_busy_interval : use_idle_interval, 0);
}

/* Takes no lock itself: the caller holds it, or the record is not published yet. */
static void scd_hop_clear(struct sidecardrv_hop *hop)
{
    hop->type = SCD_TYPE_UNKNOWN;
    hop->state = 0;
    hop->info = 0;
    hop->hwver = 0;
    hop->swver = 0;
}

/* True only when all bits of `state` are set, not just one of them. */
static int scd_hop_state(struct sidecardrv_task *t, int hop, int state)
{
    int set;

    spin_lock(&t->lock);
    set = (t->hops[hop].state & state) == state;
    spin_unlock(&t->lock);
    return set;
}

/* The result is dropped, so a missing input device does not disturb the thread. */
static void scd_deliver(int hop, int code, int row, int col)
{
    sidecardrv_input_report(hop, code, row, col);
}

/* Messages: signalled to a waiter, freed by the thread when sent or when the waiter gave up. */
static void scd_finish(struct sidecardrv_task *t, struct exp_msg *msg)
{
    struct sidecardrv_msg *m = sidecardrv_msg_of(msg);
    int drop;

    spin_lock(&t->lock);
    if (msg->done) {
        struct scd_waiter *waiter = container_of(msg->done, struct scd_waiter, done);

        SCD_TRACE("complete at 0x%08x...", (unsigned int)(uintptr_t)msg->done);
        /* The waiter lives on the caller's stack. Marking and completing it under the lock keeps
           it valid, since scd_wait must take the same lock before it returns. */
        waiter->signalled = 1;
        complete(msg->done);
        msg->done = NULL;
    }
    /* Decided under the lock, because the owner may be changed by a caller giving up. A received
       message that was not abandoned stays with its caller, who may free it as soon as the lock is
       released, so it is not touched after that. */
    drop = (msg->flags & EXP_MSG_SEND) || m->owner == SCD_MSG_ABANDONED;
    spin_unlock(&t->lock);
    if (drop)
        sidecardrv_msg_free(msg);
}

/* From here on the message is marked as taken, so a caller that gives up must leave the freeing to
   scd_finish. Returns NULL on an empty queue. */
static struct exp_msg *scd_dequeue(struct sidecardrv_task *t)
{
    struct exp_msg *msg = NULL;

    spin_lock(&t->lock);
    if (!list_empty(&t->queue)) {
        msg = list_entry(t->queue.next, struct exp_msg, link);
        list_del_init(&msg->link);
        msg->flags &= ~EXP_MSG_QUEUED;
        sidecardrv_msg_of(msg)->owner = SCD_MSG_TAKEN;
        atomic_dec(&t->count);
    }
    spin_unlock(&t->lock);
    return msg;
}

/* Hops from `from` on go offline; readers lose their unread records first. */
static void scd_offline_from(struct sidecardrv_task *t, int from)
{
    int i, was;

    /* Must come before the loop, or the offline records delivered there would be discarded too. */
    sidecardrv_input_reset();
    /* Hops form a chain, so losing hop 2 leaves exactly hops 0 and 1, a count of 2. */
    atomic_set(&t->hop_count, from);
    for (i = from; i < EXP_HOPS; i++) {
        spin_lock(&t->lock);
        was = t->hops[i].state & SCD_HOP_ONLINE;
        scd_hop_clear(&t->hops[i]);
        spin_unlock(&t->lock);
        if (was) {
            SCD_TRACE("hop %d offline....", i);
            scd_deliver(i, EXP_EV_OFFLINE, 0, 0);
        } else {
            SCD_WARN("hop %d run over!", i);
            SCD_COUNT(task_overrun);
        }
    }
    /* With the first hop gone nothing is left to poll: the next pass discovers again, and the idle
       interval applies. */
    if (atomic_read(&t->hop_count) < 1) {
        set_bit(SCD_SCAN, &t->flags);
        t->busy = 0;
    }
}

static void scd_online(struct sidecardrv_task *t, int hop)
{
    int was, type;

    if (hop < 0 || hop >= EXP_HOPS) {
        SCD_ERR("invalid hop,%d", hop);
        SCD_COUNT(task_overrun);
        return;
    }
    spin_lock(&t->lock);
    was = t->hops[hop].state & SCD_HOP_ONLINE;
    t->hops[hop].state |= SCD_HOP_ONLINE;
    type = t->hops[hop].type;
    spin_unlock(&t->lock);
    if (was) {
        SCD_WARN("hop %d online yet!", hop);
        SCD_COUNT(task_overrun);
    } else {
        SCD_TRACE("hop%d online,type%d...", hop, type);
        atomic_inc(&t->hop_count);
        scd_deliver(hop, EXP_EV_ONLINE, 0, 0);
        t->busy = 1;
    }
    /* Set for a repeated report too, so that the next pass looks for modules behind this one. */
    set_bit(SCD_SCAN, &t->flags);
}

/* Version and type are stored in every case, but the ready record is delivered once per
   connection. */
static void scd_hwver(struct sidecardrv_task *t, int hop, u8 id)
{
    int type = sidecardrv_model_type(id), ready = 0;

    spin_lock(&t->lock);
    t->hops[hop].hwver = id;
    t->hops[hop].info |= SCD_INFO_HWVER;
    t->hops[hop].type = type;
    /* Matches online and not yet ready: state 0x10 passes, while 0x50 (already ready) and 0
       (offline) do not. */
    if ((t->hops[hop].state & (SCD_HOP_ONLINE | SCD_HOP_READY)) == SCD_HOP_ONLINE) {
        t->hops[hop].state |= SCD_HOP_READY;
        ready = 1;
    }
    spin_unlock(&t->lock);
    if (ready) {
        SCD_TRACE("hop%d onready,type%d...", hop, type);
        scd_deliver(hop, EXP_EV_READY, 0, 0);
    } else {
        SCD_WARN("hop %d NOT online yet!", hop);
        SCD_COUNT(task_overrun);
    }
}

/* Translates the key index by the hop's model. An unknown key is counted and leaves the last
   position unchanged, so a later key-up still reports the earlier key. */
static void scd_key_down(struct sidecardrv_task *t, int hop, int index)
{
    int type, row, col;

    spin_lock(&t->lock);
    type = t->hops[hop].type;
    spin_unlock(&t->lock);
    if (sidecardrv_model_key(type, index, &row, &col)) {
        SCD_ERR("unindentify key %d", index);
        SCD_COUNT(task_overrun);
        return;
    }
    t->last_row = row;
    t->last_col = col;
    scd_deliver(hop, EXP_EV_KEY_DOWN, row, col);
}

/* The event sink of the protocol layer (task thread only). */
static void scd_apply(int kind, int hop, const u8 *bytes, int count)
{
    struct sidecardrv_task *t = scd_task;

    /* The hop comes from the wire and indexes the hop table below, so it is checked here for every
       kind of event. */
    if (!t || hop < 0 || hop >= EXP_HOPS) {
        SCD_ERR("task NOT init,or invalid args!");
        SCD_COUNT(task_overrun);
        return;
    }
    switch (kind) {
    case SCD_EV_OFFLINE:
        scd_offline_from(t, hop);
        break;
    case SCD_EV_ONLINE:
        scd_online(t, hop);
        break;
    case SCD_EV_KEY_DOWN:
        /* An event without a byte becomes index -1, leaving the refusal to the model lookup. */
        scd_key_down(t, hop, count > 0 ? bytes[0] : -1);
        break;
    case SCD_EV_KEY_UP:
        scd_deliver(hop, EXP_EV_KEY_UP, t->last_row, t->last_col);
        break;
    case SCD_EV_SWVER:
        spin_lock(&t->lock);
        /* Low byte first: bytes 0x34 0x12 give 0x1234. A shorter event stores 0 but still marks
           the version as reported. */
        t->hops[hop].swver = count > 1 ? (u32)bytes[0] | (u32)bytes[1] << 8 : 0;
        t->hops[hop].info |= SCD_INFO_SWVER;
        spin_unlock(&t->lock);
        break;
    case SCD_EV_HWVER:
        scd_hwver(t, hop, count > 0 ? bytes[0] : 0);
        break;
    case SCD_EV_ACK:
        spin_lock(&t->lock);
        t->hops[hop].info |= SCD_INFO_ACK;
        spin_unlock(&t->lock);
        break;
    case SCD_EV_SIGNAL:
        scd_deliver(hop, EXP_EV_SIGNAL, 0, 0);
        break;
    }
}

/* At most `n` events while the attention line is low: the number read. */
static int scd_handle_events(int n)
{
    int i;

    /* A failed read ends the round and is not counted: if the third read fails, the result is 2. */
    for (i = 0; i < n && sidecardrv_hw_pending(); i++) {
        if (sidecardrv_proto_read_event(scd_apply) < 0) {
            SCD_WARN("handle event error!");
            SCD_COUNT(task_evn_failed);
            break;
        }
    }
    return i;
}

/* Each module behind the last one known is asked for by resetting its predecessor. */
static void scd_walk(struct sidecardrv_task *t)
{
    int h, type;

    /* Starts at 1 because hop 0 is found by protocol discovery. The stop flag is checked per hop,
       so unloading need not wait for the whole chain. */
    for (h = 1; h < EXP_HOPS && !test_bit(SCD_STOP, &t->flags); h++) {
        if (!scd_hop_state(t, h, SCD_HOP_ONLINE)) {
            sidecardrv_proto_reset(h - 1);
            scd_handle_events(SCD_EVENTS_PER_ROUND);
            /* A hop that stays silent ends the chain, since later ones are reached only through
               it. */
            if (!scd_hop_state(t, h, SCD_HOP_ONLINE))
                break;
        }
        /* Asks for a report only while the version is unknown; its events make the hop ready
           through scd_hwver. */
        if (!scd_hop_state(t, h, SCD_HOP_READY)) {
            sidecardrv_proto_report(h);
            scd_handle_events(SCD_EVENTS_PER_ROUND);
        }
        spin_lock(&t->lock);
        type = t->hops[h].type;
        spin_unlock(&t->lock);
        /* An adapter is treated as the end of the chain, so nothing is looked for behind it. */
        if (type == SCD_TYPE_ADAPTER)
            break;
    }
}

static void scd_discover(struct sidecardrv_task *t)
{
    int i;

    /* An interrupt before discovery means the line has just been active, so it gets time to settle
       first. */
    if (atomic_read(&t->attention) > 0)
        msleep(SCD_ATTENTION_SETTLE_MS);
    SCD_TRACE("task do discovery,retry=%d,timeout=%d...", use_dis_retry, use_dis_timeout);
    /* Sleeps before each try, the first included. With use_dis_retry at 0 nothing is tried and the
       pass counts as a failed discovery. */
    for (i = 0; i < use_dis_retry && !test_bit(SCD_STOP, &t->flags); i++) {
        msleep((unsigned int)scd_at_least(use_dis_timeout, 0));
        if (sidecardrv_proto_discovery() >= 0) {
            scd_online(t, 0);
            sidecardrv_proto_report(0);
            scd_walk(t);
            return;
        }
    }
    SCD_COUNT(task_dis_failed);
}

/* Runs in timer context and only sets a flag; scd_wait_ack polls it, so no wake-up is needed. */
static void scd_ack_expired(unsigned long data)
{
    struct sidecardrv_task *t = (struct sidecardrv_task *)data;

    set_bit(SCD_ACK_EXPIRED, &t->flags);
}

static int scd_acked(struct sidecardrv_task *t, int hop)
{
    int acked;

    spin_lock(&t->lock);
    acked = t->hops[hop].info & SCD_INFO_ACK;
    spin_unlock(&t->lock);
    return acked;
}

/* A text item waits for its acknowledgement at most SCD_ACK_TICKS; rounds that read nothing
 * give the processor up for a tick. */
static void scd_wait_ack(struct sidecardrv_task *t, int hop)
{
    spin_lock(&t->lock);
    t->hops[hop].info &= ~SCD_INFO_ACK;
    spin_unlock(&t->lock);
    /* Cleared before the timer is armed, otherwise an expiry left from an earlier wait would end
       this one at once. */
    clear_bit(SCD_ACK_EXPIRED, &t->flags);
    mod_timer(&t->ack_timer, jiffies + SCD_ACK_TICKS);
    SCD_TRACE("wait ACK from hop[%d]", hop);
    while (!scd_acked(t, hop) && !test_bit(SCD_ACK_EXPIRED, &t->flags) && !test_bit(SCD_STOP, &t->flags))
        if (!scd_handle_events(SCD_EVENTS_PER_ROUND))
            schedule_timeout_uninterruptible(1);
    /* Also waits for a handler still running, so it cannot set the flag after this wait has ended. */
    del_timer_sync(&t->ack_timer);
    if (!scd_acked(t, hop))
        SCD_WARN("wait for ACK timeout!");
}

/* Each path ends in exactly one scd_finish, which wakes a waiter and settles who frees the
   message; msg must not be used afterwards. */
static void scd_process(struct sidecardrv_task *t, struct exp_msg *msg)
{
    int hop = msg->hop, type, rc;

    if (hop >= EXP_HOPS || !scd_hop_state(t, hop, SCD_HOP_READY)) {
        SCD_WARN("hop %d NOT online yet!", hop);
        SCD_COUNT(task_msg_drop);
        scd_finish(t, msg);
        return;
    }
    SCD_TRACE("process message:%d", msg->cmd);
    spin_lock(&t->lock);
    type = t->hops[hop].type;
    spin_unlock(&t->lock);
    /* Adapts the message to the module's model, so it must come before the frame is built by the
       send or receive call. */
    sidecardrv_model_fix_msg(type, msg);
    rc = msg->flags & EXP_MSG_SEND ? sidecardrv_proto_send_msg(msg) : sidecardrv_proto_recv_msg(msg);
    if (rc) {
        SCD_WARN("invalid msg to process!");
        SCD_COUNT(task_msg_drop);
    } else if ((msg->flags & EXP_MSG_SEND) && (msg->flags & EXP_MSG_ACK)) {
        scd_wait_ack(t, hop);
    }
    scd_finish(t, msg);
}

static void scd_send_messages(struct sidecardrv_task *t)
{
    struct exp_msg *msg;
    long sent = 0;

    /* Stops as soon as the attention line goes low, so module events are read before more messages
       are sent. */
    while (!test_bit(SCD_STOP, &t->flags) && atomic_read(&t->count) > 0 && !sidecardrv_hw_pending()) {
        msg = scd_dequeue(t);
        if (!msg) {
            SCD_WARN("message queue damage!");
            SCD_COUNT(task_msg_overrun);
            break;
        }
        scd_process(t, msg);
        /* Pauses after every use_tx_round + 1 messages: a setting of 3 pauses after the 4th and
           the 8th. The lower bound of 1 prevents a division by zero when the setting is -1. */
        if (++sent % scd_at_least(use_tx_round + 1, 1) == 0) {
            sidecardrv_hw_enable_irq();
            msleep((unsigned int)scd_at_least(use_tx_sleep, 0));
            sidecardrv_hw_disable_irq();
        }
    }
}

/* A discovery that found nothing leaves the scan needed: the next pass discovers again. */
static void scd_pass(struct sidecardrv_task *t)
{
    /* A scan takes the whole pass, so queued messages wait for a later one. The flag is cleared
       only after the walk, because scd_online sets it again for each hop found. */
    if (test_bit(SCD_SCAN, &t->flags)) {
        if (atomic_read(&t->hop_count) > 0)
            scd_walk(t);
        else
            scd_discover(t);
        if (atomic_read(&t->hop_count) > 0)
            clear_bit(SCD_SCAN, &t->flags);
        return;
    }
    /* The first module is checked before any traffic. If it does not answer, or no protocol is
       current, the whole chain goes offline. */
    if (sidecardrv_proto_online() != 1) {
        scd_offline_from(t, 0);
        return;
    }
    scd_handle_events(SCD_EVENTS_PER_ROUND);
    scd_send_messages(t);
}

/* A true result from the semaphore uses up one wake-up; scd_sleep drains the rest. */
static int scd_woken(struct sidecardrv_task *t)
{
    return test_bit(SCD_STOP, &t->flags) || !down_trylock(&t->work);
}

/* The interval, or until woken when it is 0; wake-ups meanwhile make one pass. */
static void scd_sleep(struct sidecardrv_task *t)
{
    long ticks = scd_interval(t);

    if (ticks > 0)
        wait_event_interruptible_timeout(t->wake, scd_woken(t), ticks);
    else
        wait_event_interruptible(t->wake, scd_woken(t));
    while (!down_trylock(&t->work))
        ;
}

static int scd_thread(void *data)
{
    struct sidecardrv_task *t = data;

    complete(&t->started);
    set_bit(SCD_RUNNING, &t->flags);
    set_bit(SCD_SCAN, &t->flags);
    while (!test_bit(SCD_STOP, &t->flags)) {
        set_bit(SCD_RUNNING, &t->flags);
        /* A recorded attention means the handler has already disabled the interrupt, so it is
           disabled here only when there was none. */
        if (atomic_read(&t->attention) <= 0)
            sidecardrv_hw_disable_irq();
        /* Runs one pass more than the attentions recorded: with 2 pending there are three passes,
           the last one after the count has reached 0. */
        for (;;) {
            scd_pass(t);
            if (atomic_read(&t->attention) <= 0)
                break;
            atomic_dec(&t->attention);
            if (test_bit(SCD_STOP, &t->flags))
                break;
        }
        atomic_set(&t->attention, 0);
        /* Waiters of sidecardrv_task_sync are woken once per round and check for themselves
           whether the queue is empty. */
        if (atomic_read(&t->sync_waiters) > 0)
            wake_up_interruptible(&t->sync_wait);
        clear_bit(SCD_RUNNING, &t->flags);
        sidecardrv_hw_enable_irq();
        /* Sending stops while the line is low, so messages may remain; another round starts
           without sleeping. */
        if (sidecardrv_hw_pending() && atomic_read(&t->count) > 0)
            continue;
        scd_sleep(t);
    }
    up(&t->work);
    complete(&t->stopped);
    /* The stopper reaps the thread. */
    while (!kthread_should_stop()) {
        /* The state is set before the condition is tested again: a kthread_stop arriving in
           between makes the thread runnable, so its wake-up is not lost. */
        set_current_state(TASK_INTERRUPTIBLE);
        if (!kthread_should_stop())
            schedule();
    }
    __set_current_state(TASK_RUNNING);
    return 0;
}

/* Interrupt context: the attention is recorded and the thread woken. */
static irqreturn_t scd_attention(int irq, void *dev_id)
{
    struct sidecardrv_task *t = scd_task;

    (void)irq;
    (void)dev_id;
    if (!t) {
        SCD_COUNT(task_overrun);
        return IRQ_HANDLED;
    }
    /* Keeps the interrupt off while the thread does the work; the thread enables it again. */
    sidecardrv_hw_disable_irq();
    SCD_TRACE(" task irq...");
    /* Recorded before the wake-up, so the woken thread finds the attention counted. */
    atomic_inc(&t->attention);
    up(&t->work);
    wake_up_interruptible(&t->wake);
    return IRQ_HANDLED;
}

static void scd_publish(struct sidecardrv_task *t)
{
    spin_lock(&t->lock);
    scd_task = t;
    spin_unlock(&t->lock);
}

/* Returns 0 once the thread has started, -ENOMEM without memory and -EFAULT for any other failure
   or when a task already exists. Failures are undone in reverse order through the labels at the
   end. */
int sidecardrv_task_init(int board)
{
    struct sidecardrv_task *t;
    int i;

    if (scd_task) {
        SCD_ERR("sidecardrv task allready running...");
        return -EFAULT;
    }
    t = kzalloc(sizeof(*t), GFP_KERNEL);
    if (!t) {
        SCD_ERR("failed to malloc!");
        return -ENOMEM;
    }
    init_completion(&t->started);
    init_completion(&t->stopped);
    init_waitqueue_head(&t->wake);
    init_waitqueue_head(&t->sync_wait);
    sema_init(&t->work, 0);
    INIT_LIST_HEAD(&t->queue);
    spin_lock_init(&t->lock);
    setup_timer(&t->ack_timer, scd_ack_expired, (unsigned long)t);
    for (i = 0; i < EXP_HOPS; i++)
        scd_hop_clear(&t->hops[i]);
    t->last_row = -1;
    t->last_col = -1;
    if (sidecardrv_hw_init(board)) {
        SCD_ERR("sidecardrv_hw_init err");
        goto fail_record;
    }
    sidecardrv_hw_set_freq(SCD_FREQ_TASK);
    if (sidecardrv_proto_init()) {
        SCD_ERR("sidecardrv_proto_init err");
        goto fail_hw;
    }
    /* Published before the interrupt is requested, because the handler reaches the record only
       through scd_task. */
    scd_publish(t);
    if (sidecardrv_hw_request_irq(scd_attention)) {
        SCD_ERR("sidecardrv_hw_request_irq err");
        goto fail_proto;
    }
    t->thread = kthread_run(scd_thread, t, "expd");
    if (IS_ERR(t->thread)) {
        SCD_ERR("failed to start thread.");
        goto fail_irq;
    }
    wait_for_completion(&t->started);
    return 0;

fail_irq:
    sidecardrv_hw_free_irq();
fail_proto:
    spin_lock(&t->lock);
    scd_task = NULL;
    spin_unlock(&t->lock);
    sidecardrv_proto_exit();
fail_hw:
    sidecardrv_hw_exit();
fail_record:
    kfree(t);
    return -EFAULT;
}

void sidecardrv_task_exit(void)
{
    struct sidecardrv_task *t = scd_task;
    struct exp_msg *msg;

    if (!t) {
        SCD_ERR("sidecardrv task NOT running...");
        return;
    }
    /* The flag comes before the wake-up, so the thread sees it on waking and leaves its loops. */
    set_bit(SCD_STOP, &t->flags);
    up(&t->work);
    wake_up_interruptible(&t->wake);
    wait_for_completion(&t->stopped);
    kthread_stop(t->thread);
    spin_lock(&t->lock);
    scd_task = NULL;
    spin_unlock(&t->lock);
    /* The thread is gone, so the remaining messages are finished here: waiters are signalled and
       messages to send are freed. */
    while ((msg = scd_dequeue(t)))
        scd_finish(t, msg);
    /* Sync waiters accept a missing task as the end of their wait, so scd_task is cleared before
       this. */
    wake_up_interruptible(&t->sync_wait);
    sidecardrv_hw_free_irq();
    del_timer_sync(&t->ack_timer);
    sidecardrv_proto_exit();
    sidecardrv_hw_exit();
    kfree(t);
}

static struct sidecardrv_task *scd_get(void)
{
    struct sidecardrv_task *t;
    unsigned long flags;

    local_irq_save(flags);
    t = scd_task;
    local_irq_restore(flags);
    return t;
}

void sidecardrv_task_wake(void)
{
    struct sidecardrv_task *t = scd_get();

    if (!t) {
        SCD_WARN("task NOT runing yet...");
        SCD_COUNT(task_overrun);
        return;
    }
    /* Raised before the wake-up: a thread not asleep yet finds the count and does not wait. */
    up(&t->work);
    wake_up_interruptible(&t->wake);
}

/* Queues with the checks of both directions; `limit` refuses a full queue. */
static int scd_enqueue(struct sidecardrv_task *t, struct exp_msg *msg, struct scd_waiter *waiter, int limit)
{
    /* Refuses messages while no hop is known, since no module could take them. */
    if (!msg || !t || atomic_read(&t->hop_count) < 1) {
        SCD_ERR("invalid msg=%p or NO hop!", msg);
        SCD_COUNT(task_msg_failed);
        return -EINVAL;
    }
    spin_lock(&t->lock);
    /* Limited callers fill the queue to SCD_QUEUE_LIMIT - 1 at most: at that length count + 1
       reaches the limit, and -EAGAIN is returned. */
    if (limit && atomic_read(&t->count) + 1 >= SCD_QUEUE_LIMIT) {
        spin_unlock(&t->lock);
        SCD_ERR("tx queue overflow!");
        SCD_COUNT(task_msg_drop);
        return -EAGAIN;
    }
    /* The completion is ready before the message is linked, as the thread may take it as soon as
       the lock is released. */
    if (waiter) {
        init_completion(&waiter->done);
        waiter->signalled = 0;
        msg->done = &waiter->done;
    } else {
        msg->done = NULL;
    }
    msg->flags |= EXP_MSG_QUEUED;
    sidecardrv_msg_of(msg)->owner = SCD_MSG_QUEUED;
    list_add_tail(&msg->link, &t->queue);
    atomic_inc(&t->count);
    spin_unlock(&t->lock);
    sidecardrv_task_wake();
    return 0;
}

/* Whether the caller frees a message it gives up: one still queued is unlinked; one the
 * thread has taken is left to it, without its completion. */
static int scd_give_up_locked(struct sidecardrv_task *t, struct exp_msg *msg)
{
    struct sidecardrv_msg *m = sidecardrv_msg_of(msg);

    /* The completion is on the caller's stack and about to vanish, so scd_finish must not find it
       any more. */
    msg->done = NULL;
    if (m->owner == SCD_MSG_QUEUED) {
        list_del_init(&msg->link);
        atomic_dec(&t->count);
    } else if (m->owner == SCD_MSG_TAKEN) {
        /* Tells scd_finish to free the message, even a received one, because nobody else will. */
        m->owner = SCD_MSG_ABANDONED;
        return 0;
    }
    return 1;
}

/* The remaining wait once the thread signalled; else the message is given up and -EIO. */
static long scd_wait(struct sidecardrv_task *t, struct exp_msg *msg, struct scd_waiter *waiter)
{
    long left = wait_for_completion_interruptible_timeout(&waiter->done,
                                                          scd_at_least(use_synctimeout, 1));
    int mine;

    spin_lock(&t->lock);
    /* The mark decides, not the wait's result: the thread may signal just after a timeout or an
       interruption. A sent message may be freed by then, so it is not touched, and a `left` of 0
       or less is returned as 1. */
    if (waiter->signalled) {
        spin_unlock(&t->lock);
        return left > 0 ? left : 1;
    }
    mine = scd_give_up_locked(t, msg);
    spin_unlock(&t->lock);
    if (mine)
        sidecardrv_msg_free(msg);
    SCD_ERR("wait completion timeout,%ld", left);
    return -EIO;
}

/* Queued, waited for when asked; a message refused before it was queued is freed here. */
static long scd_queue(struct sidecardrv_task *t, struct exp_msg *msg, int wait, int limit)
{
    struct scd_waiter waiter;
    /* Returns 0 for a message queued without waiting, the remaining time after a completed wait,
       or a negative error. */
    long rc = msg->hop >= EXP_HOPS ? -EINVAL : scd_enqueue(t, msg, wait ? &waiter : NULL, limit);

    if (rc) {
        sidecardrv_msg_free(msg);
        return rc;
    }
    return wait ? scd_wait(t, msg, &waiter) : 0;
}

int sidecardrv_task_send_safe(struct exp_msg *msg, int wait)
{
    int cmd, hop;

    if (!msg)
        return -EINVAL;
    /* Copied for the log, because the message may be freed before scd_queue returns. */
    cmd = msg->cmd;
    hop = msg->hop;
    /* Takes over the message whatever the result, so the caller must not free it. Each failure, a
       full queue or a timeout included, is returned as -EINVAL. */
    if (scd_queue(scd_get(), msg, wait, 1) >= 0)
        return 0;
    SCD_ERR("failed to send msg,%d ,%d,%p", cmd, hop, msg);
    SCD_COUNT(task_msg_failed);
    return -EINVAL;
}

int sidecardrv_task_recv_safe(struct exp_msg *msg)
{
    int cmd;

    if (!msg)
        return -EINVAL;
    cmd = msg->cmd;
    /* Waits in every case and ignores the queue limit. On success a message without EXP_MSG_SEND
       still belongs to the caller, who reads the answer from it; on failure it must not be used
       again. */
    if (scd_queue(scd_get(), msg, 1, 0) >= 0)
        return 0;
    SCD_ERR("failed to recv msg,%d,%p", cmd, msg);
    SCD_COUNT(task_msg_failed);
    return -EINVAL;
}

int sidecardrv_task_sync(void)
{
    struct sidecardrv_task *t = scd_get();

    if (!t) {
        SCD_COUNT(task_overrun);
        return -EFAULT;
    }
    if (atomic_read(&t->count) > 0) {
        atomic_inc(&t->sync_waiters);
        /* The count falls when the thread takes a message, so an empty queue does not mean the
           last one has been sent. */
        wait_event_interruptible(t->sync_wait, atomic_read(&t->count) == 0 || !scd_get());
        atomic_dec(&t->sync_waiters);
    }
    return 0;
}

int sidecardrv_task_hops(void)
{
    struct sidecardrv_task *t = scd_get();

    return t ? atomic_read(&t->hop_count) : 0;
}

int sidecardrv_task_hop_type(int hop)
{
    struct sidecardrv_task *t = scd_get();
    int type = SCD_TYPE_UNKNOWN;

    /* The type is given only for an online hop whose hardware version has arrived; other requests
       are counted and get SCD_TYPE_UNKNOWN. */
    if (t && hop >= 0 && hop < EXP_HOPS) {
        spin_lock(&t->lock);
        if ((t->hops[hop].state & SCD_HOP_ONLINE) && (t->hops[hop].info & SCD_INFO_HWVER))
            type = t->hops[hop].type;
        spin_unlock(&t->lock);
        if (type != SCD_TYPE_UNKNOWN)
            return type;
    }
    SCD_COUNT(task_overrun);
    return SCD_TYPE_UNKNOWN;
}

/* `info` both names the bit that must be set and selects the field to read. On failure *version is
   0 and the result -EFAULT. */
static int scd_version(int hop, int info, u32 *version)
{
    struct sidecardrv_task *t = scd_get();
    int known = 0;

    *version = 0;
    if (t && hop >= 0 && hop < EXP_HOPS) {
        spin_lock(&t->lock);
        known = (t->hops[hop].state & SCD_HOP_ONLINE) && (t->hops[hop].info & info);
        if (known)
            *version = info == SCD_INFO_HWVER ? t->hops[hop].hwver : t->hops[hop].swver;
        spin_unlock(&t->lock);
    }
    if (known)
        return 0;
    SCD_WARN("hw version NOT report yet!");
    return -EFAULT;
}

int sidecardrv_task_hwver(int hop, u32 *version)
{
    return scd_version(hop, SCD_INFO_HWVER, version);
}

int sidecardrv_task_swver(int hop, u32 *version)
{
    return scd_version(hop, SCD_INFO_SWVER, version);
}

/* Messages still queued, without one being processed; 0 when there is no task. */
int sidecardrv_task_msg_count(void)
{
    struct sidecardrv_task *t = scd_get();

    return t ? atomic_read(&t->count) : 0;
}
