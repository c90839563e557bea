/* A network driver and a platform driver over the shadow headers, for the layer's tests of the
 * network-device core, socket buffers and the platform bus. */
#ifndef HK_TEST_NET_H
#define HK_TEST_NET_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stddef.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct net_device;

/* An Ethernet device named `name` ("test%d" by default) with a NAPI context of `weight`. */
struct net_device *test_net_create(const char *name, int weight, int *rc);
void test_net_destroy(struct net_device *dev);

/* Transmit: the next `refusals` frames are refused busy, stopping the queue. */
void test_net_refuse(int refusals);
int test_net_sent(void);
int test_net_timeouts(void);
void test_net_wake(struct net_device *dev);
void test_net_carrier(struct net_device *dev, int on);
void test_net_stop_queue(struct net_device *dev);

/* NAPI: `frames` wait; the poll takes up to its budget and completes when it took fewer. */
void test_net_napi_frames(struct net_device *dev, int frames);
int test_net_napi_left(void);
void test_net_napi_disable(struct net_device *dev);
void test_net_napi_enable(struct net_device *dev);
/* The ioctl operation answers every request with `answer`. */
void test_net_ioctl_answer(int answer);
int test_net_ioctl_calls(void);

/* Receive: the frame through eth_type_trans to the stack. */
void test_net_receive(struct net_device *dev, const void *frame, size_t len);

/* skb_pad of `pad` bytes on a buffer allocated for `len` data bytes: its result, the tail room
 * before, whether the data moved, and whether the pad and the data are what they should be. */
int test_skb_pad(unsigned int len, int pad, int *tailroom, int *moved, int *intact);

/* A platform driver for "test-device" whose probe returns `probe_result`. */
int test_platform_register(int probe_result);
void test_platform_unregister(void);
/* Calls of probe, remove and shutdown since the program started. */
void test_platform_calls(int *probes, int *removes, int *shutdowns);

#ifdef __cplusplus
}
#endif

#endif
