/* Host kernel layer: wait queues and completions of process context. */
#ifndef HK_WAIT_H
#define HK_WAIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* A wait queue counts its wake-ups; a sleeper waits for the count to move on. */
typedef struct {
    unsigned long wakeups;
} wait_queue_head_t;

void hk_wait_init(wait_queue_head_t *q);
/* The queue's count before the sleeper checks its condition. */
unsigned long hk_wait_begin(wait_queue_head_t *q);
/* Sleeps until the queue is woken after `seen`: 0; a pending signal (interruptible): -ERESTARTSYS;
 * `timeout` jiffies passed (negative: none): 1. A sleep while atomic is a fault. */
int hk_wait_sleep(wait_queue_head_t *q, unsigned long seen, int interruptible, long timeout);
void hk_wake_up(wait_queue_head_t *q);

struct completion {
    unsigned int done;
    wait_queue_head_t wait;
};

void hk_completion_init(struct completion *x);
void hk_complete(struct completion *x, int all);
/* As the kernel's wait_for_completion forms: `timeout` in jiffies (negative: none). Returns 0 or
 * the jiffies left (at least 1) when completed, 0 on time-out for the timed forms, -ERESTARTSYS
 * on a signal (interruptible). */
long hk_wait_for_completion(struct completion *x, int interruptible, long timeout);

#ifdef __cplusplus
}
#endif

#endif
