/*
 * Keeps model objects in an SQLite file that several processes may share. open makes any missing
 * entity tables, checks that each table has the model's columns, and returns nullptr with a
 * message on failure. insert and remove only mark an object's backing data and attach it to the
 * store's pendingWrites_. save writes every pending change in one immediate transaction and
 * updates memory only after the commit. fetchBackingData reads rows back through rows_, a
 * per-entity map from primary key to backing data, so that one row is always one shared object.
 */
#include "SharedCore/Storage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace SharedCore {

namespace {

// Entity and field names come from the models' own schema, never from outside input;
// they are still quoted so that no name can change a statement.
QString quoted(const QString& name) {
    // Doubling a quote is SQL's escape inside a quoted identifier: a"b becomes "a""b".
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Only optionalText may hold NULL. Dates and 64-bit integers share INTEGER, and a boolean is an
// INTEGER that the CHECK limits to 0 or 1. The tables are STRICT, so SQLite enforces these types.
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
        // An invalid value becomes a typed null QString, which binds as SQL NULL; a valid one is
        // bound as its text.
        return value.isValid() ? QVariant(value.toString()) : QVariant(QMetaType::fromType<QString>());
    case PropertyType::dateTime:
        // For example, 1970-01-01T00:00:01Z is stored as 1000.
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
        // SQL NULL reads back as an invalid QVariant, which is the value toColumn turns into NULL,
        // so an absent optional text survives a round trip.
        return column.isNull() ? QVariant() : QVariant(column.toString());
    case PropertyType::dateTime:
        // The value is read back as UTC. The instant matches what was stored, but the time spec
        // may differ from the one written.
        return QDateTime::fromMSecsSinceEpoch(column.toLongLong(), Qt::UTC);
    case PropertyType::integer64:
        return column.toLongLong();
    case PropertyType::boolean:
        // Any nonzero value reads as true, although the CHECK admits only 0 and 1.
        return column.toLongLong() != 0;
    case PropertyType::doubleValue:
        return column.toDouble();
    }
    return {};
}

QString errorOf(const QSqlQuery& query) {
    return query.lastError().text();
}

// SQLite's primary result codes, as the driver reports them.
constexpr int sqliteBusy = 5;
constexpr int sqliteCorrupt = 11;
constexpr int sqliteNotADatabase = 26;

// An extended code keeps the primary code in its low byte, so 261 & 0xff = 5 counts as busy. A
// code that is not numeric gives 0, which matches none of the constants.
int resultCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : 0;
}

bool isBusy(const QSqlError& error) {
    return resultCode(error) == sqliteBusy;
}

// Runs `attempt` again while another process keeps the file busy; each attempt has already
// waited the busy timeout. The last error, or none once an attempt succeeds.
template <typename Attempt> std::optional<QSqlError> retryWhileBusy(Attempt attempt) {
    std::optional<QSqlError> error;
    // Success or any error other than busy ends the loop early; otherwise it makes at most
    // busyAttempts tries.
    for (int round = 0; round < ModelStore::busyAttempts; ++round) {
        error = attempt();
        if (!error || !isBusy(*error)) {
            break;
        }
    }
    return error;
}

// Reads every page of the file. A damaged file is refused before anything writes into it,
// so that what it still holds can be rescued; the error says what is wrong.
std::optional<QString> damageOf(QSqlDatabase& database, const QString& path) {
    const auto damaged = [&](const QString& finding) {
        return QStringLiteral("The store %1 is damaged and was not opened; the file was left as it is (%2).")
            .arg(QDir::toNativeSeparators(path), finding);
    };
    QSqlQuery check(database);
    check.setForwardOnly(true);
    // quick_check answers with a single row "ok", or with one row for each problem it finds.
    std::optional<QSqlError> error = retryWhileBusy([&]() -> std::optional<QSqlError> {
        if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
            return check.lastError();
        }
        return std::nullopt;
    });
    if (error) {
        const int code = resultCode(*error);
        // Only the corrupt and not-a-database codes get the damaged wording; other errors pass
        // through as plain text. Because fail is then called without the error, such a failure
        // never counts as busy for open's retry.
        return code == sqliteCorrupt || code == sqliteNotADatabase ? damaged(error->text()) : error->text();
    }
    QStringList findings;
    while (check.next()) {
        findings << check.value(0).toString();
    }
    // An error while stepping through the results also counts as damage.
    if (check.lastError().isValid()) {
        return damaged(errorOf(check));
    }
    // The file counts as sound only when the whole answer is exactly the single row "ok".
    if (findings == QStringList{QStringLiteral("ok")}) {
        return std::nullopt;
    }
    // The check lists every bad page; the first few say enough.
    constexpr qsizetype findingsShown = 3;
    // For example, five findings are reported as the first three, joined by "; ".
    return damaged(findings.mid(0, findingsShown).join(QStringLiteral("; ")));
}

