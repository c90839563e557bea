/* The keypad driver's module parameters. */
#ifndef KEYPAD_PARAMS_H
#define KEYPAD_PARAMS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Shares the settings defined in keypad_params.c; they can change while the driver runs, so users
   read them afresh. */
extern int use_debug;
extern char *use_devname;
extern int use_compatible;
extern int use_maxbklight;
extern int use_hookgpio;
extern int use_ledinterval;
extern int use_hsdevcode;
extern int use_defbklight;
extern int use_hookscan;
extern int use_procfs;

#ifdef __cplusplus
}
#endif

#endif
