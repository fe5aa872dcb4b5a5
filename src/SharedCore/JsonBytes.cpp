#include "SharedCore/Storage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace SharedCore {

namespace detail {

namespace {

bool holdsOnlyFiniteNumbers(const QJsonValue& value) {
    if (value.isDouble()) {
        return std::isfinite(value.toDouble());
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!holdsOnlyFiniteNumbers(element)) {
                return false;
            }
        }
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!holdsOnlyFiniteNumbers(it.value())) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::optional<QByteArray> encodeJson(const QJsonValue& value) {
    // QJsonDocument would write a non-finite number as null and so change the value.
    if (value.isUndefined() || !holdsOnlyFiniteNumbers(value)) {
        return std::nullopt;
    }
    // A document holds only an object or an array; other values are written as the single
    // element of an array with its brackets taken off.
    if (value.isObject()) {
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    if (value.isArray()) {
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    }
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> decodeJson(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject()) {
            return QJsonValue(document.object());
        }
        return QJsonValue(document.array());
    }
    // A bare scalar: parse it as the one element of an array.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1) {
        return std::nullopt;
    }
    return wrapped.array().first();
}

} // namespace detail

} // namespace SharedCore
