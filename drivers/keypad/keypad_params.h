/* The keypad driver's module parameters. */
#ifndef KEYPAD_PARAMS_H
#define KEYPAD_PARAMS_H

#ifdef __cplusplus
extern "C" {
#endif

extern int use_debug;
extern char *use_devname;
extern int use_compatible;
extern int use_maxbklight;
extern int use_hookgpio;

#ifdef __cplusplus
}
#endif

#endif
