/* The analogue line: line events from the microcontroller, the caller number collected from its
 * digits, the caller-identification time and the line controls. */
#ifndef KEYPAD_PSTN_H
#define KEYPAD_PSTN_H

#ifdef __cplusplus
extern "C" {
#endif

#define KEYPAD_PSTN_NUMBER_MAX 32
/* Reported when the caller number is complete. */
#define KEYPAD_PSTN_NUMBER_DONE 180

/* The line record: 0 or -ENOMEM. */
int keypad_pstn_init(void);
void keypad_pstn_exit(void);

/* An event code of 180 to 209 from the microcontroller. */
void keypad_pstn_event(int code);
/* The number with its zero (KEYPAD_PSTN_NUMBER_MAX + 1 bytes): 0; -1 while digits come in or
 * when there is none; -EFAULT without the record. */
int keypad_pstn_number(char *buf);
int keypad_pstn_time(int time[4]);
int keypad_pstn_control(int value);

#ifdef __cplusplus
}
#endif

#endif