// A file kept in write-ahead-log mode lets readers go on while one process writes. The mode
// stays with the file, so only the first open of a file switches it.
std::optional<QSqlError> useWriteAheadLog(QSqlDatabase& database) {
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode"))) {
        return query.lastError();
    }
    // Reading the mode first means a file already in WAL is left as it is. The switch, with its
    // busy retries, is tried only when the mode differs.
    if (query.next() && query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    // finish releases the read before the same query object runs the switch.
    query.finish();
    return retryWhileBusy([&]() -> std::optional<QSqlError> {
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            return query.lastError();
        }
        return std::nullopt;
    });
}

// Runs `statements` in one write transaction taken at its start, so that two processes never
// both read and then both want to write. Nothing of a failed attempt stays.
template <typename Statements>
std::optional<QSqlError> inWriteTransaction(QSqlDatabase& database, Statements statements) {
    QSqlQuery control(database);
    // BEGIN IMMEDIATE takes the write lock at the start, so a busy answer arrives here rather than
    // partway through. Callers wrap the whole transaction in retryWhileBusy, so each retry repeats
    // every statement.
    if (!control.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return control.lastError();
    }
    std::optional<QSqlError> error = statements();
    if (!error && !control.exec(QStringLiteral("COMMIT"))) {
        error = control.lastError();
    }
    if (error) {
        // The rollback's own result is ignored; the first error is the one returned.
        control.exec(QStringLiteral("ROLLBACK"));
    }
    return error;
}

} // namespace

std::unique_ptr<ModelStore> ModelStore::open(const QString& path, const QList<Entity>& entities,
                                             QString* errorText) {
    // While other processes open the same file, one of them may switch it to its log or make its
    // tables; SQLite then answers some statements "busy" at once, without waiting its timeout.
    // The open is tried again, a little later each time, within that timeout.
    QElapsedTimer waited;
    waited.start();
    // Waits grow 10, 20, 30 ms and so on, capped at 100 ms from the tenth attempt. The loop stops
    // on success, on a failure that is not busy, or once busyTimeoutMs has passed. Each try uses a
    // fresh connection name.
    for (int attempt = 1;; ++attempt) {
        bool busy = false;
        std::unique_ptr<ModelStore> store = openOnce(path, entities, errorText, &busy);
        if (store || !busy || waited.elapsed() >= busyTimeoutMs) {
            return store;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10 * attempt, 100)));
    }
}

