/* The expansion driver's tunable values, read each time they are used. */
#ifndef SIDECARDRV_PARAMS_H
#define SIDECARDRV_PARAMS_H

#ifdef __cplusplus
extern "C" {
#endif

extern int use_debug;
extern int use_irqinterval;
extern int use_tx_sleep;
extern int use_tx_round;
extern int use_dis_timeout;
extern int use_dis_retry;
extern int use_idle_interval;
extern int use_busy_interval;
extern int use_synctimeout;
extern char *use_devname;
extern int use_procfs;

#ifdef __cplusplus
}
#endif

#endif
