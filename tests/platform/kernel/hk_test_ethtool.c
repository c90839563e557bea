/* ethtool operations over the shadow headers, for the layer's tests of the core's dispatch. */
#include <linux/ethtool.h>
#include <linux/kernel.h>
#include <linux/netdevice.h>
#include <linux/string.h>

#include "hk_test_ethtool.h"

/* Supplies ethtool operations with fixed, predictable answers, so that a test can compare what
   comes back through the core with known values. test_ethtool_attach clears the state and hangs
   the table on a device, and the core then reaches the handlers through that table. The call count
   and message level are static, hence shared by every attached device, and a new attach resets
   them for all. */
static int setCalls;
static u32 msglevel;

static void test_get_drvinfo(struct net_device *dev, struct ethtool_drvinfo *info)
{
    (void)dev;
    strcpy(info->driver, "hk-test");
}

static int test_get_regs_len(struct net_device *dev)
{
    (void)dev;
    return TEST_ETHTOOL_REGS_LEN;
}

static void test_get_regs(struct net_device *dev, struct ethtool_regs *regs, void *p)
{
    u8 *bytes = p;
    int i;

    (void)dev;
    /* `p` must have room for TEST_ETHTOOL_REGS_LEN bytes; as byte i holds i, a shifted or cut copy
       is easy to spot. */
    for (i = 0; i < TEST_ETHTOOL_REGS_LEN; i++)
        bytes[i] = (u8)i;
    regs->version = 7;
    regs->len = TEST_ETHTOOL_REGS_LEN;
}

static u32 test_get_msglevel(struct net_device *dev)
{
    (void)dev;
    return msglevel;
}

static void test_set_msglevel(struct net_device *dev, u32 level)
{
    (void)dev;
    setCalls++;
    msglevel = level;
}

static int test_set_settings(struct net_device *dev, struct ethtool_cmd *cmd)
{
    (void)dev;
    (void)cmd;
    /* The settings are ignored; only the call is counted. */
    setCalls++;
    return 0;
}

static int test_self_test_count(struct net_device *dev)
{
    (void)dev;
    return TEST_ETHTOOL_TESTS;
}

static int test_get_stats_count(struct net_device *dev)
{
    (void)dev;
    return TEST_ETHTOOL_STATS;
}

static void test_self_test(struct net_device *dev, struct ethtool_test *test, u64 *data)
{
    int i;

    (void)dev;
    for (i = 0; i < TEST_ETHTOOL_TESTS; i++)
        data[i] = 10 + i;
    /* ORed in, so flags the request already carried survive. */
    test->flags |= ETH_TEST_FL_FAILED;
}

static void test_get_strings(struct net_device *dev, u32 set, u8 *data)
{
    /* Any set other than ETH_SS_TEST is answered with the statistics names. */
    int i, count = set == ETH_SS_TEST ? TEST_ETHTOOL_TESTS : TEST_ETHTOOL_STATS;

    (void)dev;
    /* Names sit in fixed slots of ETH_GSTRING_LEN bytes, so "stat2" starts at 2 * ETH_GSTRING_LEN. */
    for (i = 0; i < count; i++)
        snprintf((char *)data + i * ETH_GSTRING_LEN, ETH_GSTRING_LEN, "%s%d",
                 set == ETH_SS_TEST ? "test" : "stat", i);
}

static void test_get_ethtool_stats(struct net_device *dev, struct ethtool_stats *stats, u64 *data)
{
    int i;

    (void)dev;
    (void)stats;
    for (i = 0; i < TEST_ETHTOOL_STATS; i++)
        data[i] = i + 1;
}

static int test_phys_id(struct net_device *dev, u32 seconds)
{
    (void)dev;
    (void)seconds;
    setCalls++;
    return 0;
}

/* The UFO pair uses the stock ethtool_op helpers, so setting UFO does not raise setCalls. */
static const struct ethtool_ops test_ethtool_ops = {
    .set_settings = test_set_settings,
    .get_drvinfo = test_get_drvinfo,
    .get_regs_len = test_get_regs_len,
    .get_regs = test_get_regs,
    .get_msglevel = test_get_msglevel,
    .set_msglevel = test_set_msglevel,
    .self_test = test_self_test,
    .get_strings = test_get_strings,
    .phys_id = test_phys_id,
    .get_ethtool_stats = test_get_ethtool_stats,
    .get_ufo = ethtool_op_get_ufo,
    .set_ufo = ethtool_op_set_ufo,
    .self_test_count = test_self_test_count,
    .get_stats_count = test_get_stats_count,
};

void test_ethtool_attach(struct net_device *dev)
{
    setCalls = 0;
    msglevel = 0;
    dev->ethtool_ops = &test_ethtool_ops;
}

int test_ethtool_set_calls(void)
{
    return setCalls;
}

unsigned int test_ethtool_msglevel(void)
{
    return msglevel;
}
