#include "audio/graph/Realtime.h"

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

bool isRenderThread() noexcept {
    return renderThread;
}

} // namespace vorlix::audio
