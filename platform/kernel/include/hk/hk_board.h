/* Host kernel layer: the board services of the system-on-chip support, answered by tests. */
#ifndef HK_BOARD_H
#define HK_BOARD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Chip capability answers; unset ones are 1 for capability 1 and 0 for the others. */
int hk_board_cap_is_present(int capability, int index);
void hk_board_set_cap(int capability, int index, int answer);

/* Clock frequency requests, recorded in order. */
unsigned int hk_board_set_clock_frequency(int clock, unsigned int hz);
unsigned int hk_board_clock_frequency(int clock);
size_t hk_board_clock_request_count(void);
int hk_board_clock_request_get(size_t index, int *clock, unsigned int *hz);

/* The board's MAC address text, as the board code exports it. */
#define HK_MACADDR_TEXT_SIZE 32
extern char phone_macaddr[HK_MACADDR_TEXT_SIZE];
void hk_board_set_macaddr(const char *text);

/* The phone's hardware version as the board code exports it: seven bytes, filled by the
 * keypad module for the other drivers; zeros at boot. */
#define HK_HWVERSION_SIZE 7
extern unsigned char phone_hwversion[HK_HWVERSION_SIZE];

/* The board's reset (its watchdog firing), done by a model; counted since boot. Code that
 * waits for the reset stops until one has happened. */
void hk_board_reset_now(void);
unsigned int hk_board_resets(void);
void hk_board_wait_reset(void);

#ifdef __cplusplus
}
#endif

#endif
