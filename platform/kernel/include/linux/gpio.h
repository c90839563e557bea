/* The generic GPIO interface: the platform's lines. */
#ifndef _LINUX_GPIO_H
#define _LINUX_GPIO_H

#include <asm/gpio.h>

#endif
