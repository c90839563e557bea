#pragma once
// Device files of the board's drivers (/dev/lcd0, /dev/keypad0, /dev/exp0, ...), opened by
// logical path.
//
// devOpen decides once per open who serves the path:
// 1. a device registered in this process (devport_device.h), under the same logical path;
// 2. a device server listening on the mapped path, a Unix socket under the platform root
//    (<root>/dev/<name>; protocol in devport_wire.h): data travels on the socket itself, so
//    reads and polls of the descriptor work as on the device; requests go over a control channel;
// 3. with the root "/" (the device itself), or for a path the root passes through to the host
//    (/dev/null, ...), the system's open: all calls on such a descriptor are the system calls;
// 4. otherwise the open fails with ENOENT, as for a driver that is not loaded; so does an open
//    of a socket whose server has ended.
//
// The calls return what the system calls return: -1 with errno on failure. Descriptors from
// devOpen must be closed with devClose.
#include <stddef.h>
#include <sys/types.h>

extern "C" {

int devOpen(const char* path, int flags);
ssize_t devRead(int fd, void* buffer, size_t size);
ssize_t devWrite(int fd, const void* data, size_t size);
// `arg` is the request's argument: a pointer to its data, or a number cast to a pointer for the
// requests that take one by value.
int devIoctl(int fd, unsigned long request, void* arg);
// A descriptor to poll for readability (a read would not block): for every kind of device the
// descriptor itself.
int devPollFd(int fd);
int devClose(int fd);

}  // extern "C"