std::unique_ptr<ModelStore> ModelStore::openOnce(const QString& path, const QList<Entity>& entities,
                                                 QString* errorText, bool* busy) {
    // Connections are registered by name for the whole process. This atomic counter keeps every
    // name distinct across threads and attempts.
    static std::atomic<int> connectionCount{0};
    const QString connectionName = QStringLiteral("SharedCore.ModelStore.%1").arg(++connectionCount);
    // The store exists before its connection does, so on every failure path its destructor closes
    // and removes that named connection.
    std::unique_ptr<ModelStore> store(new ModelStore(path, connectionName, entities));
    auto fail = [&](const QString& text, const QSqlError& error = {}) -> std::unique_ptr<ModelStore> {
        if (errorText) {
            *errorText = text;
        }
        *busy = isBusy(error);
        return nullptr;
    };

    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    // With this option the driver waits up to busyTimeoutMs on a locked file before it answers
    // busy.
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!database.open()) {
        return fail(database.lastError().text(), database.lastError());
    }
    // The damage check comes before the WAL switch and any CREATE, so nothing writes into a
    // damaged file.
    if (const auto damage = damageOf(database, path)) {
        return fail(*damage);
    }
    if (const auto error = useWriteAheadLog(database)) {
        return fail(error->text(), *error);
    }

    QSqlQuery query(database);
    // Tables are made once per file; later opens only read the schema.
    QList<const Entity*> missing;
    for (const Entity& entity : entities) {
        if (!query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"))) {
            return fail(errorOf(query), query.lastError());
        }
        query.addBindValue(entity.name);
        if (!query.exec()) {
            return fail(errorOf(query), query.lastError());
        }
        if (!query.next()) {
            missing << &entity;
        }
        // finish resets the prepared lookup before the next entity.
        query.finish();
    }
    if (!missing.isEmpty()) {
        // Because the retry wraps the whole transaction, a busy BEGIN or a busy CREATE repeats the
        // creation of every missing table.
        const auto error = retryWhileBusy([&] {
            return inWriteTransaction(database, [&]() -> std::optional<QSqlError> {
                for (const Entity* entity : missing) {
                    // Every table gets this id column. With AUTOINCREMENT, SQLite does not reuse
                    // the id of a deleted row.
                    QStringList columns{QStringLiteral("\"id\" INTEGER PRIMARY KEY AUTOINCREMENT")};
                    for (const PropertyMetadata& property : entity->properties) {
                        columns << columnDefinition(property);
                    }
                    // Another process may have made it since the look above.
                    if (!query.exec("CREATE TABLE IF NOT EXISTS " + quoted(entity->name) + " (" +
                                    columns.join(", ") + ") STRICT")) {
                        return query.lastError();
                    }
                }
                return std::nullopt;
            });
        });
        if (error) {
            return fail(error->text(), *error);
        }
    }
    for (const Entity& entity : entities) {
        // A table made elsewhere must have every column of the model. (A quoted name that
        // is no column would pass as a text literal in a SELECT, so ask for the columns.)
        if (!query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"))) {
            return fail(errorOf(query), query.lastError());
        }
        query.addBindValue(entity.name);
        if (!query.exec()) {
            return fail(errorOf(query), query.lastError());
        }
        QStringList present;
        while (query.next()) {
            present << query.value(0).toString();
        }
        // Extra columns are allowed and column types are not compared. Names must match exactly,
        // letter case included.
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
        // The inner scope drops this handle before removeDatabase runs, because Qt warns when a
        // connection is removed while a handle to it is still alive.
        QSqlDatabase database = QSqlDatabase::database(connectionName_, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

// This is a linear search; if two entities share a name, the first one wins.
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
    // Only an unsaved object of a known entity is accepted. A second insert of the same object
    // fails because its state has already changed.
    if (!entityNamed(object.entityName()) || backingData->state_ != BackingData::State::unsaved) {
        return false;
    }
    backingData->state_ = BackingData::State::pendingInsert;
    // remove compares against this path, so only the store the object was inserted into can remove
    // it.
    backingData->storeIdentifier_ = path_;
    backingData->pendingWrites_ = pendingWrites_;
    backingData->joinPendingWrites();
    return true;
}

bool ModelStore::remove(PersistentModel& object) {
    const auto& backingData = object.persistentBackingData();
    if (backingData->storeIdentifier_ != path_) {
        return false;
    }
    // A pending insert has no row yet, so it is undone entirely in memory. A saved object is
    // marked for deletion and deleted at save. Every other state is refused.
    switch (backingData->state_) {
    case BackingData::State::pendingInsert:
        backingData->state_ = BackingData::State::unsaved;
        backingData->storeIdentifier_.clear();
        backingData->pendingWrites_.reset();
        backingData->pending_ = false;
        std::erase(pendingWrites_->objects, backingData);
        return true;
    case BackingData::State::saved:
        backingData->state_ = BackingData::State::pendingDelete;
        backingData->joinPendingWrites();
        return true;
    default:
        return false;
    }
}

std::optional<QSqlError>
ModelStore::writePending(std::vector<std::pair<BackingData*, qint64>>& insertedKeys) {
    QSqlDatabase database = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(database);
    // Entries whose entity is unknown are skipped. The writes run in the order the entries appear
    // in pendingWrites_->objects.
    for (const auto& backingData : pendingWrites_->objects) {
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
                return query.lastError();
            }
            for (const PropertyMetadata& property : entity->properties) {
                query.addBindValue(toColumn(property, backingData->values_.value(property.name)));
            }
            if (!query.exec()) {
                return query.lastError();
            }
            // The keys are only collected here: if a later statement fails, the rollback discards
            // the rows, so the objects must not keep these keys.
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
            // A saved object with no changed columns of its entity sends no statement.
            if (assignments.isEmpty()) {
                break;
            }
            if (!query.prepare("UPDATE " + table + " SET " + assignments.join(", ") + " WHERE \"id\" = ?")) {
                return query.lastError();
            }
            for (const QVariant& value : values) {
                query.addBindValue(value);
            }
            query.addBindValue(backingData->primaryKey_);
            if (!query.exec()) {
                return query.lastError();
            }
            break;
        }
        case BackingData::State::pendingDelete:
            if (!query.prepare("DELETE FROM " + table + " WHERE \"id\" = ?")) {
                return query.lastError();
            }
            query.addBindValue(backingData->primaryKey_);
            if (!query.exec()) {
                return query.lastError();
            }
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

std::optional<QSqlError>
ModelStore::writeInTransaction(std::vector<std::pair<BackingData*, qint64>>& insertedKeys) {
    QSqlDatabase database = QSqlDatabase::database(connectionName_, false);
    // The list is cleared on each attempt, so keys from a rolled-back try do not remain.
    insertedKeys.clear();
    return inWriteTransaction(database, [&] { return writePending(insertedKeys); });
}

bool ModelStore::save() {
    std::vector<std::pair<BackingData*, qint64>> insertedKeys;
    // A failed save leaves every object pending; lastError_ keeps the message until a later
    // successful save clears it.
    if (const auto error = retryWhileBusy([&] { return writeInTransaction(insertedKeys); })) {
        lastError_ = error->text();
        return false;
    }
    // Only now that the transaction holds does the memory side follow it.
    for (const auto& [backingData, key] : insertedKeys) {
        backingData->primaryKey_ = key;
    }
    // Every pending entry loses its change marks, including saved objects that were updated.
    // Deleted objects leave rows_, so a later fetch reads them as new rows.
    for (const auto& backingData : pendingWrites_->objects) {
        if (backingData->state_ == BackingData::State::pendingInsert) {
            backingData->state_ = BackingData::State::saved;
            rows_[backingData->entityName_].insert(backingData->primaryKey_, backingData);
        } else if (backingData->state_ == BackingData::State::pendingDelete) {
            backingData->state_ = BackingData::State::deleted;
            backingData->pendingWrites_.reset();
            rows_[backingData->entityName_].remove(backingData->primaryKey_);
        }
        backingData->changedKeys_.clear();
        backingData->pending_ = false;
    }
    pendingWrites_->objects.clear();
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
    query.setForwardOnly(true);
    if (!query.prepare("SELECT \"id\", " + names.join(", ") + " FROM " + quoted(entity->name) +
                       " ORDER BY \"id\"") ||
        !query.exec()) {
        lastError_ = errorOf(query);
        return result;
    }
    // rows_ maps each primary key to the one backing data for that row, which is what keeps
    // identity across fetches.
    auto& known = rows_[entityName];
    while (query.next()) {
        const qint64 key = query.value(0).toLongLong();
        // One object per row: a row already known to this store comes back as the same data.
        if (const auto found = known.constFind(key); found != known.cend()) {
            // A known row that is not in the saved state, such as one pending deletion, is left
            // out. A known row keeps its in-memory values rather than the ones just read, so
            // changes not yet saved are not overwritten.
            if ((*found)->state_ == BackingData::State::saved) {
                result.push_back(*found);
            }
            continue;
        }
        auto backingData = std::make_shared<BackingData>(entityName);
        for (int column = 0; column < entity->properties.size(); ++column) {
            const PropertyMetadata& property = entity->properties.at(column);
            // Column 0 holds the id, so property i is read from column i + 1.
            backingData->values_.insert(property.name, fromColumn(property, query.value(column + 1)));
        }
        backingData->state_ = BackingData::State::saved;
        backingData->storeIdentifier_ = path_;
        backingData->primaryKey_ = key;
        backingData->pendingWrites_ = pendingWrites_;
        known.insert(key, backingData);
        result.push_back(std::move(backingData));
    }
    return result;
}

} // namespace SharedCore
