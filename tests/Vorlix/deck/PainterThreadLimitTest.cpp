#include "Vorlix/deck/PainterThreadLimit.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <optional>

using vorlix::PainterThreadLimit;

// The pool keeps at most the limit while the limit lives, and its own size afterwards,
// unless its size was set anew meanwhile.
TEST(PainterThreadLimit, HoldsQtsPoolToTheLimitWhileItLives) {
    struct Case {
        const char* name;
        int poolBefore;
        int limit;
        int whileAlive;
        std::optional<int> setMeanwhile;
        int after;
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    const int original = pool->maxThreadCount();
    for (const Case& row : {Case{"a larger pool", 8, 2, 2, std::nullopt, 8},
                            Case{"a pool within the limit", 1, 2, 1, std::nullopt, 1},
                            Case{"a size set meanwhile", 8, 2, 2, 5, 5}}) {
        SCOPED_TRACE(row.name);
        pool->setMaxThreadCount(row.poolBefore);
        {
            PainterThreadLimit limit(row.limit);
            EXPECT_EQ(pool->maxThreadCount(), row.whileAlive);
            if (row.setMeanwhile) {
                pool->setMaxThreadCount(*row.setMeanwhile);
            }
        }
        EXPECT_EQ(pool->maxThreadCount(), row.after);
    }
    pool->setMaxThreadCount(original);
}
