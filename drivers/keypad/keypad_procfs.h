/* The /proc/keypad entries (with compat/) and the empty /proc/pstn. */
#ifndef KEYPAD_PROCFS_H
#define KEYPAD_PROCFS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Entries that cannot be made are left out. */
void keypad_procfs_init(void);
/* Removes what the init made. */
void keypad_procfs_exit(void);

#ifdef __cplusplus
}
#endif

#endif
