#pragma once

#include <functional>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorlix::test {

// Runs `action` on a thread of its own that can start no thread, as a process does once the
// system's limit on threads is reached: that thread alone takes an ordinary user's identity (the
// raw system call changes the calling thread only, where the C library's wrapper would change
// every thread) under a limit of no processes per user, which binds every user but root. It
// takes root's identity back before it ends. False, and `action` not run, where the machine
// does not allow that, or a thread still starts.
inline bool runWhereNoThreadStarts(const std::function<void()>& action) {
    constexpr uid_t kNobody = 65534;
    bool ran = false;
    std::thread confined([&] {
        rlimit before{};
        if (getuid() != 0 || getrlimit(RLIMIT_NPROC, &before) != 0) {
            return;
        }
        rlimit none = before;
        none.rlim_cur = 0;
        if (setrlimit(RLIMIT_NPROC, &none) != 0) {
            return;
        }
        // The saved identity stays root's, so that the thread can take it back.
        if (syscall(SYS_setresuid, kNobody, kNobody, 0) == 0) {
            bool refused = false;
            try {
                std::thread probe([] {});
                probe.join();
            } catch (const std::system_error&) {
                refused = true;
            }
            if (refused) {
                action();
                ran = true;
            }
            syscall(SYS_setresuid, 0, 0, 0);
        }
        setrlimit(RLIMIT_NPROC, &before);
    });
    confined.join();
    return ran;
}

} // namespace vorlix::test
