/* The layer's test module: parameters, init and exit, proc entries, user copies and a FIFO,
 * over the shadow headers. */
#include <linux/err.h>
#include <linux/kernel.h>
#include <linux/kfifo.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/stat.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "hk_test_module.h"

/* Gives the tests a module with parameters of six types, counted init and exit calls, three proc
   entries, user-copy wrappers and one kfifo. All state is static; test_module_read takes a
   snapshot of the parameters and counters. A result set with test_module_init_result has to be in
   place before init runs. The FIFO functions work on the single `fifo` pointer, so they need a
   successful test_fifo_create first. */
static int number = 7;
module_param(number, int, 0644);
static int flag;
module_param(flag, bool, 0644);
/* invbool stores the opposite of the value given, so negated=1 leaves 0 here. */
static int negated;
module_param(negated, invbool, 0644);
static unsigned int count = 3;
module_param(count, uint, 0644);
static unsigned long big;
module_param(big, ulong, 0644);
static char *text = "default";
module_param(text, charp, 0644);
MODULE_PARM_DESC(number, "a number");

static int inits, exits, init_result;

static int __init test_module_init(void)
{
    /* Counted before the result is returned, so an init that fails still shows up. */
    inits++;
    return init_result;
}

static void __exit test_module_exit(void)
{
    exits++;
}

module_init(test_module_init);
module_exit(test_module_exit);
MODULE_VERSION("0.1");
MODULE_LICENSE("GPL");

void test_module_read(struct test_module_state *state)
{
    state->number = number;
    state->flag = flag;
    state->negated = negated;
    state->count = count;
    state->big = big;
    /* Only the pointer is copied; the string stays with the parameter. */
    state->text = text;
    state->inits = inits;
    state->exits = exits;
}

void test_module_init_result(int result)
{
    init_result = result;
}

/* proc entries */
#define SINK_MAX 64
static struct proc_dir_entry *dir;
static int number_lines;
static char sink[SINK_MAX + 1];

/* Each read gives whole lines from line `off` on, with *start as the number of lines given. */
static int numbers_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
    int len = 0, line = (int)off;

    (void)data;
    /* A line takes 11 bytes plus the terminator sprintf adds, hence 12. With `count` 100 the loop
       stops at `len` 88, after 8 lines, and *start becomes 8, which moves the next `off` on by 8
       lines rather than 88 bytes. */
    while (line < number_lines && len + 12 < count)
        len += sprintf(page + len, "line %05d\n", line++);
    if (line >= number_lines)
        *eof = 1;
    *start = (char *)(long)(line - (int)off);
    return len;
}

static int plain_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
    (void)start;
    (void)off;
    (void)count;
    *eof = 1;
    return sprintf(page, "%s\n", (const char *)data);
}

static int sink_write(struct file *file, const char __user *buffer, unsigned long len, void *data)
{
    (void)file;
    (void)data;
    /* Checked before the copy; the extra byte in `sink` leaves room for the terminator even at the
       full 64. */
    if (len > SINK_MAX)
        return -EINVAL;
    /* copy_from_user returns the number of bytes it could not copy, so anything but 0 is a
       failure. */
    if (copy_from_user(sink, buffer, len))
        return -EFAULT;
    sink[len] = 0;
    return (int)len;
}

int test_proc_create(int lines)
{
    struct proc_dir_entry *entry;

    number_lines = lines;
    dir = proc_mkdir("test", NULL);
    /* Only a missing directory gives 0; an entry that cannot be created is skipped and the result
       is still 1. */
    if (!dir)
        return 0;
    entry = create_proc_entry("numbers", 0444, dir);
    if (entry)
        entry->read_proc = numbers_read;
    entry = create_proc_entry("plain", 0, dir);
    if (entry) {
        entry->read_proc = plain_read;
        entry->data = "plain text";
    }
    entry = create_proc_entry("sink", S_IRUGO | S_IWUSR, dir);
    if (entry)
        entry->write_proc = sink_write;
    return 1;
}

void test_proc_remove(void)
{
    /* The entries go before the directory that holds them. */
    remove_proc_entry("numbers", dir);
    remove_proc_entry("plain", dir);
    remove_proc_entry("sink", dir);
    remove_proc_entry("test", NULL);
}

const char *test_proc_sink(void)
{
    return sink;
}

int test_get_user(const int *user, int *value)
{
    return get_user(*value, user);
}

int test_put_user(int *user, int value)
{
    return put_user(value, user);
}

int test_access_ok(const void *user, unsigned long size)
{
    return access_ok(VERIFY_READ, user, size);
}

/* FIFO */
static DEFINE_SPINLOCK(fifo_lock);
static struct kfifo *fifo;

int test_fifo_create(unsigned int size)
{
    fifo = kfifo_alloc(size, GFP_KERNEL, &fifo_lock);
    if (IS_ERR(fifo)) {
        fifo = NULL;
        return (int)PTR_ERR(ERR_PTR(-ENOMEM));
    }
    return 0;
}

void test_fifo_free(void)
{
    kfifo_free(fifo);
    fifo = NULL;
}

unsigned int test_fifo_put(const void *data, unsigned int len)
{
    /* Stores only what fits, so the result can be less than `len`. */
    return kfifo_put(fifo, data, len);
}

unsigned int test_fifo_get(void *data, unsigned int len)
{
    return kfifo_get(fifo, data, len);
}

unsigned int test_fifo_len(void)
{
    return kfifo_len(fifo);
}

/* kfifo's indices run on without wrapping at the size, so *in - *out is the number of bytes held. */
void test_fifo_indices(unsigned int *in, unsigned int *out, unsigned int *size)
{
    *in = fifo->in;
    *out = fifo->out;
    *size = fifo->size;
}
