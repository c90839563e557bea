/* Kernel error numbers (the Linux values). */
#ifndef _LINUX_ERRNO_H
#define _LINUX_ERRNO_H

/* Supplies the error constants as positive numbers that kernel code returns negated, so -EINVAL is
   -22 and a caller such as the wait macros needs only a below-zero test to detect failure. */
#define EPERM 1
#define ENOENT 2
#define ESRCH 3
#define EINTR 4
#define EIO 5
#define ENXIO 6
#define E2BIG 7
#define ENOEXEC 8
#define EBADF 9
#define ECHILD 10
#define EAGAIN 11
#define ENOMEM 12
#define EACCES 13
#define EFAULT 14
#define ENOTBLK 15
#define EBUSY 16
#define EEXIST 17
#define EXDEV 18
#define ENODEV 19
#define ENOTDIR 20
#define EISDIR 21
#define EINVAL 22
#define ENFILE 23
#define EMFILE 24
#define ENOTTY 25
#define ETXTBSY 26
#define EFBIG 27
#define ENOSPC 28
#define ESPIPE 29
#define EROFS 30
#define EMLINK 31
#define EPIPE 32
#define EDOM 33
#define ERANGE 34
#define EDEADLK 35
#define ENAMETOOLONG 36
#define ENOLCK 37
#define ENOSYS 38
#define ENOTEMPTY 39
#define ELOOP 40
/* Expands to EAGAIN, so both are 11: one comparison covers either name, and a switch listing both
   fails to compile on the duplicate case. */
#define EWOULDBLOCK EAGAIN
#define ENODATA 61
#define ETIME 62
#define EPROTO 71
#define EOVERFLOW 75
#define EILSEQ 84
#define ENOTSOCK 88
#define EMSGSIZE 90
#define EOPNOTSUPP 95
#define EADDRINUSE 98
#define ENETDOWN 100
#define ENOBUFS 105
#define ETIMEDOUT 110
#define EALREADY 114
#define EINPROGRESS 115
#define ECANCELED 125

/* Kernel-internal codes that never reach user space. */
#define ERESTARTSYS 512
/* By kernel convention an ioctl handler returns this negated for a command it does not recognise,
   distinct from ENOTTY so that its caller can still try another handler. */
#define ENOIOCTLCMD 515

#endif
