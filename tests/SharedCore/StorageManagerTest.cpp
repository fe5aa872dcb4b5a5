#include "SharedCore/Storage.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace SharedCore {
namespace {

// A small codable record: a name and a gain, which may be set to a value JSON cannot carry.
struct Level {
    QString name;
    double gain = 0.0;

    QJsonValue toJson() const { return QJsonObject{{"name", name}, {"gain", gain}}; }
    static std::optional<Level> fromJson(const QJsonValue& json) {
        const QJsonObject object = json.toObject();
        if (!json.isObject() || !object.value("name").isString() || !object.value("gain").isDouble()) {
            return std::nullopt;
        }
        return Level{object.value("name").toString(), object.value("gain").toDouble()};
    }
};

struct OtherShape {
    qint64 count = 0;
    QJsonValue toJson() const { return QJsonObject{{"count", count}}; }
    static std::optional<OtherShape> fromJson(const QJsonValue& json) {
        if (!json.toObject().value("count").isDouble()) {
            return std::nullopt;
        }
        return OtherShape{json.toObject().value("count").toInteger()};
    }
};

class StorageManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* key : {"level", "plain", "absent"}) {
            storage.remove(QString::fromLatin1(key));
        }
    }
    StorageManager& storage = StorageManager::shared();
};

TEST_F(StorageManagerTest, SharedIsOneInstance) {
    EXPECT_EQ(&StorageManager::shared(), &StorageManager::shared());
}

TEST_F(StorageManagerTest, CodableValueRoundTripsAsCompactJsonBytes) {
    storage.set(Level{"Kick", 0.75}, "level");
    const auto level = storage.get<Level>("level");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->name, "Kick");
    EXPECT_DOUBLE_EQ(level->gain, 0.75);

    const auto stored = storage.get("level");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->typeId(), QMetaType::QByteArray);
    EXPECT_EQ(stored->toByteArray(), QByteArray(R"({"gain":0.75,"name":"Kick"})"));
}

TEST_F(StorageManagerTest, NonFiniteValueWritesNothingAndKeepsTheEarlierValue) {
    storage.set(Level{"Snare", 0.5}, "level");
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        storage.set(Level{"Broken", bad}, "level");
        const auto level = storage.get<Level>("level");
        ASSERT_TRUE(level);
        EXPECT_EQ(level->name, "Snare");
    }
    storage.set(Level{"Never", std::nan("")}, "absent");
    EXPECT_FALSE(storage.get("absent"));
}

TEST_F(StorageManagerTest, DecodingGivesNoneForAbsentPlainOrMismatchedValues) {
    EXPECT_FALSE(storage.get<Level>("absent"));

    storage.set(QVariant(42), "plain");
    EXPECT_FALSE(storage.get<Level>("plain"));
    storage.set(QVariant(QStringLiteral(R"({"name":"x","gain":1})")), "plain");
    EXPECT_FALSE(storage.get<Level>("plain")) << "text is not a data object, even when it holds JSON";

    storage.set(Level{"Hat", 0.25}, "level");
    EXPECT_FALSE(storage.get<OtherShape>("level"));
    EXPECT_EQ(storage.get("level")->toByteArray(), QByteArray(R"({"gain":0.25,"name":"Hat"})"))
        << "a failed decoding leaves the stored value unchanged";

    storage.set(QVariant(QByteArray("{not json")), "plain");
    EXPECT_FALSE(storage.get<Level>("plain"));
}

TEST_F(StorageManagerTest, PlainValuesRoundTrip) {
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const QVariantMap map{{"a", QStringLiteral("b")},
                          {"list", QVariantList{QStringLiteral("x"), QStringLiteral("y")}}};
    const std::vector<QVariant> values{QStringLiteral("text with = and ; and ünïcode"),
                                       QVariant(QByteArray("\x00\x01\xff", 3)),
                                       QVariant(moment),
                                       QVariant(map),
                                       QVariant(QStringList{"one", "two"}),
                                       QStringLiteral("@starts with at")};
    for (const QVariant& value : values) {
        storage.set(value, "plain");
        const auto back = storage.get("plain");
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, value) << value.typeName();
    }
    // Numbers and truth values come back as what was stored.
    storage.set(QVariant(42), "plain");
    EXPECT_EQ(storage.get("plain")->toInt(), 42);
    storage.set(QVariant(true), "plain");
    EXPECT_TRUE(storage.get("plain")->toBool());
    storage.set(QVariant(2.5), "plain");
    EXPECT_DOUBLE_EQ(storage.get("plain")->toDouble(), 2.5);
}

// A value as QDebug shows it, with its type and the types of everything in it.
std::string described(const QVariant& value) {
    QString text;
    QDebug(&text).nospace() << value;
    return text.toStdString();
}

