#pragma once

#include <linux/capability.h>

namespace support {

// While it lives, file permissions bind the calling thread even when it runs as root:
// CAP_DAC_OVERRIDE is taken out of the thread's effective capabilities (they are per thread) and
// put back at the end. bound() is false when that failed; it is true at once for a test that does
// not run as root.
class PermissionsBind {
public:
    PermissionsBind();
    ~PermissionsBind();
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

    bool bound() const { return bound_; }

private:
    __user_cap_data_struct saved_[2] = {};  // the thread's capabilities, put back at the end
    bool bound_ = false;
    bool dropped_ = false;
};

}  // namespace support
