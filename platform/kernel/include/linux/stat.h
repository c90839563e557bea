/* File mode bits. */
#ifndef _LINUX_STAT_H
#define _LINUX_STAT_H

/* Octal file type and permission bits, combined with OR. Masking with S_IFMT isolates the type:
   0100644 gives 0100000, which is S_IFREG. */
#define S_IFMT 00170000
#define S_IFREG 0100000
#define S_IFDIR 0040000
#define S_IRWXU 00700
#define S_IRUSR 00400
#define S_IWUSR 00200
#define S_IXUSR 00100
#define S_IRWXG 00070
#define S_IRGRP 00040
#define S_IWGRP 00020
#define S_IRWXO 00007
#define S_IROTH 00004
#define S_IWOTH 00002
/* The combined masks cover user, group and others; this one equals 0444. */
#define S_IRUGO (S_IRUSR | S_IRGRP | S_IROTH)
#define S_IWUGO (S_IWUSR | S_IWGRP | S_IWOTH)
#define S_IXUGO (S_IXUSR | 00010 | 00001)
#define S_IRWXUGO (S_IRWXU | S_IRWXG | S_IRWXO)

#endif
