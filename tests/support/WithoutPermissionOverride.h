#pragma once

// Runs work in a forked child that file modes bind even when the tests run as
// root: the child drops the capabilities that override them, so a folder of
// mode 0500 refuses new files with EACCES as it would for a user.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>

#include "support/CrashStepChild.h"

namespace ZurevEdaveTest {

inline bool dropPermissionOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

inline ChildOutcome runWithoutPermissionOverride(const std::function<void()> &work) {
    return runInChild([&] {
        if (!dropPermissionOverride()) ::_exit(3);
        work();
    });
}

}  // namespace ZurevEdaveTest
