/* Kernel C code over the shadow headers, called by the layer's tests. */
#ifndef HK_TEST_DRIVER_H
#define HK_TEST_DRIVER_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The ways kernel code enters and leaves atomic context. */
enum test_atomic_form {
    TEST_IRQ_SAVE,
    TEST_IRQ_DISABLE,
    TEST_SPIN_LOCK,
    TEST_SPIN_LOCK_IRQSAVE,
    TEST_SPIN_LOCK_IRQ,
    TEST_SPIN_LOCK_BH,
    TEST_BH_DISABLE,
    TEST_PREEMPT_DISABLE,
    TEST_ATOMIC_FORMS
};

/* Enters atomic context the given way, runs `inside`, and leaves it. */
void test_atomic(enum test_atomic_form form, void (*inside)(void *), void *arg);
int test_irqs_disabled(void);
int test_in_atomic(void);

/* Sleeping calls. */
void test_msleep(unsigned int ms);
void test_mutex_lock(void);
int test_mutex_trylock(void);
void test_mutex_unlock(void);
int test_mutex_is_locked(void);

void *test_kmalloc(size_t size, int atomic);
void *test_kzalloc(size_t size);
void test_kfree(const void *block);

void test_udelay(unsigned long us);
void test_ndelay(unsigned long ns);
void test_mdelay(unsigned long ms);

uint32_t test_readl(unsigned long addr);
uint16_t test_readw(unsigned long addr);
void test_writel(uint32_t value, unsigned long addr);
void test_writeb(uint8_t value, unsigned long addr);

/* Logs the sample lines the printk test expects. */
void test_printk_sample(void);

/* Bit operations on a bitmap of 128 bits. */
int test_bitops(int nr);

#ifdef __cplusplus
}
#endif

#endif
