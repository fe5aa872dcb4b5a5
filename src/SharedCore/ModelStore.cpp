#include "SharedCore/Storage.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace SharedCore {

namespace {

// Entity and field names come from the models' own schema, never from outside input;
// they are still quoted so that no name can change a statement.
QString quoted(const QString& name) {
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString columnDefinition(const PropertyMetadata& property) {
    switch (property.type) {
    case PropertyType::text:
        return quoted(property.name) + " TEXT NOT NULL";
    case PropertyType::optionalText:
        return quoted(property.name) + " TEXT";
    case PropertyType::dateTime:
    case PropertyType::integer64:
        return quoted(property.name) + " INTEGER NOT NULL";
    case PropertyType::boolean:
        return quoted(property.name) + " INTEGER NOT NULL CHECK (" + quoted(property.name) + " IN (0, 1))";
    case PropertyType::doubleValue:
        return quoted(property.name) + " REAL NOT NULL";
    }
    return {};
}

// The value as the column keeps it: dates as milliseconds since the Unix epoch.
QVariant toColumn(const PropertyMetadata& property, const QVariant& value) {
    switch (property.type) {
    case PropertyType::text:
        return value.toString();
    case PropertyType::optionalText:
        return value.isValid() ? QVariant(value.toString()) : QVariant(QMetaType::fromType<QString>());
    case PropertyType::dateTime:
        return value.toDateTime().toMSecsSinceEpoch();
    case PropertyType::integer64:
        return value.toLongLong();
    case PropertyType::boolean:
        return value.toBool() ? 1 : 0;
    case PropertyType::doubleValue:
        return value.toDouble();
    }
    return {};
}

QVariant fromColumn(const PropertyMetadata& property, const QVariant& column) {
    switch (property.type) {
    case PropertyType::text:
        return column.toString();
    case PropertyType::optionalText:
        return column.isNull() ? QVariant() : QVariant(column.toString());
    case PropertyType::dateTime:
        return QDateTime::fromMSecsSinceEpoch(column.toLongLong(), Qt::UTC);
    case PropertyType::integer64:
        return column.toLongLong();
    case PropertyType::boolean:
        return column.toLongLong() != 0;
    case PropertyType::doubleValue:
        return column.toDouble();
    }
    return {};
}

QString errorOf(const QSqlQuery& query) {
    return query.lastError().text();
}

} // namespace

std::unique_ptr<ModelStore> ModelStore::open(const QString& path, const QList<Entity>& entities,
                                             QString* errorText) {
    static std::atomic<int> connectionCount{0};
    const QString connectionName = QStringLiteral("SharedCore.ModelStore.%1").arg(++connectionCount);
    std::unique_ptr<ModelStore> store(new ModelStore(path, connectionName, entities));
    auto fail = [&](const QString& text) -> std::unique_ptr<ModelStore> {
        if (errorText) {
            *errorText = text;
        }
        return nullptr;
    };

    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    if (!database.open()) {
        return fail(database.lastError().text());
    }
    QSqlQuery query(database);
    for (const Entity& entity : entities) {
        QStringList columns{QStringLiteral("\"id\" INTEGER PRIMARY KEY AUTOINCREMENT")};
        for (const PropertyMetadata& property : entity.properties) {
            columns << columnDefinition(property);
        }
        if (!query.exec("CREATE TABLE IF NOT EXISTS " + quoted(entity.name) + " (" + columns.join(", ") +
                        ") STRICT")) {
            return fail(errorOf(query));
        }
        // A table made elsewhere must have every column of the model. (A quoted name that
        // is no column would pass as a text literal in a SELECT, so ask for the columns.)
        if (!query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"))) {
            return fail(errorOf(query));
        }
        query.addBindValue(entity.name);
        if (!query.exec()) {
            return fail(errorOf(query));
        }
        QStringList present;
        while (query.next()) {
            present << query.value(0).toString();
        }
        for (const PropertyMetadata& property : entity.properties) {
            if (!present.contains(property.name)) {
                return fail(QStringLiteral("The table %1 has no column %2").arg(entity.name, property.name));
            }
        }
    }
    return store;
}

ModelStore::ModelStore(QString path, QString connectionName, QList<Entity> entities)
    : path_(std::move(path)), connectionName_(std::move(connectionName)), entities_(std::move(entities)) {}

ModelStore::~ModelStore() {
    {
        QSqlDatabase database = QSqlDatabase::database(connectionName_, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

const ModelStore::Entity* ModelStore::entityNamed(const QString& name) const {
    for (const Entity& entity : entities_) {
        if (entity.name == name) {
            return &entity;
        }
    }
    return nullptr;
}

bool ModelStore::insert(PersistentModel& object) {
    const auto& backingData = object.persistentBackingData();
    if (!entityNamed(object.entityName()) || backingData->state_ != BackingData::State::unsaved) {
        return false;
    }
    backingData->state_ = BackingData::State::pendingInsert;
    backingData->storeIdentifier_ = path_;
    tracked_.push_back(backingData);
    return true;
}

bool ModelStore::remove(PersistentModel& object) {
    const auto& backingData = object.persistentBackingData();
    if (backingData->storeIdentifier_ != path_) {
        return false;
    }
    switch (backingData->state_) {
    case BackingData::State::pendingInsert:
        backingData->state_ = BackingData::State::unsaved;
        backingData->storeIdentifier_.clear();
        std::erase(tracked_, backingData);
        return true;
    case BackingData::State::saved:
        backingData->state_ = BackingData::State::pendingDelete;
        return true;
    default:
        return false;
    }
}

bool ModelStore::writePending(std::vector<std::pair<BackingData*, qint64>>& insertedKeys) {
    QSqlDatabase database = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(database);
    for (const auto& backingData : tracked_) {
        const Entity* entity = entityNamed(backingData->entityName_);
        if (!entity) {
            continue;
        }
        const QString table = quoted(entity->name);
        switch (backingData->state_) {
        case BackingData::State::pendingInsert: {
            QStringList names;
            QStringList placeholders;
            for (const PropertyMetadata& property : entity->properties) {
                names << quoted(property.name);
                placeholders << QStringLiteral("?");
            }
            if (!query.prepare("INSERT INTO " + table + " (" + names.join(", ") + ") VALUES (" +
                               placeholders.join(", ") + ")")) {
                lastError_ = errorOf(query);
                return false;
            }
            for (const PropertyMetadata& property : entity->properties) {
                query.addBindValue(toColumn(property, backingData->values_.value(property.name)));
            }
            if (!query.exec()) {
                lastError_ = errorOf(query);
                return false;
            }
            insertedKeys.emplace_back(backingData.get(), query.lastInsertId().toLongLong());
            break;
        }
        case BackingData::State::saved: {
            QStringList assignments;
            QVariantList values;
            for (const PropertyMetadata& property : entity->properties) {
                if (backingData->changedKeys_.contains(property.name)) {
                    assignments << quoted(property.name) + " = ?";
                    values << toColumn(property, backingData->values_.value(property.name));
                }
            }
            if (assignments.isEmpty()) {
                break;
            }
            if (!query.prepare("UPDATE " + table + " SET " + assignments.join(", ") + " WHERE \"id\" = ?")) {
                lastError_ = errorOf(query);
                return false;
            }
            for (const QVariant& value : values) {
                query.addBindValue(value);
            }
            query.addBindValue(backingData->primaryKey_);
            if (!query.exec()) {
                lastError_ = errorOf(query);
                return false;
            }
            break;
        }
        case BackingData::State::pendingDelete:
            if (!query.prepare("DELETE FROM " + table + " WHERE \"id\" = ?")) {
                lastError_ = errorOf(query);
                return false;
            }
            query.addBindValue(backingData->primaryKey_);
            if (!query.exec()) {
                lastError_ = errorOf(query);
                return false;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

bool ModelStore::save() {
    QSqlDatabase database = QSqlDatabase::database(connectionName_, false);
    if (!database.transaction()) {
        lastError_ = database.lastError().text();
        return false;
    }
    std::vector<std::pair<BackingData*, qint64>> insertedKeys;
    if (!writePending(insertedKeys) || !database.commit()) {
        if (lastError_.isEmpty()) {
            lastError_ = database.lastError().text();
        }
        database.rollback();
        return false;
    }
    // Only now that the transaction holds does the memory side follow it.
    for (const auto& [backingData, key] : insertedKeys) {
        backingData->primaryKey_ = key;
    }
    for (const auto& backingData : tracked_) {
        if (backingData->state_ == BackingData::State::pendingInsert) {
            backingData->state_ = BackingData::State::saved;
        } else if (backingData->state_ == BackingData::State::pendingDelete) {
            backingData->state_ = BackingData::State::deleted;
        }
        backingData->changedKeys_.clear();
    }
    std::erase_if(tracked_, [](const auto& data) { return data->state_ == BackingData::State::deleted; });
    lastError_.clear();
    return true;
}

std::vector<std::shared_ptr<BackingData>> ModelStore::fetchBackingData(const QString& entityName) {
    std::vector<std::shared_ptr<BackingData>> result;
    const Entity* entity = entityNamed(entityName);
    if (!entity) {
        return result;
    }
    QStringList names;
    for (const PropertyMetadata& property : entity->properties) {
        names << quoted(property.name);
    }
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (!query.prepare("SELECT \"id\", " + names.join(", ") + " FROM " + quoted(entity->name) +
                       " ORDER BY \"id\"") ||
        !query.exec()) {
        lastError_ = errorOf(query);
        return result;
    }
    while (query.next()) {
        const qint64 key = query.value(0).toLongLong();
        // One object per row: a row already known to this store comes back as the same data.
        auto known = std::find_if(tracked_.begin(), tracked_.end(), [&](const auto& data) {
            return data->entityName_ == entityName && data->primaryKey_ == key;
        });
        if (known != tracked_.end()) {
            if ((*known)->state_ == BackingData::State::saved) {
                result.push_back(*known);
            }
            continue;
        }
        auto backingData = std::make_shared<BackingData>(entityName);
        for (int column = 0; column < entity->properties.size(); ++column) {
            const PropertyMetadata& property = entity->properties.at(column);
            backingData->values_.insert(property.name, fromColumn(property, query.value(column + 1)));
        }
        backingData->state_ = BackingData::State::saved;
        backingData->storeIdentifier_ = path_;
        backingData->primaryKey_ = key;
        tracked_.push_back(backingData);
        result.push_back(std::move(backingData));
    }
    return result;
}

} // namespace SharedCore
