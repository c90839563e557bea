/* ethtool operations over the shadow headers, for the layer's tests of the core's dispatch. */
#ifndef HK_TEST_ETHTOOL_H
#define HK_TEST_ETHTOOL_H

#ifdef __cplusplus
extern "C" {
#endif

struct net_device;

/* Register dump length, test and statistics counts of the operations. */
#define TEST_ETHTOOL_REGS_LEN 64
#define TEST_ETHTOOL_TESTS 2
#define TEST_ETHTOOL_STATS 3

/* Gives the device the operations: driver "hk-test", a dump of bytes 0, 1, 2, ..., test results
 * 10, 11, statistics 1, 2, 3, names "test0", "stat0", ...; the set operations count calls. */
void test_ethtool_attach(struct net_device *dev);
int test_ethtool_set_calls(void);
unsigned int test_ethtool_msglevel(void);

#ifdef __cplusplus
}
#endif

#endif
