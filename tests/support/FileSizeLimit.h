#pragma once

// A file-size limit (RLIMIT_FSIZE) for one scope of a test, as a full disk or a quota would cut
// a write short. SIGXFSZ is ignored meanwhile, so that a write past the limit fails with "File
// too large" instead of killing the test. Both are put back at the end of the scope. The limit
// holds for every thread of the process: keep the scope to the write it is for. Header-only,
// so that the system-services library's tests use it too.

#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

namespace vorlix::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(qint64 bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
            return;
        }
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = rlim_t(bytes);
        active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        if (!active_) {
            std::signal(SIGXFSZ, previousHandler_);
        }
    }
    ~FileSizeLimit() { restore(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (a test then fails or skips).
    bool active() const { return active_; }
    // No limit again, before the end of the scope.
    void restore() {
        if (!active_) {
            return;
        }
        active_ = false;
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

} // namespace vorlix::test
