/* Host kernel layer: the input core of the 2.6.27 kernel (devices, handlers with id tables,
 * handles, open and close, grab, events with the key-state rule and synchronisation), the input
 * character major 13 that hands a minor's files to its handler, and a generic event device that
 * records what every device reports. */
#ifndef HK_INPUT_H
#define HK_INPUT_H

#include <stddef.h>

#include "hk_list.h"
#include "hk_mutex.h"
#include "hk_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

struct file;
struct file_operations;

/* Event types, codes and their limits. */
#define EV_SYN 0x00
#define EV_KEY 0x01
#define EV_REL 0x02
#define EV_ABS 0x03
#define EV_MSC 0x04
#define EV_SW 0x05
#define EV_LED 0x11
#define EV_SND 0x12
#define EV_REP 0x14
#define EV_FF 0x15
#define EV_PWR 0x16
#define EV_FF_STATUS 0x17
#define EV_MAX 0x1f
#define EV_CNT (EV_MAX + 1)

#define SYN_REPORT 0
#define SYN_CONFIG 1

#define KEY_MAX 0x1ff
#define KEY_CNT (KEY_MAX + 1)
#define REL_MAX 0x0f
#define REL_CNT (REL_MAX + 1)
#define ABS_MAX 0x3f
#define ABS_CNT (ABS_MAX + 1)
#define SW_MAX 0x0f
#define SW_CNT (SW_MAX + 1)
#define MSC_MAX 0x07
#define MSC_CNT (MSC_MAX + 1)
#define LED_MAX 0x0f
#define LED_CNT (LED_MAX + 1)
#define REP_DELAY 0x00
#define REP_PERIOD 0x01
#define REP_MAX 0x01
#define REP_CNT (REP_MAX + 1)
#define SND_MAX 0x07
#define SND_CNT (SND_MAX + 1)
#define FF_MAX 0x7f
#define FF_CNT (FF_MAX + 1)

#define BUS_HOST 0x19

#define HK_INPUT_LONGS(bits) (((bits) + 8 * sizeof(long) - 1) / (8 * sizeof(long)))

struct input_id {
    unsigned short bustype;
    unsigned short vendor;
    unsigned short product;
    unsigned short version;
};

#define INPUT_DEVICE_ID_MATCH_BUS 0x0001
#define INPUT_DEVICE_ID_MATCH_VENDOR 0x0002
#define INPUT_DEVICE_ID_MATCH_PRODUCT 0x0004
#define INPUT_DEVICE_ID_MATCH_VERSION 0x0008
#define INPUT_DEVICE_ID_MATCH_EVBIT 0x0010
#define INPUT_DEVICE_ID_MATCH_KEYBIT 0x0020
#define INPUT_DEVICE_ID_MATCH_DEVICE (INPUT_DEVICE_ID_MATCH_BUS | INPUT_DEVICE_ID_MATCH_VENDOR | \
                                      INPUT_DEVICE_ID_MATCH_PRODUCT)

/* An id table ends with an entry whose flags and driver_info are 0. */
struct input_device_id {
    unsigned long flags;
    unsigned short bustype;
    unsigned short vendor;
    unsigned short product;
    unsigned short version;
    unsigned long evbit[HK_INPUT_LONGS(EV_CNT)];
    unsigned long keybit[HK_INPUT_LONGS(KEY_CNT)];
    unsigned long driver_info;
};

struct input_handle;
struct ff_device;

/* The drivers' field `private` is a keyword of C++, where the layer's code names it private_. */
#ifdef __cplusplus
#define HK_INPUT_PRIVATE private_
#else
#define HK_INPUT_PRIVATE private
#endif

struct input_dev {
    const char *name;
    const char *phys;
    const char *uniq;
    struct input_id id;

    unsigned long evbit[HK_INPUT_LONGS(EV_CNT)];
    unsigned long keybit[HK_INPUT_LONGS(KEY_CNT)];
    unsigned long relbit[HK_INPUT_LONGS(REL_CNT)];
    unsigned long absbit[HK_INPUT_LONGS(ABS_CNT)];
    unsigned long mscbit[HK_INPUT_LONGS(MSC_CNT)];
    unsigned long ledbit[HK_INPUT_LONGS(LED_CNT)];
    unsigned long sndbit[HK_INPUT_LONGS(SND_CNT)];
    unsigned long ffbit[HK_INPUT_LONGS(FF_CNT)];
    unsigned long swbit[HK_INPUT_LONGS(SW_CNT)];

