/* Kernel C code over the shadow headers, called by the layer's tests. */
#include <linux/bitmap.h>
#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/preempt.h>
#include <linux/slab.h>
#include <linux/spinlock.h>

#include "hk_test_driver.h"

/* Runs kernel primitives on behalf of the tests: atomic sections, sleeping calls, allocation,
   delays, register access, printk and bit operations. Most functions pass straight through to one
   kernel call, so the test sees that call's own result. test_atomic instead wraps a caller's
   callback in the chosen kind of atomic section. One static spinlock serves the lock forms and one
   static mutex the mutex calls, so the mutex stays held between calls until test_mutex_unlock. */
static DEFINE_SPINLOCK(test_lock);
static DEFINE_MUTEX(test_mutex);

/* `inside` must not ask for another lock form, because they all take the same non-recursive
   test_lock. */
void test_atomic(enum test_atomic_form form, void (*inside)(void *), void *arg)
{
    unsigned long flags;

    switch (form) {
    case TEST_IRQ_SAVE:
        local_irq_save(flags);
        inside(arg);
        /* Puts back the interrupt state found on entry, so this form nests; TEST_IRQ_DISABLE turns
           interrupts on at the end whatever they were before. */
        local_irq_restore(flags);
        break;
    case TEST_IRQ_DISABLE:
        local_irq_disable();
        inside(arg);
        local_irq_enable();
        break;
    case TEST_SPIN_LOCK:
        spin_lock(&test_lock);
        inside(arg);
        spin_unlock(&test_lock);
        break;
    case TEST_SPIN_LOCK_IRQSAVE:
        spin_lock_irqsave(&test_lock, flags);
        inside(arg);
        spin_unlock_irqrestore(&test_lock, flags);
        break;
    case TEST_SPIN_LOCK_IRQ:
        spin_lock_irq(&test_lock);
        inside(arg);
        spin_unlock_irq(&test_lock);
        break;
    case TEST_SPIN_LOCK_BH:
        spin_lock_bh(&test_lock);
        inside(arg);
        spin_unlock_bh(&test_lock);
        break;
    case TEST_BH_DISABLE:
        local_bh_disable();
        inside(arg);
        local_bh_enable();
        break;
    case TEST_PREEMPT_DISABLE:
    default:
        preempt_disable();
        inside(arg);
        preempt_enable();
        break;
    }
}

int test_irqs_disabled(void)
{
    return irqs_disabled();
}

int test_in_atomic(void)
{
    return in_atomic();
}

void test_msleep(unsigned int ms)
{
    msleep(ms);
}

void test_mutex_lock(void)
{
    mutex_lock(&test_mutex);
}

int test_mutex_trylock(void)
{
    /* Gives 1 when the mutex was taken and 0 when it was already held. */
    return mutex_trylock(&test_mutex);
}

void test_mutex_unlock(void)
{
    mutex_unlock(&test_mutex);
}

int test_mutex_is_locked(void)
{
    return mutex_is_locked(&test_mutex);
}

void *test_kmalloc(size_t size, int atomic)
{
    /* GFP_KERNEL may sleep, so a call from inside an atomic section needs `atomic` nonzero. */
    return kmalloc(size, atomic ? GFP_ATOMIC : GFP_KERNEL);
}

void *test_kzalloc(size_t size)
{
    return kzalloc(size, GFP_KERNEL);
}

void test_kfree(const void *block)
{
    kfree(block);
}

void test_udelay(unsigned long us)
{
    udelay(us);
}

void test_ndelay(unsigned long ns)
{
    ndelay(ns);
}

void test_mdelay(unsigned long ms)
{
    mdelay(ms);
}

uint32_t test_readl(unsigned long addr)
{
    return readl((void __iomem *)addr);
}

uint16_t test_readw(unsigned long addr)
{
    return readw((void __iomem *)addr);
}

void test_writel(uint32_t value, unsigned long addr)
{
    writel(value, (void __iomem *)addr);
}

void test_writeb(uint8_t value, unsigned long addr)
{
    writeb(value, (void __iomem *)addr);
}

/* Lines with and without a level, split over calls, several in one call, colour codes. */
void test_printk_sample(void)
{
    printk(KERN_ERR "\033[1;31m" "error %d" "\033[0m\n", 7);
    printk(KERN_INFO "one line ");
    /* Continues the line above, which had no newline, giving "one line in two calls" at the info
       level. */
    printk("in %s calls\n", "two");
    printk(KERN_NOTICE "first\n" KERN_DEBUG "second\nno level\n");
    printk("default level, then " KERN_ERR "\n");
}

/* Sets, tests and clears bit `nr`; 1 when every step saw what it should. */
int test_bitops(int nr)
{
    /* `nr` must lie in 0 to 127. */
    DECLARE_BITMAP(bits, 128);
    int ok;

    bitmap_zero(bits, 128);
    ok = !test_bit(nr, bits);
    set_bit(nr, bits);
    /* The test_and_ forms return the old value: here the bit is already set, so the result is true
       and the bit stays set. */
    ok = ok && test_bit(nr, bits) && test_and_set_bit(nr, bits);
    ok = ok && test_and_clear_bit(nr, bits) && !test_bit(nr, bits);
    change_bit(nr, bits);
    ok = ok && test_bit(nr, bits) && test_and_change_bit(nr, bits) && !test_bit(nr, bits);
    bitmap_fill(bits, 128);
    /* The mirrored bit shows that the fill reached the far end too: for `nr` 5 it is bit 122. */
    return ok && test_bit(nr, bits) && test_bit(127 - nr, bits);
}
