// File permissions that bind a root test (see file_permissions.h).
#include "support/file_permissions.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace support {
namespace {

// Makes file permission bits apply to a root process while an object lives: the constructor saves
// the capability sets and clears CAP_DAC_OVERRIDE from the effective one, the destructor restores
// them.
__user_cap_header_struct header() { return {_LINUX_CAPABILITY_VERSION_3, 0}; }

}  // namespace

PermissionsBind::PermissionsBind() {
    if (geteuid() != 0) {
        bound_ = true;
        return;
    }
    __user_cap_header_struct head = header();
    if (syscall(SYS_capget, &head, saved_) != 0) return;
    __user_cap_data_struct data[2] = {saved_[0], saved_[1]};
    data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
    // Pid 0 means the calling thread, so the destructor must run on the same one.
    dropped_ = bound_ = syscall(SYS_capset, &head, data) == 0;
}

PermissionsBind::~PermissionsBind() {
    if (!dropped_) return;
    __user_cap_header_struct head = header();
    syscall(SYS_capset, &head, saved_);
}

}  // namespace support
