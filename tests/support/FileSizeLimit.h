#pragma once

// The process's file-size limit lowered while this lives, so that a write stops as on a full
// disk, for any user: a write past the limit fails with "File too large". SIGXFSZ, which would end
// the test program, is caught meanwhile. Both are given back when this goes. Programs started
// meanwhile inherit the limit. Header-only, like ReadOnlyFolder.

#include <csignal>
#include <sys/resource.h>

namespace vorlix::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction caught {};
        caught.sa_handler = [](int) {};
        sigemptyset(&caught.sa_mask);
        caught.sa_flags = SA_RESTART;
        if (::getrlimit(RLIMIT_FSIZE, &previousLimit_) != 0 ||
            ::sigaction(SIGXFSZ, &caught, &previousAction_) != 0) {
            return;
        }
        rlimit limited = previousLimit_;
        limited.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        if (!active_) {
            ::sigaction(SIGXFSZ, &previousAction_, nullptr);
        }
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (a test then fails: any user may lower it).
    bool active() const { return active_; }
    // The limit and the signal as they were, before the end of the scope.
    void lift() {
        if (!active_) {
            return;
        }
        active_ = false;
        ::setrlimit(RLIMIT_FSIZE, &previousLimit_);
        ::sigaction(SIGXFSZ, &previousAction_, nullptr);
    }

  private:
    bool active_ = false;
    rlimit previousLimit_{};
    struct sigaction previousAction_ {};
};

} // namespace vorlix::test
