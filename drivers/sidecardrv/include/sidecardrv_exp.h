/* The records and requests of /dev/exp0, the expansion modules' device: shared by the
 * expansion driver and the programs that use the modules. */
#ifndef SIDECARDRV_EXP_H
#define SIDECARDRV_EXP_H

#include <stdint.h>
#include <linux/ioctl.h>

#ifdef __KERNEL__
#include <linux/list.h>
struct completion;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One event as read from /dev/exp0 (20 bytes, little-endian). */
struct exp_event {
    int32_t sec;
    int32_t usec;
    uint16_t hop;
    uint16_t code;
    uint16_t row;
    uint16_t col;
    uint32_t reserved;
};
#define EXP_EVENT_SIZE 20

/* Event codes. */
#define EXP_EV_OFFLINE 0
#define EXP_EV_ONLINE 1
#define EXP_EV_KEY_DOWN 2
#define EXP_EV_KEY_UP 3
#define EXP_EV_READY 4
#define EXP_EV_SIGNAL 5

/* Module positions along the chain. */
#define EXP_HOPS 8

/* The argument of every 'Z' request. Offsets 0 to 19 are fixed; the driver's own fields behind
 * them are pointer-sized (36 bytes on the 32-bit target). */
struct exp_msg {
    uint16_t hop;
    uint16_t cmd;
    uint32_t flags;
    uint16_t screen;
    uint16_t row;
    uint16_t col;
    uint16_t len;   /* of the extra data */
    uint32_t value; /* state, level, mode, or the count or type returned */
#ifdef __KERNEL__
    struct list_head link;
    struct completion *done;
#else
    void *link[2];
    void *done;
#endif
    void *data; /* extra data: text of an item, version text buffer */
};

/* Extra data of one message at most. */
#define EXP_MSG_DATA_MAX 46
/* A version text with its zero: "255.255.255.255". */
#define EXP_VERSION_TEXT_SIZE 16

/* The argument of the firmware upgrade request: the image in the caller's memory (on the 32-bit
 * target an address and a length, 8 bytes). */
struct exp_upgrade {
    void *image;
    uint32_t len;
};

/* Flags. */
#define EXP_MSG_SEND (1u << 29)   /* sent to the module (every write request) */
#define EXP_MSG_WAIT (1u << 28)   /* the request waits until it is carried out */
#define EXP_MSG_ACK (1u << 25)    /* the module acknowledges (text items) */
#define EXP_MSG_QUEUED (1u << 24) /* in the driver's queue */
#define EXP_MSG_ALIGN_SHIFT 8     /* text alignment selector: 1, 2 or 4 */
#define EXP_MSG_POS_SHIFT 12      /* text position selector: 1 */
#define EXP_MSG_SELECTOR_MASK 0xFu

/* Message commands. */
#define EXP_CMD_INIT 3
#define EXP_CMD_RESET 4
#define EXP_CMD_REPORT 6
#define EXP_CMD_LED 7
#define EXP_CMD_ITEM 9
#define EXP_CMD_ICON 11
#define EXP_CMD_BKLIGHT 13
#define EXP_CMD_CONTRAST 15
#define EXP_CMD_SCREEN 17
#define EXP_CMD_TESTMODE 19
#define EXP_CMD_CONTROL 24
#define EXP_CMD_BARE 30

/* Requests. */
#define EXP_IOC_SYNC _IO('Z', 0x30)
#define EXP_IOC_INIT _IOW('Z', 0x12, int)
#define EXP_IOC_RESET _IOW('Z', 0x13, int)
#define EXP_IOC_SET_LED _IOW('Z', 0x16, int)
#define EXP_IOC_SET_ITEM _IOW('Z', 0x18, int)
#define EXP_IOC_SET_ICON _IOW('Z', 0x20, int)
#define EXP_IOC_SET_BKLIGHT _IOW('Z', 0x22, int)
#define EXP_IOC_SET_CONTRAST _IOW('Z', 0x24, int)
#define EXP_IOC_SET_SCREEN _IOW('Z', 0x26, int)
#define EXP_IOC_SET_TESTMODE _IOW('Z', 0x28, int)
#define EXP_IOC_SET_CONTROL _IOW('Z', 0x33, int)
#define EXP_IOC_BARE _IO('Z', 0x51)
#define EXP_IOC_RAW _IO('Z', 0x52)
#define EXP_IOC_GET_HOPS _IOW('Z', 0x31, int)
#define EXP_IOC_GET_TYPE _IOW('Z', 0x32, int)
#define EXP_IOC_GET_HWVER _IOR('Z', 0x10, int)
#define EXP_IOC_GET_SWVER _IOR('Z', 0x11, int)
#define EXP_IOC_GET_LED _IOR('Z', 0x17, int)
#define EXP_IOC_GET_ITEM _IOR('Z', 0x19, int)
#define EXP_IOC_GET_ICON _IOR('Z', 0x21, int)
#define EXP_IOC_GET_BKLIGHT _IOR('Z', 0x23, int)
#define EXP_IOC_GET_CONTRAST _IOR('Z', 0x25, int)
#define EXP_IOC_GET_SCREEN _IOR('Z', 0x27, int)
#define EXP_IOC_GET_TESTMODE _IOR('Z', 0x29, int)
#define EXP_IOC_GET_HOOK _IOR('Z', 0x34, int)
#define EXP_IOC_UPGRADE _IOW('Z', 0x50, int)

#ifdef __cplusplus
}
#endif

#endif
