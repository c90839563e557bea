/* What the driver knows of the module models: the identification byte that names the type,
 * and per type the maps from key index to row and column and from position to LED or line. */
#ifndef SIDECARDRV_MODEL_H
#define SIDECARDRV_MODEL_H

#include <stdint.h>
#include "sidecardrv_exp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCD_TYPE_UNKNOWN (-1)
#define SCD_TYPE_PAVO 0
#define SCD_TYPE_LYRA 1
#define SCD_TYPE_ADAPTER 2
#define SCD_TYPE_PAVO_VARIANT 3
#define SCD_TYPE_LYRA_VARIANT 4
#define SCD_TYPE_VELA 5

/* The type of an identification byte, or -1. */
int sidecardrv_model_type(uint8_t id);
/* Row and column of a module key: 0, or -EFAULT (row and column 0). */
int sidecardrv_model_key(int type, int index, int *row, int *col);
/* LED and text positions of a message for its module's type: 0, or -EINVAL when the position
 * was refused (sent as row 0, column 0) or the type is unknown (left unchanged). */
int sidecardrv_model_fix_msg(int type, struct exp_msg *msg);

#ifdef __cplusplus
}
#endif

#endif
