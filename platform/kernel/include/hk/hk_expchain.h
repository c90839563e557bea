/* Simulated hardware: the chain of key expansion modules on its four-wire link (chip select
 * GPIO 28, clock 32, data out 14, data in 15, or one line for both data directions). It samples
 * the data-out line on each rising clock edge while chip select is high, rebuilds the command,
 * address, check and data fields of each frame, answers detection and event reads bit by bit on
 * the data-in line, and holds the data-in line low while a module has an event (attention).
 * A 1 bit is a low line both ways. */
#ifndef HK_EXPCHAIN_H
#define HK_EXPCHAIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HK_EXPCHAIN_CS 28
#define HK_EXPCHAIN_CLK 32
#define HK_EXPCHAIN_SDAO 14
#define HK_EXPCHAIN_SDAI 15
#define HK_EXPCHAIN_MODULES 8

/* The dialect of the chain's firmware. */
#define HK_EXPCHAIN_PROTO00 0
#define HK_EXPCHAIN_PROTO01 1

/* Empties the chain and watches the lines (data in may equal data out). */
void hk_expchain_install(int protocol, unsigned int data_out, unsigned int data_in);

/* A module: its identification byte, software version, and whether it never acknowledges. */
struct hk_expchain_module {
    uint8_t id;
    uint16_t sw_version;
    int silent;
};
/* Adds a module at the end of the chain; its position, or -1 when the chain is full. The first
 * module answers detection at once; a later one announces itself online when the module before
 * it is told to reset (and at once if that happened already). */
int hk_expchain_plug(const struct hk_expchain_module *module);
/* Removes the modules from `position` on; the module before them reports them offline. */
void hk_expchain_unplug(unsigned int position);
size_t hk_expchain_size(void);

/* Event types of the wire. */
#define HK_EXPCHAIN_EV_VERSION 1
#define HK_EXPCHAIN_EV_STATUS 2
#define HK_EXPCHAIN_EV_ACK 4
/* A status byte from the module at `position` (key index, 0x3F release, 0x33 signal ...). */
void hk_expchain_status(unsigned int position, uint8_t code);
/* Any event as the module at `position` would send it: `bits` bits of `payload` after the type
 * and hop fields, most significant first. */
void hk_expchain_event(unsigned int position, unsigned int type, uint64_t payload, unsigned int bits);
size_t hk_expchain_events_waiting(void);

/* What the chain made of one transfer (chip select high to low). */
#define HK_EXPCHAIN_COMMAND 0
#define HK_EXPCHAIN_DETECT 1
#define HK_EXPCHAIN_EVENT_READ 2
#define HK_EXPCHAIN_FRAME_BITS 512
#define HK_EXPCHAIN_FRAME_BYTES 64
struct hk_expchain_frame {
    int kind;
    /* Every bit sampled from data out, in wire order. */
    unsigned int bits;
    uint8_t bit[HK_EXPCHAIN_FRAME_BITS];
    /* The fields of a command in the chain's dialect; data as a number (its first 64 bits) and
     * as bytes in wire order. */
    unsigned int code, code_bits;
    unsigned int addr;
    unsigned int check, check_bits;
    unsigned int data_bits;
    uint64_t data;
    uint8_t bytes[HK_EXPCHAIN_FRAME_BYTES];
    /* Bits the chain answered. */
    unsigned int answered;
    /* Timing on the bus clock: chip select to the first rising clock edge, the last clock edge
     * to the release, the shortest and longest time between clock edges, and the time since the
     * previous release (0 for the first frame). */
    uint64_t setup_ns, tail_ns, edge_min_ns, edge_max_ns, idle_ns;
    uint64_t select_ns;
    unsigned long jiffies;
};
size_t hk_expchain_frame_count(void);
int hk_expchain_frame_get(size_t index, struct hk_expchain_frame *out);
void hk_expchain_frames_clear(void);

#ifdef __cplusplus
}
#endif

#endif
