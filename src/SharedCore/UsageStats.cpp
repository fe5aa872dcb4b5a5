#include "SharedCore/Storage.h"

#include <cmath>
#include <limits>
#include <utility>

namespace SharedCore {

namespace detail {

namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMs = 978307200000LL;
// Beyond about 285 million years either way the milliseconds no longer fit in 64 bits.
constexpr double largestReferenceSeconds = 9.0e15;
} // namespace

double secondsSinceReferenceDate(const QDateTime& moment) {
    return double(moment.toMSecsSinceEpoch() - referenceDateMs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestReferenceSeconds) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + referenceDateMs, Qt::UTC);
}

} // namespace detail

namespace {

// The integer a JSON number holds, or none for a fraction or a number beyond 64 bits.
std::optional<qint64> readInteger(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
    const qint64 high = value.toInteger(std::numeric_limits<qint64>::max());
    if (low != high) {
        return std::nullopt;
    }
    return low;
}

// Absent and null give none; a number gives a date; anything else fails the decoding.
bool readOptionalDate(const QJsonObject& object, const char* name, std::optional<QDateTime>& date) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) {
        date.reset();
        return true;
    }
    if (!value.isDouble()) {
        return false;
    }
    date = detail::dateFromReferenceSeconds(value.toDouble());
    return date.has_value();
}

// Counts stop at the largest 64-bit value instead of wrapping around.
void increment(qint64& count) {
    if (count < std::numeric_limits<qint64>::max()) {
        ++count;
    }
}

} // namespace

UsageStats::UsageStats(qint64 launchCount, std::optional<QDateTime> firstLaunchDate,
                       std::optional<QDateTime> lastLaunchDate, double totalUsageTime,
                       QMap<QString, qint64> featureUsage)
    : launchCount(launchCount), firstLaunchDate(std::move(firstLaunchDate)),
      lastLaunchDate(std::move(lastLaunchDate)), totalUsageTime(totalUsageTime),
      featureUsage(std::move(featureUsage)) {}

void UsageStats::recordLaunch() {
    recordLaunch(QDateTime::currentDateTimeUtc());
}

void UsageStats::recordLaunch(const QDateTime& now) {
    increment(launchCount);
    lastLaunchDate = now;
    // One reading of the clock for both dates, so the first is never later than the last.
    if (!firstLaunchDate) {
        firstLaunchDate = now;
    }
}

void UsageStats::recordFeature(const QString& name) {
    increment(featureUsage[name]);
}

QJsonValue UsageStats::toJson() const {
    QJsonObject features;
    for (auto it = featureUsage.begin(); it != featureUsage.end(); ++it) {
        features.insert(it.key(), it.value());
    }
    QJsonObject object{
        {QStringLiteral("launchCount"), launchCount},
        {QStringLiteral("totalUsageTime"), totalUsageTime},
        {QStringLiteral("featureUsage"), features},
    };
    if (firstLaunchDate) {
        object.insert(QStringLiteral("firstLaunchDate"), detail::secondsSinceReferenceDate(*firstLaunchDate));
    }
    if (lastLaunchDate) {
        object.insert(QStringLiteral("lastLaunchDate"), detail::secondsSinceReferenceDate(*lastLaunchDate));
    }
    return object;
}

std::optional<UsageStats> UsageStats::fromJson(const QJsonValue& json) {
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    UsageStats stats;
    const auto launchCount = readInteger(object.value(QLatin1String("launchCount")));
    const QJsonValue total = object.value(QLatin1String("totalUsageTime"));
    const QJsonValue features = object.value(QLatin1String("featureUsage"));
    if (!launchCount || !total.isDouble() || !features.isObject() ||
        !readOptionalDate(object, "firstLaunchDate", stats.firstLaunchDate) ||
        !readOptionalDate(object, "lastLaunchDate", stats.lastLaunchDate)) {
        return std::nullopt;
    }
    stats.launchCount = *launchCount;
    stats.totalUsageTime = total.toDouble();
    const QJsonObject featureObject = features.toObject();
    for (auto it = featureObject.begin(); it != featureObject.end(); ++it) {
        const auto count = readInteger(it.value());
        if (!count) {
            return std::nullopt;
        }
        stats.featureUsage.insert(it.key(), *count);
    }
    return stats;
}

} // namespace SharedCore
