/* The keypad module: its version and its start and stop. */
#ifndef KEYPAD_MAIN_H
#define KEYPAD_MAIN_H

#define KEYPAD_VERSION "1.8.1.8"

#endif
