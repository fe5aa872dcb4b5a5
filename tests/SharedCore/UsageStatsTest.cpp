/*
 * Tests UsageStats, which holds a launch count, optional first and last launch dates, a total
 * usage time and per-feature counts. The tests cover how recording launches and features changes
 * it, and how it encodes to and decodes from JSON. In JSON, dates are seconds relative to
 * 2001-01-01 UTC with millisecond precision, handled by the detail helpers. Decoding is strict,
 * and the table test feeds each case through detail::decodeJson and then UsageStats::fromJson. The
 * last test stores a value through the shared StorageManager under a fixed key and removes that
 * key at the end.
 */
#include "SharedCore/Storage.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace SharedCore {
namespace {

// Invalid or non-object input gives a null document, whose object() is empty, so a bad literal
// would make the comparison fail rather than crash.
QJsonObject parse(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

TEST(UsageStatsTest, FreshValueEncodesWithoutDates) {
    const QJsonObject json = UsageStats().toJson().toObject();
    // Absent dates are left out of the JSON entirely, not written as null.
    EXPECT_EQ(json, parse(R"({"launchCount":0,"totalUsageTime":0,"featureUsage":{}})"));
}

TEST(UsageStatsTest, RecordLaunchSetsBothDatesFromOneMoment) {
    UsageStats stats;
    // Taking the clock just before and just after the call checks that the no-argument
    // recordLaunch stamps the current UTC time.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    stats.recordLaunch();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(stats.launchCount, 1);
    ASSERT_TRUE(stats.firstLaunchDate && stats.lastLaunchDate);
    // Equal dates show that both were set from a single clock reading.
    EXPECT_EQ(*stats.firstLaunchDate, *stats.lastLaunchDate)
        << "the first launch is never later than the last";
    EXPECT_LE(before, *stats.firstLaunchDate);
    EXPECT_LE(*stats.firstLaunchDate, after);

    const QDateTime first = *stats.firstLaunchDate;
    const QDateTime later = first.addSecs(3600);
    // A later launch with an explicit time moves only lastLaunchDate; the first date stays as it
    // was.
    stats.recordLaunch(later);
    EXPECT_EQ(stats.launchCount, 2);
    EXPECT_EQ(*stats.lastLaunchDate, later);
    EXPECT_EQ(*stats.firstLaunchDate, first);
}

TEST(UsageStatsTest, APresentFirstLaunchDateIsKept) {
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(1000000000000, Qt::UTC);
    // The constructor takes its arguments in this order: launchCount, firstLaunchDate,
    // lastLaunchDate, totalUsageTime, featureUsage.
    UsageStats stats(5, first);
    stats.recordLaunch();
    EXPECT_EQ(stats.firstLaunchDate, first);
    EXPECT_EQ(stats.launchCount, 6);
}

TEST(UsageStatsTest, FeaturesCountByExactName) {
    UsageStats stats;
    stats.recordFeature("Export");
    stats.recordFeature("Export");
    // Keys are matched case-sensitively, so "export" gets its own count, and an empty name is
    // counted like any other key.
    stats.recordFeature("export");
    stats.recordFeature("");
    EXPECT_EQ(stats.featureUsage, (QMap<QString, qint64>{{"Export", 2}, {"export", 1}, {"", 1}}));
}

TEST(UsageStatsTest, CountsStopAtTheLargestValue) {
    const qint64 largest = std::numeric_limits<qint64>::max();
    // Both counters start at the qint64 maximum, and recording must saturate there instead of
    // wrapping to negative.
    UsageStats stats(largest, std::nullopt, std::nullopt, 0, {{"busy", largest}});
    stats.recordLaunch();
    stats.recordFeature("busy");
    EXPECT_EQ(stats.launchCount, largest);
    EXPECT_EQ(stats.featureUsage.value("busy"), largest);
}

TEST(UsageStatsTest, DatesAreSecondsSince2001ToTheMillisecond) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // The reference moment maps to 0, milliseconds become fractions (1500 ms gives 1.5), and
    // earlier moments come out negative.
    EXPECT_EQ(detail::secondsSinceReferenceDate(reference), 0.0);
    EXPECT_EQ(detail::secondsSinceReferenceDate(reference.addMSecs(1500)), 1.5);
    EXPECT_EQ(detail::secondsSinceReferenceDate(reference.addSecs(-86400)), -86400.0);
    // -978307200 seconds from the reference is the Unix epoch, so the reference lies 978307200
    // seconds after 1970.
    EXPECT_EQ(detail::dateFromReferenceSeconds(-978307200.0), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));

    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1731234567891, Qt::UTC);
    UsageStats stats(3, moment, moment.addMSecs(1), 12.5, {{"a", 4}});
    const QJsonObject json = stats.toJson().toObject();
    // Worked example: (1731234567891 - 978307200000) / 1000 = 752927367.891 seconds.
    EXPECT_DOUBLE_EQ(json.value("firstLaunchDate").toDouble(), (1731234567891 - 978307200000) / 1000.0);
    const auto back = UsageStats::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->launchCount, 3);
    // The milliseconds survive the round trip through double seconds.
    EXPECT_EQ(back->firstLaunchDate, moment);
    EXPECT_EQ(back->lastLaunchDate, moment.addMSecs(1));
    EXPECT_EQ(back->totalUsageTime, 12.5);
    EXPECT_EQ(back->featureUsage, stats.featureUsage);
}

