/* The expansion wire protocols 00 and 01: discovery of the chain's dialect, detection, control
 * frames, messages turned into frames, and module events read and decoded. */
#ifndef SIDECARDRV_PROTO_H
#define SIDECARDRV_PROTO_H

#include <stdint.h>
#include "sidecardrv_exp.h"
#include "sidecardrv_hw.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCD_PROTO_00 0
#define SCD_PROTO_01 1
#define SCD_PROTO_NONE (-1)

/* Control frame indexes. */
#define SCD_INDEX_REPORT 57
#define SCD_INDEX_RESET 59

/* Kinds of decoded events. */
#define SCD_EV_OFFLINE 1
#define SCD_EV_ONLINE 2
#define SCD_EV_KEY_DOWN 3
#define SCD_EV_KEY_UP 4
#define SCD_EV_SWVER 5
#define SCD_EV_HWVER 6
#define SCD_EV_ACK 8
#define SCD_EV_SIGNAL 9

typedef void (*sidecardrv_event_sink)(int kind, int hop, const uint8_t *bytes, int count);

/* No current protocol. */
int sidecardrv_proto_init(void);
void sidecardrv_proto_exit(void);
/* The id of the protocol found (now current), or -1. */
int sidecardrv_proto_discovery(void);
int sidecardrv_proto_current(void);
/* 1 when the first module answers detection, 0 when not, below 0 without a protocol. */
int sidecardrv_proto_online(void);
int sidecardrv_proto_report(int hop);
int sidecardrv_proto_reset(int hop);
int sidecardrv_proto_send_msg(struct exp_msg *msg);
int sidecardrv_proto_recv_msg(struct exp_msg *msg);
/* One event frame, its decoded events handed to the sink in order. */
int sidecardrv_proto_read_event(sidecardrv_event_sink sink);

/* A message's frame in protocol `proto`: 0; -1 for a null argument; -EINVAL for a command
 * without a frame or extra data beyond EXP_MSG_DATA_MAX. Text items are marked for
 * acknowledgement. */
int sidecardrv_frame_from_msg(int proto, struct exp_msg *msg, struct sidecardrv_frame *frame);

#ifdef __cplusplus
}
#endif

#endif
