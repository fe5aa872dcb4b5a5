// Stored preferences and statistics records are outside bytes: any text must decode to a
// value or to none, and whatever decodes must survive its own encoding unchanged.
#include "SharedCore/Storage.h"

#include <cstdint>
#include <cstdlib>

using namespace SharedCore;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkPreferencesRoundTrip(const AppPreferences& value) {
    const auto bytes = detail::encodeJson(value.toJson());
    check(bytes.has_value());
    const auto json = detail::decodeJson(*bytes);
    check(json.has_value());
    const auto back = AppPreferences::fromJson(*json);
    check(back.has_value());
    check(back->launchAtLogin == value.launchAtLogin && back->showMenuBarIcon == value.showMenuBarIcon &&
          back->keyboardShortcuts == value.keyboardShortcuts && back->theme == value.theme &&
          back->reduceMotion == value.reduceMotion && back->reduceTransparency == value.reduceTransparency);
}

void checkStatsRoundTrip(const UsageStats& value) {
    const auto bytes = detail::encodeJson(value.toJson());
    if (!bytes) {
        // Only a non-finite total cannot be written.
        check(!std::isfinite(value.totalUsageTime));
        return;
    }
    const auto back = UsageStats::fromJson(*detail::decodeJson(*bytes));
    check(back.has_value());
    check(back->launchCount == value.launchCount && back->featureUsage == value.featureUsage &&
          back->firstLaunchDate == value.firstLaunchDate && back->lastLaunchDate == value.lastLaunchDate);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto json = detail::decodeJson(bytes);
    if (!json) {
        return 0;
    }
    if (const auto preferences = AppPreferences::fromJson(*json)) {
        checkPreferencesRoundTrip(*preferences);
    }
    checkPreferencesRoundTrip(AppPreferences::fromJson(*json, AppPreferences()));
    if (const auto stats = UsageStats::fromJson(*json)) {
        checkStatsRoundTrip(*stats);
        UsageStats counted = *stats;
        counted.recordLaunch();
        counted.recordFeature(QStringLiteral("fuzz"));
        check(counted.launchCount >= stats->launchCount);
    }
    return 0;
}
