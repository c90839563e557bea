/* The layer's test module: parameters, init and exit, proc entries, user copies and a FIFO,
 * over the shadow headers. */
#ifndef HK_TEST_MODULE_H
#define HK_TEST_MODULE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stddef.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The module's parameters and what its init and exit saw. */
struct test_module_state {
    int number, flag, negated;
    unsigned int count;
    unsigned long big;
    const char *text;
    int inits, exits;
};
void test_module_read(struct test_module_state *state);
/* The result the next init returns. */
void test_module_init_result(int result);

/* /proc/test/ with "numbers" (`lines` numbered lines through the *start convention), "plain"
 * (one page at most, no *start) and "sink" (writes copied in, at most `sink_max` bytes). */
int test_proc_create(int lines);
void test_proc_remove(void);
/* The last text written to sink. */
const char *test_proc_sink(void);

/* get_user and put_user of an int at `user`; their result. */
int test_get_user(const int *user, int *value);
int test_put_user(int *user, int value);
int test_access_ok(const void *user, unsigned long size);

/* A FIFO of `size` bytes with its lock: put and get `len` bytes, lengths and indices. */
int test_fifo_create(unsigned int size);
void test_fifo_free(void);
unsigned int test_fifo_put(const void *data, unsigned int len);
unsigned int test_fifo_get(void *data, unsigned int len);
unsigned int test_fifo_len(void);
void test_fifo_indices(unsigned int *in, unsigned int *out, unsigned int *size);

#ifdef __cplusplus
}
#endif

#endif
