/* Placeholders of the operations not built yet. */
#include <linux/errno.h>

#include "sidecardrv_log.h"
#include "sidecardrv_stats.h"
#include "sidecardrv_stubs.h"

/* Fills the upgrade hook: a call is logged, counted in ioctl_invlid and refused, whatever its
   argument. */
static long scd_upgrade_placeholder(void *arg)
{
    (void)arg;
    SCD_ERR("invalid args");
    SCD_COUNT(ioctl_invlid);
    return -EINVAL;
}

struct sidecardrv_stub_hooks sidecardrv_stubs = {
    .upgrade = scd_upgrade_placeholder,
};
