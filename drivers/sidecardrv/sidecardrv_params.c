/* The expansion driver's tunable values and their defaults. */
#include "sidecardrv_params.h"

/* Log level: below 0 nothing, 0 errors, 1 warnings, 2 traces. */
int use_debug = 0;
/* Poll period in ms of a link without an attention interrupt. */
int use_irqinterval = 100;
/* Pause in ms after a round of sent messages. */
int use_tx_sleep = 50;
/* Messages sent back to back before the pause (one more than this). */
int use_tx_round = 10;
/* Pause in ms before each discovery attempt. */
int use_dis_timeout = 200;
/* Discovery attempts per pass. */
int use_dis_retry = 3;
/* Thread sleep in ticks while no module is online, and while one is. */
int use_idle_interval = 300;
int use_busy_interval = 100;
/* Wait in ticks of a synchronous request. */
int use_synctimeout = 500;
/* Device node stem (/dev/exp0) and the interrupt's name. */
char *use_devname = "exp";
/* Create the /proc entries. */
int use_procfs = 1;
