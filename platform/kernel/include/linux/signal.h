/* Signal numbers (those of the ARM and x86 Linux ABIs). */
#ifndef _LINUX_SIGNAL_H
#define _LINUX_SIGNAL_H

#define SIGKILL 9
#define SIGTERM 15
#define SIGIO 29
#define SIGPOLL SIGIO

#endif
