#include "audio/graph/Realtime.h"

#include <cerrno>
#include <ctime>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VORLIX_HAS_MXCSR 1
#endif

namespace vorlix::audio {

namespace {
thread_local bool renderThread = false;
}

RenderThreadScope::RenderThreadScope() noexcept : previous_(renderThread) {
    renderThread = true;
#ifdef VORLIX_HAS_MXCSR
    // Flush denormals to zero: decaying filter and reverb states would otherwise
    // slow the render thread down by orders of magnitude.
    savedFloatControl_ = _mm_getcsr();
    _mm_setcsr(savedFloatControl_ | 0x8040u);
#elif defined(__aarch64__)
    std::uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    savedFloatControl_ = static_cast<std::uint32_t>(fpcr);
    asm volatile("msr fpcr, %0" : : "r"(fpcr | (1u << 24)));
#endif
}

RenderThreadScope::~RenderThreadScope() {
#ifdef VORLIX_HAS_MXCSR
    _mm_setcsr(savedFloatControl_);
#elif defined(__aarch64__)
    const std::uint64_t fpcr = savedFloatControl_;
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
    renderThread = previous_;
}

WakeSignal::WakeSignal() {
    sem_init(&semaphore_, 0, 0);
}

WakeSignal::~WakeSignal() {
    sem_destroy(&semaphore_);
}

bool WakeSignal::waitFor(std::chrono::nanoseconds timeout) noexcept {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto total = std::chrono::nanoseconds(deadline.tv_nsec) + timeout;
    deadline.tv_sec += static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(total).count());
    deadline.tv_nsec = static_cast<long>((total % std::chrono::seconds(1)).count());
    int result = 0;
    do {
        result = sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return false;
    }
    // Taken with an exchange, ordered after the notifier's own: what it published
    // before notifying is seen by whatever the waiter reads next.
    pending_.exchange(false, std::memory_order_acq_rel);
    return true;
}

bool isRenderThread() noexcept {
    return renderThread;
}

} // namespace vorlix::audio
