/* Operations of the expansion driver not built yet, behind one hook table. */
#ifndef SIDECARDRV_STUBS_H
#define SIDECARDRV_STUBS_H

#ifdef __cplusplus
extern "C" {
#endif

struct sidecardrv_stub_hooks {
    /* The module firmware upgrade request: -EINVAL until it is built. */
    long (*upgrade)(void *arg);
};

extern struct sidecardrv_stub_hooks sidecardrv_stubs;

#ifdef __cplusplus
}
#endif

#endif