    unsigned int keycodemax;
    unsigned int keycodesize;
    void *keycode;
    int (*setkeycode)(struct input_dev *dev, int scancode, int keycode);
    int (*getkeycode)(struct input_dev *dev, int scancode, int *keycode);

    struct ff_device *ff;
    int rep[REP_CNT];

    /* State: keys down, LEDs, sounds and switches. */
    unsigned long key[HK_INPUT_LONGS(KEY_CNT)];
    unsigned long led[HK_INPUT_LONGS(LED_CNT)];
    unsigned long snd[HK_INPUT_LONGS(SND_CNT)];
    unsigned long sw[HK_INPUT_LONGS(SW_CNT)];

    int (*open)(struct input_dev *dev);
    void (*close)(struct input_dev *dev);
    int (*flush)(struct input_dev *dev, struct file *file);
    int (*event)(struct input_dev *dev, unsigned int type, unsigned int code, int value);

    struct input_handle *grab;
    struct hk_mutex mutex;
    unsigned int users;
    int going_away;
    int sync;

    struct device dev;
    struct list_head h_list;
    struct list_head node;
    int hk_registered;
};

struct input_handler {
    void *HK_INPUT_PRIVATE;
    void (*event)(struct input_handle *handle, unsigned int type, unsigned int code, int value);
    int (*connect)(struct input_handler *handler, struct input_dev *dev,
                   const struct input_device_id *id);
    void (*disconnect)(struct input_handle *handle);
    void (*start)(struct input_handle *handle);
    const struct file_operations *fops;
    int minor;
    const char *name;
    const struct input_device_id *id_table;
    const struct input_device_id *blacklist;
    struct list_head h_list;
    struct list_head node;
};

struct input_handle {
    void *HK_INPUT_PRIVATE;
    int open;
    const char *name;
    struct input_dev *dev;
    struct input_handler *handler;
    struct list_head d_node;
    struct list_head h_node;
};

/* NULL when memory is out. */
struct input_dev *hk_input_allocate_device(void);
/* Only for a device never registered; unregistering frees it. */
void hk_input_free_device(struct input_dev *dev);
int hk_input_register_device(struct input_dev *dev);
void hk_input_unregister_device(struct input_dev *dev);

/* -EBUSY when the handler's block of 32 minors is taken. */
int hk_input_register_handler(struct input_handler *handler);
void hk_input_unregister_handler(struct input_handler *handler);
int hk_input_register_handle(struct input_handle *handle);
void hk_input_unregister_handle(struct input_handle *handle);

int hk_input_open_device(struct input_handle *handle);
void hk_input_close_device(struct input_handle *handle);
int hk_input_flush_device(struct input_handle *handle, struct file *file);
int hk_input_grab_device(struct input_handle *handle);
void hk_input_release_device(struct input_handle *handle);

void hk_input_event(struct input_dev *dev, unsigned int type, unsigned int code, int value);
/* An event from a handle: dropped while another handle grabs the device. */
void hk_input_inject_event(struct input_handle *handle, unsigned int type, unsigned int code,
                           int value);
int hk_input_get_keycode(struct input_dev *dev, int scancode, int *keycode);
int hk_input_set_keycode(struct input_dev *dev, int scancode, int keycode);
/* Force feedback: -ENOSYS for a device without it. */
int hk_input_ff_upload(struct input_dev *dev);
int hk_input_ff_erase(struct input_dev *dev);

/* The generic event device: every event a registered device passes to its handlers, in order,
 * while no other handle grabs the device. */
struct hk_input_record {
    char device[64];
    unsigned int type;
    unsigned int code;
    int value;
};
#define HK_INPUT_RECORDS_MAX 65536
size_t hk_input_record_count(void);
int hk_input_record_get(size_t index, struct hk_input_record *out);
void hk_input_record_clear(void);

#ifdef __cplusplus
}
#endif

#endif
