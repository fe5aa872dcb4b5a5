#include "SharedCore/Storage.h"

#include <array>
#include <utility>

namespace SharedCore {

namespace {

constexpr std::array<std::pair<AppPreferences::Theme, const char*>, 3> themeRawValues{{
    {AppPreferences::Theme::light, "light"},
    {AppPreferences::Theme::dark, "dark"},
    {AppPreferences::Theme::system, "system"},
}};

std::optional<bool> readBool(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<QMap<QString, QString>> readShortcuts(const QJsonObject& object) {
    const QJsonValue value = object.value(QLatin1String("keyboardShortcuts"));
    if (!value.isObject()) {
        return std::nullopt;
    }
    QMap<QString, QString> shortcuts;
    const QJsonObject members = value.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (!it.value().isString()) {
            return std::nullopt;
        }
        shortcuts.insert(it.key(), it.value().toString());
    }
    return shortcuts;
}

std::optional<AppPreferences::Theme> readTheme(const QJsonObject& object) {
    const QJsonValue value = object.value(QLatin1String("theme"));
    if (!value.isString()) {
        return std::nullopt;
    }
    return AppPreferences::themeFromRawValue(value.toString());
}

// The six members as read from a record; each is none when absent or of the wrong type.
struct PreferenceMembers {
    std::optional<bool> launchAtLogin;
    std::optional<bool> showMenuBarIcon;
    std::optional<QMap<QString, QString>> keyboardShortcuts;
    std::optional<AppPreferences::Theme> theme;
    std::optional<bool> reduceMotion;
    std::optional<bool> reduceTransparency;

    explicit PreferenceMembers(const QJsonObject& object)
        : launchAtLogin(readBool(object, "launchAtLogin")),
          showMenuBarIcon(readBool(object, "showMenuBarIcon")), keyboardShortcuts(readShortcuts(object)),
          theme(readTheme(object)), reduceMotion(readBool(object, "reduceMotion")),
          reduceTransparency(readBool(object, "reduceTransparency")) {}

    bool complete() const {
        return launchAtLogin && showMenuBarIcon && keyboardShortcuts && theme && reduceMotion &&
               reduceTransparency;
    }
};

} // namespace

std::optional<AppPreferences::Theme> AppPreferences::themeFromRawValue(const QString& rawValue) {
    for (const auto& [theme, text] : themeRawValues) {
        if (rawValue == QLatin1String(text)) {
            return theme;
        }
    }
    return std::nullopt;
}

QString AppPreferences::rawValue(Theme theme) {
    for (const auto& [candidate, text] : themeRawValues) {
        if (candidate == theme) {
            return QLatin1String(text);
        }
    }
    return QStringLiteral("system");
}

AppPreferences::AppPreferences(bool launchAtLogin, bool showMenuBarIcon,
                               QMap<QString, QString> keyboardShortcuts, Theme theme, bool reduceMotion,
                               bool reduceTransparency)
    : launchAtLogin(launchAtLogin), showMenuBarIcon(showMenuBarIcon),
      keyboardShortcuts(std::move(keyboardShortcuts)), theme(theme), reduceMotion(reduceMotion),
      reduceTransparency(reduceTransparency) {}

QString AppPreferences::settingsKey() {
    return QStringLiteral("appPreferences");
}

AppPreferences AppPreferences::defaultSettings() {
    return AppPreferences();
}

QJsonValue AppPreferences::toJson() const {
    QJsonObject shortcuts;
    for (auto it = keyboardShortcuts.begin(); it != keyboardShortcuts.end(); ++it) {
        shortcuts.insert(it.key(), it.value());
    }
    return QJsonObject{
        {QStringLiteral("launchAtLogin"), launchAtLogin},
        {QStringLiteral("showMenuBarIcon"), showMenuBarIcon},
        {QStringLiteral("keyboardShortcuts"), shortcuts},
        {QStringLiteral("theme"), rawValue(theme)},
        {QStringLiteral("reduceMotion"), reduceMotion},
        {QStringLiteral("reduceTransparency"), reduceTransparency},
    };
}

std::optional<AppPreferences> AppPreferences::fromJson(const QJsonValue& json) {
    if (!json.isObject()) {
        return std::nullopt;
    }
    const PreferenceMembers members(json.toObject());
    if (!members.complete()) {
        return std::nullopt;
    }
    return AppPreferences(*members.launchAtLogin, *members.showMenuBarIcon, *members.keyboardShortcuts,
                          *members.theme, *members.reduceMotion, *members.reduceTransparency);
}

AppPreferences AppPreferences::fromJson(const QJsonValue& json, const AppPreferences& fallback) {
    if (!json.isObject()) {
        return fallback;
    }
    const PreferenceMembers members(json.toObject());
    return AppPreferences(members.launchAtLogin.value_or(fallback.launchAtLogin),
                          members.showMenuBarIcon.value_or(fallback.showMenuBarIcon),
                          members.keyboardShortcuts.value_or(fallback.keyboardShortcuts),
                          members.theme.value_or(fallback.theme),
                          members.reduceMotion.value_or(fallback.reduceMotion),
                          members.reduceTransparency.value_or(fallback.reduceTransparency));
}

} // namespace SharedCore
