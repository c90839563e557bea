// boardx_signal_process: the system's kill on the phone, recording under a test root.
#include "boardctl_proc.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "boardctl_internal.h"
#include "rootfs.h"

extern "C" {

int boardx_signal_process(pid_t pid, int signal) {
    if (std::strcmp(rootfs_root(), "/") == 0) return ::kill(pid, signal);
    boardctl_detail::record("boardx_signal_process", {boardctl_detail::number_field("pid", pid),
                                                      boardctl_detail::number_field("signal", signal)});
    const std::string registered = "/run/supervised/" + std::to_string(pid);
    if (pid <= 1 || rootfs_access(registered.c_str(), F_OK) != 0) return 0;
    return ::kill(pid, signal);
}

}  // extern "C"
