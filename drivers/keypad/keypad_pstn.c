/* The analogue line's events: passed on as keys (a release, then a press), digits collected
 * into the caller number until a second of silence or 32 digits. */
#include <linux/errno.h>
#include <linux/jiffies.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/timer.h>

#include "keypad_input.h"
#include "keypad_log.h"
#include "keypad_proto.h"
#include "keypad_pstn.h"

/* Turns line event codes into key reports and a stored caller number. keypad_pstn_event passes
   some codes straight on, reads the time for code 199, and hands 180 to 195 to pstn_digit. The
   number is finished either by the timer or by a digit beyond the limit, and the `collecting`
   flag, changed under the lock, decides which of them reports it. keypad_pstn_init must run first;
   without the record events are dropped. */
#define PSTN_DIGIT_FIRST 180
#define PSTN_DIGIT_LAST 195
#define PSTN_TIME_EVENT 199
#define PSTN_SILENCE (1 * HZ)

/* The lock covers number, length and collecting, which the timer handler and the event path share.
   The number has no terminating zero here; keypad_pstn_number adds it. */
struct pstn_record {
    spinlock_t lock;
    struct timer_list timer;
    int time[KEYPAD_TIME_FIELDS];
    char number[KEYPAD_PSTN_NUMBER_MAX];
    int length;
    int collecting;
};

static struct pstn_record *pstn;

static const char pstn_digits[] = "0123456789ABCD*#";
/* 199 is not listed because its time has to be read before it is reported. */
static const int pstn_passed[] = { 196, 197, 198, 200, 201, 202, 205, 206 };

/* A release first, so that a repeated event still shows as a change. */
static void pstn_report(int code)
{
    KEYPAD_TRACE("pstn event report:[%x=%d]", code, code);
    keypad_report_key(code, 0);
    keypad_report_key(code, 1);
}

static void pstn_silence(unsigned long data)
{
    struct pstn_record *rec = (struct pstn_record *)data;
    unsigned long flags;
    int done;

    spin_lock_irqsave(&rec->lock, flags);
    /* Taking and clearing the flag in one locked step means a number already ended by pstn_digit
       is not reported again. */
    done = rec->collecting;
    rec->collecting = 0;
    spin_unlock_irqrestore(&rec->lock, flags);
    if (done)
        pstn_report(KEYPAD_PSTN_NUMBER_DONE);
}

/* A full number ends at once; the limit holds while collecting, so the next call starts anew. */
static void pstn_digit(struct pstn_record *rec, int code)
{
    unsigned long flags;
    int full;

    spin_lock_irqsave(&rec->lock, flags);
    /* With 32 digits stored, a further digit closes the number and is itself not kept. */
    full = rec->collecting && rec->length >= KEYPAD_PSTN_NUMBER_MAX;
    if (full) {
        rec->collecting = 0;
    } else if (rec->collecting) {
        rec->number[rec->length++] = pstn_digits[code - PSTN_DIGIT_FIRST];
    } else {
        memset(rec->number, 0, sizeof(rec->number));
        rec->number[0] = pstn_digits[code - PSTN_DIGIT_FIRST];
        rec->length = 1;
        rec->collecting = 1;
    }
    spin_unlock_irqrestore(&rec->lock, flags);
    if (full) {
        del_timer(&rec->timer);
        pstn_report(KEYPAD_PSTN_NUMBER_DONE);
    } else {
        /* Each digit restarts the full second, so the silence counts from the latest one. */
        mod_timer(&rec->timer, jiffies + PSTN_SILENCE);
    }
}

void keypad_pstn_event(int code)
{
    struct pstn_record *rec = pstn;
    unsigned i;

    if (!rec)
        return;
    for (i = 0; i < ARRAY_SIZE(pstn_passed); i++) {
        if (pstn_passed[i] == code) {
            pstn_report(code);
            return;
        }
    }
    if (code == PSTN_TIME_EVENT) {
        if (keypad_line_time(rec->time))
            KEYPAD_ERR("filed to get fsk time.");
        else
            pstn_report(code);
        return;
    }
    if (code >= PSTN_DIGIT_FIRST && code <= PSTN_DIGIT_LAST) {
        pstn_digit(rec, code);
        return;
    }
    KEYPAD_WARN("invalid pstn code[%d]", code);
}

int keypad_pstn_number(char *buf)
{
    struct pstn_record *rec = pstn;
    unsigned long flags;
    int rc = -1;

    if (!rec)
        return -EFAULT;
    spin_lock_irqsave(&rec->lock, flags);
    /* A finished number stays readable until the first digit of the next call clears it. */
    if (!rec->collecting && rec->length > 0) {
        memcpy(buf, rec->number, rec->length);
        buf[rec->length] = 0;
        rc = 0;
    }
    spin_unlock_irqrestore(&rec->lock, flags);
    if (!rc)
        KEYPAD_TRACE("pstn num:%s", buf);
    return rc;
}

int keypad_pstn_time(int time[KEYPAD_TIME_FIELDS])
{
    int rc;

    if (!pstn)
        return -EFAULT;
    rc = keypad_line_time(time);
    KEYPAD_TRACE("pstn fsk:%d,%d,%d,%d", time[0], time[1], time[2], time[3]);
    return rc;
}

int keypad_pstn_control(int value)
{
    KEYPAD_TRACE("pstn control:%d", value);
    return keypad_line_ctrl(value);
}

int keypad_pstn_init(void)
{
    struct pstn_record *rec = kzalloc(sizeof(*rec), GFP_KERNEL);

    if (!rec) {
        KEYPAD_ERR("failed to malloc.");
        return -ENOMEM;
    }
    spin_lock_init(&rec->lock);
    setup_timer(&rec->timer, pstn_silence, (unsigned long)rec);
    /* Published last, once the lock and timer are ready for an event. */
    pstn = rec;
    return 0;
}

void keypad_pstn_exit(void)
{
    struct pstn_record *rec = pstn;

    if (!rec)
        return;
    /* Clearing the pointer turns new events away; del_timer_sync then waits for a running handler,
       which still uses the record, before it is freed. */
    pstn = NULL;
    del_timer_sync(&rec->timer);
    kfree(rec);
}