TEST_F(StorageManagerTest, PlainValuesKeepTheirTypeAfterARestart) {
    const std::vector<std::pair<QString, QVariant>> cases{
        {"typedInt", QVariant(42)},
        {"typedTrue", QVariant(true)},
        {"typedFalse", QVariant(false)},
        {"typedDouble", QVariant(2.5)},
        {"typedInt64", QVariant(qint64(1) << 40)},
        {"typedNumberText", QVariant(QStringLiteral("42"))},
        {"typedList", QVariant(QVariantList{1, true, QStringLiteral("x")})},
        {"typedOneText", QVariant(QStringList{QStringLiteral("only")})},
        {"typedMapOfNumbers", QVariant(QVariantMap{{"n", 3}, {"on", false}})},
        {"typedLikeTheCarrier", QVariant(QVariantMap{{"@SharedCore.plainValue", 7}})},
    };
    QStringList keys;
    for (const auto& [key, value] : cases) {
        storage.set(value, key);
        keys << key;
        const auto here = storage.get(key);
        ASSERT_TRUE(here);
        EXPECT_EQ(described(*here), described(value)) << key.toStdString();
    }
    // As an earlier version left a number: bare text in the file.
    QSettings().setValue("typedStoredBefore", 42);
    QSettings().sync();

    // Another process reads the file anew, as this host would after a restart.
    QProcess host;
    host.start(QStringLiteral(SHAREDCORE_HOST), QStringList{"plain-values"} << keys << "typedStoredBefore"
                                                                            << "absent");
    ASSERT_TRUE(host.waitForFinished(30'000));
    const QList<QByteArray> lines = host.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), qsizetype(cases.size() + 2));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(lines.at(qsizetype(index)).toStdString(), described(cases[index].second))
            << cases[index].first.toStdString();
    }
    EXPECT_EQ(lines.at(qsizetype(cases.size())).toStdString(), described(QVariant(QStringLiteral("42"))))
        << "a value stored the earlier way still reads, as its text";
    EXPECT_EQ(lines.at(qsizetype(cases.size() + 1)).toStdString(), "none");
}

TEST_F(StorageManagerTest, RemoveOfAbsentKeyChangesNothing) {
    storage.set(QVariant(QStringLiteral("kept")), "plain");
    storage.remove("absent");
    EXPECT_FALSE(storage.get("absent"));
    EXPECT_EQ(storage.get("plain")->toString(), "kept");
    storage.remove("plain");
    EXPECT_FALSE(storage.get("plain"));
}

TEST_F(StorageManagerTest, ValuesPersistInTheHostSettingsFile) {
    storage.set(Level{"Persisted", 1.0}, "level");
    QSettings settings;
    EXPECT_EQ(settings.value("level").toByteArray(), QByteArray(R"({"gain":1,"name":"Persisted"})"));
    EXPECT_TRUE(QFile::exists(settings.fileName()));
}

TEST_F(StorageManagerTest, SharedDefaultsAreTwoHandlesOntoOneGroupScope) {
    auto first = storage.sharedDefaults();
    auto second = storage.sharedDefaults();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->fileName(), second->fileName());
    EXPECT_TRUE(first->fileName().endsWith("group.org.vorlix.SharedCore.conf"))
        << first->fileName().toStdString();
    first->setValue("sharedKey", 7);
    first->sync();
    second->sync();
    EXPECT_EQ(second->value("sharedKey").toInt(), 7);
    EXPECT_NE(first->fileName(), QSettings().fileName());
    first->remove("sharedKey");
}

TEST(JsonBytesTest, ScalarsAndContainersRoundTrip) {
    const std::vector<std::pair<QJsonValue, QByteArray>> cases{
        {QJsonValue(true), "true"},
        {QJsonValue(3.5), "3.5"},
        {QJsonValue(QStringLiteral("a\"b")), R"("a\"b")"},
        {QJsonValue(QJsonValue::Null), "null"},
        {QJsonArray{1, 2}, "[1,2]"},
        {QJsonObject{{"k", QJsonArray{}}}, R"({"k":[]})"},
    };
    for (const auto& [value, text] : cases) {
        const auto bytes = detail::encodeJson(value);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, text);
        const auto back = detail::decodeJson(text);
        ASSERT_TRUE(back) << text.toStdString();
        EXPECT_EQ(*back, value);
    }
    EXPECT_FALSE(detail::encodeJson(QJsonArray{1, std::numeric_limits<double>::infinity()}));
    EXPECT_FALSE(detail::encodeJson(QJsonValue(QJsonValue::Undefined)));
    for (const char* bad : {"", "1,2", "[1", "]", "{\"a\":}", "tru", "\"unterminated"}) {
        EXPECT_FALSE(detail::decodeJson(bad)) << bad;
    }
}

} // namespace
} // namespace SharedCore
