#include "Vorlix/deck/HeapWarmUp.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using vorlix::HeapWarmUp;

namespace {

constexpr std::size_t pageSize = 4096;

long pagesSuppliedToThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

std::uintptr_t heapEnd() {
    return static_cast<std::uintptr_t>(syscall(SYS_brk, 0));
}

// Blocks taken from the heap and given back together.
struct Blocks {
    std::vector<void*> taken;
    ~Blocks() {
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            std::free(*it);
        }
    }
};

// Takes blocks, without writing them, until the heap grows: what it held free is used up.
void growTheHeap(Blocks& blocks) {
    const std::uintptr_t before = heapEnd();
    while (heapEnd() == before) {
        blocks.taken.push_back(std::malloc(64 * 1024));
    }
}

// Whether the system gives large pages to memory that asks for them.
bool largePagesOnRequest() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(setting, line);
    return !line.empty() && line.find("[never]") == std::string::npos;
}

// Kilobytes of large pages under the mapping of this process that holds `address`.
long largePageKilobytes(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
            continue;
        }
        if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return 0;
}

class HeapWarmUpTest : public testing::Test {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's allocator keeps no heap of the system's";
#endif
    }
};

} // namespace

// Building a screen takes many small blocks and writes them; with the warm-up under way the
// pages they lie on were supplied before, to its thread, not to the one building.
TEST_F(HeapWarmUpTest, TheHeapAThreadGrowsIntoIsInPlaceBeforeItWrites) {
    constexpr std::size_t warmed = std::size_t{8} << 20;
    constexpr std::size_t written = std::size_t{2} << 20;
    constexpr long pages = static_cast<long>(written / pageSize);
    struct Case {
        const char* name;
        bool warmUp;
    };
    for (const Case& row : {Case{"without a warm-up", false}, Case{"with one", true}}) {
        SCOPED_TRACE(row.name);
        // What the heap held free before is used up first, so that what follows lies on
        // pages no one has written yet.
        Blocks blocks;
        growTheHeap(blocks);
        std::optional<HeapWarmUp> warmUp;
        if (row.warmUp) {
            warmUp.emplace(warmed);
            ASSERT_TRUE(warmUp->waitUntilReady(10000));
        }
        const long suppliedBefore = pagesSuppliedToThisThread();
        for (std::size_t taken = 0; taken < written; taken += 1000) {
            void* block = std::malloc(1000);
            std::memset(block, 0x5a, 1000);
            blocks.taken.push_back(block);
        }
        const long supplied = pagesSuppliedToThisThread() - suppliedBefore;
        if (row.warmUp) {
            EXPECT_LT(supplied, pages / 10);
        } else {
            EXPECT_GT(supplied, pages / 2);
        }
    }
}

// The thread that starts a warm-up goes on at once: the heap grows in one step, not a page
// written per block.
TEST_F(HeapWarmUpTest, StartingOneCostsTheStartingThreadAFewPagesAtMost) {
    Blocks blocks;
    growTheHeap(blocks);
    const long suppliedBefore = pagesSuppliedToThisThread();
    HeapWarmUp warmUp(HeapWarmUp::deckBytes);
    const long supplied = pagesSuppliedToThisThread() - suppliedBefore;
    EXPECT_LT(supplied, 16);
    EXPECT_TRUE(warmUp.waitUntilReady(10000));
}

// Where the system offers large pages on request, the heap made ready lies on them, so that
// supplying it costs a page per two megabytes.
TEST_F(HeapWarmUpTest, TheHeapMadeReadyLiesOnLargePagesWhereTheSystemOffersThem) {
    if (!largePagesOnRequest()) {
        GTEST_SKIP() << "this system gives no large pages";
    }
    Blocks blocks;
    growTheHeap(blocks);
    HeapWarmUp warmUp(HeapWarmUp::deckBytes);
    ASSERT_TRUE(warmUp.waitUntilReady(10000));
    constexpr std::size_t size = std::size_t{4} << 20;
    auto* block = static_cast<char*>(std::malloc(size));
    blocks.taken.push_back(block);
    ASSERT_LT(reinterpret_cast<std::uintptr_t>(block + size), heapEnd());
    // Its middle: the ends of the heap made ready may lie across a large page's edge.
    EXPECT_GE(largePageKilobytes(block + size / 2), 2048);
}

// The heap stays in place under a warm-up however much the thread that started it takes and
// gives back meanwhile: the allocator would otherwise hand the top of the heap back to the
// system, pages the warm-up is about to make ready among them.
TEST_F(HeapWarmUpTest, TheHeapIsNotGivenBackUnderTheWarmUp) {
    Blocks blocks;
    growTheHeap(blocks);
    HeapWarmUp warmUp(HeapWarmUp::deckBytes);
    const std::uintptr_t grown = heapEnd();
    // Blocks below the size the allocator maps of its own, taken past the heap's end and all
    // given back: twice the warm-up's size free at the top, where the allocator trims.
    std::vector<void*> taken;
    for (int index = 0; index < 4; ++index) {
        taken.push_back(std::malloc(std::size_t{12} << 20));
    }
    for (void* block : taken) {
        std::free(block);
    }
    EXPECT_GE(heapEnd() + (std::size_t{1} << 20), grown);
    EXPECT_TRUE(warmUp.waitUntilReady(10000));
}

// Pages made ready keep what was written to them meanwhile.
TEST_F(HeapWarmUpTest, WhatTheMainThreadWritesMeanwhileStays) {
    constexpr std::size_t warmed = std::size_t{8} << 20;
    HeapWarmUp warmUp(warmed);
    Blocks blocks;
    std::vector<unsigned char> patterns;
    for (std::size_t taken = 0; taken < warmed / 2; taken += 3000) {
        auto* block = static_cast<unsigned char*>(std::malloc(3000));
        const auto pattern = static_cast<unsigned char>(patterns.size() * 37 + 1);
        std::memset(block, pattern, 3000);
        blocks.taken.push_back(block);
        patterns.push_back(pattern);
    }
    warmUp.waitUntilReady(10000);
    for (std::size_t index = 0; index < patterns.size(); ++index) {
        const auto* block = static_cast<const unsigned char*>(blocks.taken[index]);
        for (std::size_t offset = 0; offset < 3000; ++offset) {
            ASSERT_EQ(block[offset], patterns[index]) << "block " << index << ", byte " << offset;
        }
    }
}

// The allocator learns the size of the large blocks a program takes again and again, and
// keeps the next one on its heap rather than mapping fresh pages each time; a warm-up does
// not end that learning.
TEST_F(HeapWarmUpTest, TheAllocatorStillKeepsALargeBlockTakenAgainOnItsHeap) {
    {
        HeapWarmUp warmUp(std::size_t{8} << 20);
        ASSERT_TRUE(warmUp.waitUntilReady(10000));
    }
    // Larger than any block this program took before.
    constexpr std::size_t large = std::size_t{24} << 20;
    void* first = std::malloc(large);
    const bool firstMappedOfItsOwn = reinterpret_cast<std::uintptr_t>(first) > heapEnd();
    std::free(first);
    void* second = std::malloc(large);
    const bool secondOnTheHeap = reinterpret_cast<std::uintptr_t>(second) < heapEnd();
    std::free(second);
    EXPECT_TRUE(firstMappedOfItsOwn);
    EXPECT_TRUE(secondOnTheHeap);
}
