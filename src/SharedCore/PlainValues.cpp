#include "SharedCore/Storage.h"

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

// The settings file writes these as bare text, which reads back as text once the file is
// read anew (a list as a list of texts, and a one-element string list as its one text).
bool losesItsTypeInTheFile(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return true;
    default:
        return false;
    }
}

} // namespace

QVariant toSettingsValue(const QVariant& value) {
    // A map the file keeps whole carries such a value with its type; a stored map that looks
    // like the carrier is wrapped too, so that reading never mistakes it.
    if (losesItsTypeInTheFile(value) || isWrapper(value)) {
        return QVariantMap{{wrapperKey, value}};
    }
    return value;
}

QVariant fromSettingsValue(const QVariant& stored) {
    return isWrapper(stored) ? stored.toMap().value(wrapperKey) : stored;
}

} // namespace SharedCore::detail
