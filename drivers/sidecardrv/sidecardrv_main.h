/* The expansion module: its version and the boards it drives. */
#ifndef SIDECARDRV_MAIN_H
#define SIDECARDRV_MAIN_H

#define SIDECARDRV_VERSION "1.3.2.9-[Kestrel]"

#endif
