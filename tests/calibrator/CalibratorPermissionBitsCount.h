// While in scope, the calling thread meets files by their permission bits
// even as root: the overrides of them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH)
// are dropped from its effective capabilities and taken back at the end
// (they stay permitted). A file at mode 000 then cannot be opened by the
// code under test, run in this thread.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class CalibratorPermissionBitsCount {
public:
    CalibratorPermissionBitsCount() {
        if (::syscall(SYS_capget, &header_, old_) != 0) return;
        __user_cap_data_struct reduced[2] = {old_[0], old_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~CalibratorPermissionBitsCount() {
        if (dropped_) ::syscall(SYS_capset, &header_, old_);
    }
    // Whether path can still be opened for reading from this thread (the
    // overrides could not be dropped): a test of an unreadable file then has
    // nothing to show.
    static bool StillReadable(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    CalibratorPermissionBitsCount(const CalibratorPermissionBitsCount&) = delete;
    CalibratorPermissionBitsCount& operator=(const CalibratorPermissionBitsCount&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct old_[2]{};
    bool dropped_ = false;
};
