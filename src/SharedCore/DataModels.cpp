#include "SharedCore/Storage.h"

#include <cmath>
#include <utility>

namespace SharedCore {

namespace {

QList<PropertyMetadata> metadataOf(std::initializer_list<std::pair<const char*, PropertyType>> fields) {
    QList<PropertyMetadata> list;
    for (const auto& [name, type] : fields) {
        list.append(PropertyMetadata{QString::fromLatin1(name), QByteArray(name), type, std::nullopt, {}});
    }
    return list;
}

QVariant optionalText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

} // namespace

BackingData::BackingData(QString entityName) : entityName_(std::move(entityName)) {}

void BackingData::setValue(const QString& key, const QVariant& value) {
    values_.insert(key, value);
    changedKeys_.insert(key);
    if (state_ == State::saved) {
        joinPendingWrites();
    }
}

void BackingData::joinPendingWrites() {
    if (pending_) {
        return;
    }
    if (const auto pendingWrites = pendingWrites_.lock()) {
        pendingWrites->objects.push_back(shared_from_this());
        pending_ = true;
    }
}

PersistentIdentifier BackingData::identifier() const {
    return PersistentIdentifier{storeIdentifier_, entityName_, primaryKey_, temporaryIdentifier_};
}

PersistentModel::PersistentModel(const QString& entityName, QObject* parent)
    : QObject(parent), backingData_(std::make_shared<BackingData>(entityName)) {}

void PersistentModel::setPersistentBackingData(std::shared_ptr<BackingData> backingData) {
    if (backingData) {
        backingData_ = std::move(backingData);
    }
}

// ClipboardItem

ClipboardItem::ClipboardItem(const QString& content, const std::optional<QString>& appSource, QObject* parent)
    : PersistentModel(QString::fromLatin1(entity), parent) {
    initialiseValue("content", content);
    initialiseValue("timestamp", QDateTime::currentDateTimeUtc());
    initialiseValue("appSource", optionalText(appSource));
    initialiseValue("isPinned", false);
}

ClipboardItem::ClipboardItem(std::shared_ptr<BackingData> backingData, QObject* parent)
    : PersistentModel(QString::fromLatin1(entity), parent) {
    setPersistentBackingData(std::move(backingData));
}

const QList<PropertyMetadata>& ClipboardItem::schemaMetadata() {
    static const QList<PropertyMetadata> metadata = metadataOf({{"content", PropertyType::text},
                                                                {"timestamp", PropertyType::dateTime},
                                                                {"appSource", PropertyType::optionalText},
                                                                {"isPinned", PropertyType::boolean}});
    return metadata;
}

QString ClipboardItem::content() const {
    return getValue("content").toString();
}
void ClipboardItem::setContent(const QString& content) {
    withMutation("content", content, &ClipboardItem::contentChanged);
}
QDateTime ClipboardItem::timestamp() const {
    return getValue("timestamp").toDateTime();
}
void ClipboardItem::setTimestamp(const QDateTime& timestamp) {
    withMutation("timestamp", timestamp, &ClipboardItem::timestampChanged);
}
std::optional<QString> ClipboardItem::appSource() const {
    const QVariant value = getValue("appSource");
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}
void ClipboardItem::setAppSource(const std::optional<QString>& appSource) {
    withMutation("appSource", optionalText(appSource), &ClipboardItem::appSourceChanged);
}
bool ClipboardItem::isPinned() const {
    return getValue("isPinned").toBool();
}
void ClipboardItem::setIsPinned(bool isPinned) {
    withMutation("isPinned", isPinned, &ClipboardItem::isPinnedChanged);
}

// DailyActivity

DailyActivity::DailyActivity(const QDateTime& date, QObject* parent)
    : PersistentModel(QString::fromLatin1(entity), parent) {
    initialiseValue("date", date);
    initialiseValue("mouseDistance", 0.0);
    initialiseValue("keystrokes", qint64(0));
    initialiseValue("activeTime", 0.0);
}

DailyActivity::DailyActivity(std::shared_ptr<BackingData> backingData, QObject* parent)
    : PersistentModel(QString::fromLatin1(entity), parent) {
    setPersistentBackingData(std::move(backingData));
}

const QList<PropertyMetadata>& DailyActivity::schemaMetadata() {
    static const QList<PropertyMetadata> metadata = metadataOf({{"date", PropertyType::dateTime},
                                                                {"mouseDistance", PropertyType::doubleValue},
                                                                {"keystrokes", PropertyType::integer64},
                                                                {"activeTime", PropertyType::doubleValue}});
    return metadata;
}

QDateTime DailyActivity::date() const {
    return getValue("date").toDateTime();
}
void DailyActivity::setDate(const QDateTime& date) {
    withMutation("date", date, &DailyActivity::dateChanged);
}
double DailyActivity::mouseDistance() const {
    return getValue("mouseDistance").toDouble();
}
void DailyActivity::setMouseDistance(double mouseDistance) {
    // SQLite keeps NaN as NULL, which the column refuses: one NaN would block every save.
    if (std::isnan(mouseDistance)) {
        return;
    }
    withMutation("mouseDistance", mouseDistance, &DailyActivity::mouseDistanceChanged);
}
qint64 DailyActivity::keystrokes() const {
    return getValue("keystrokes").toLongLong();
}
void DailyActivity::setKeystrokes(qint64 keystrokes) {
    withMutation("keystrokes", keystrokes, &DailyActivity::keystrokesChanged);
}
double DailyActivity::activeTime() const {
    return getValue("activeTime").toDouble();
}
void DailyActivity::setActiveTime(double activeTime) {
    if (std::isnan(activeTime)) {
        return;
    }
    withMutation("activeTime", activeTime, &DailyActivity::activeTimeChanged);
}

} // namespace SharedCore
