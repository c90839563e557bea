/* The /proc/sidecardrv entries: versions, log level, registers, statistics, the hops' versions,
 * messages to single hops, the queue, the link's timing and GPIO lines. */
#ifndef SIDECARDRV_PROCFS_H
#define SIDECARDRV_PROCFS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Entries that cannot be made are left out. */
void sidecardrv_procfs_init(void);
/* Removes what the init made. */
void sidecardrv_procfs_exit(void);

#ifdef __cplusplus
}
#endif

#endif
