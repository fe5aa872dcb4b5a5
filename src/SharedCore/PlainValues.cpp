#include "SharedCore/Storage.h"

#include "common/SettingsFile.h"

namespace SharedCore::detail {

namespace {

// The entry name of the one-entry map that carries a wrapped value.
const QString wrapperKey = QStringLiteral("@SharedCore.plainValue");

bool isWrapper(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) {
        return false;
    }
    const QVariantMap map = value.toMap();
    return map.size() == 1 && map.contains(wrapperKey);
}

} // namespace

QVariant toSettingsValue(const QVariant& value) {
    // A map the file keeps whole carries such a value with its type; a stored map that looks
    // like the carrier is wrapped too, so that reading never mistakes it.
    if (vorlix::settingsFileKeepsAsText(value) || isWrapper(value)) {
        return QVariantMap{{wrapperKey, value}};
    }
    return value;
}

QVariant fromSettingsValue(const QVariant& stored) {
    return isWrapper(stored) ? stored.toMap().value(wrapperKey) : stored;
}

} // namespace SharedCore::detail