TEST(UsageStatsTest, DecodingTable) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // The cases accept integral doubles like 1.0 and reject 1.5, numeric strings, a featureUsage
    // array and a launchCount too large for qint64. Null dates decode as absent, and unknown keys
    // are ignored.
    const std::vector<Case> cases{
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{}})", true},
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{},"firstLaunchDate":null,"lastLaunchDate":null})",
         true},
        {R"({"launchCount":1,"totalUsageTime":2.5,"featureUsage":{"x":3},"firstLaunchDate":0.5,"other":"kept out"})",
         true},
        {R"({"launchCount":1.0,"totalUsageTime":0,"featureUsage":{"x":2.0}})", true},
        {R"({"launchCount":1,"featureUsage":{}})", false},
        {R"({"totalUsageTime":0,"featureUsage":{}})", false},
        {R"({"launchCount":1,"totalUsageTime":0})", false},
        {R"({"launchCount":1.5,"totalUsageTime":0,"featureUsage":{}})", false},
        {R"({"launchCount":"1","totalUsageTime":0,"featureUsage":{}})", false},
        {R"({"launchCount":1,"totalUsageTime":"0","featureUsage":{}})", false},
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{"x":1.5}})", false},
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{"x":"1"}})", false},
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":[]})", false},
        {R"({"launchCount":1e30,"totalUsageTime":0,"featureUsage":{}})", false},
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{},"lastLaunchDate":"2024-01-01"})", false},
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{},"lastLaunchDate":1e300})", false},
        // Dates reach 9e15 s either way from 2001, and no further.
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{},"lastLaunchDate":9e15})", true},
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{},"lastLaunchDate":-9e15})", true},
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{},"lastLaunchDate":9000000000000001})",
         false},
        {R"({"launchCount":1,"totalUsageTime":0,"featureUsage":{},"firstLaunchDate":-9000000000000001})",
         false},
    };
    for (const Case& c : cases) {
        // Requiring the literal to parse means any rejection comes from fromJson, not from the
        // JSON syntax.
        const auto json = detail::decodeJson(c.json);
        ASSERT_TRUE(json) << c.json;
        EXPECT_EQ(UsageStats::fromJson(*json).has_value(), c.decodes) << c.json;
    }
    // A value that is not an object is rejected.
    EXPECT_FALSE(UsageStats::fromJson(QJsonValue(3)));
}

TEST(UsageStatsTest, StoredThroughTheStorageManager) {
    // Because the manager is a process-wide singleton, the key is removed at the end so no state
    // carries over to other tests.
    auto& storage = StorageManager::shared();
    UsageStats stats;
    stats.recordLaunch();
    stats.recordFeature("pads");
    storage.set(stats, "usageStats");
    const auto back = storage.get<UsageStats>("usageStats");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lastLaunchDate, stats.lastLaunchDate);
    EXPECT_EQ(back->featureUsage.value("pads"), 1);
    storage.remove("usageStats");
}

} // namespace
} // namespace SharedCore
