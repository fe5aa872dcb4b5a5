// A second host process of the system-services library, started by the tests:
//   plain-values KEY...          prints each stored plain value as it reads after a restart
//                                (as QDebug shows it, types and all, or "none")
//   store-writer FILE NAME SAVES saves SAVES clipboard items one save at a time, opening the
//                                store anew every ten saves
//   store-reader FILE OPENS      opens the store OPENS times and fetches every item each time
//   store-holder FILE MS [EXCLUSIVE]
//                                takes the file's write lock (with EXCLUSIVE, its exclusive
//                                lock, which keeps readers out too), says "holding" on
//                                standard output and lets go after MS milliseconds
//   type TEXT                    types TEXT into the focused window, prints "typed" and ends
//                                when its standard input closes
//   type-from-gui TEXT           the same from the main thread of a GUI application on the
//                                display that never runs its event loop
//   type-into-own-window TEXT    the same from a worker of a GUI application into a window of
//                                its own that has the focus and whose events are never handled
//   quit-while-typing TEXT       a GUI application whose pool thread types TEXT into a window of
//                                its own that has the focus; prints "typing" and, without
//                                handling the window's events, ends when its standard input
//                                closes, whatever the pool thread is doing
//   keychain-saver ACCOUNT SERVICE NAME SAVES
//                                saves "NAME 0", "NAME 1", ... to the keychain one after another
//                                and prints "saved" or "not saved" after each
//   keychain-reader ACCOUNT SERVICE
//                                reads the secret again and again until its standard input
//                                closes, printing "read VALUE" or "read none" each time
// The keychain modes print the library's own console lines among theirs, as a host sees them.
// Exits 0 when every step succeeded; a failure is one line on standard error.

#include "SharedCore/EventTapManager.h"
#include "SharedCore/Storage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QGuiApplication>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <string_view>
#include <thread>

namespace {

using SharedCore::ModelStore;

int failed(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return 1;
}

std::unique_ptr<ModelStore> openStore(const QString& path, QString* error) {
    return ModelStore::open(path, {ModelStore::clipboardItemEntity()}, error);
}

int printPlainValues(const QStringList& keys) {
    // The settings scope of the test process that started this one.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       qEnvironmentVariable("SHAREDCORE_TEST_SETTINGS"));
    QCoreApplication::setOrganizationName(QStringLiteral("VorlixTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SharedCoreTests"));
    for (const QString& key : keys) {
        const auto value = SharedCore::StorageManager::shared().get(key);
        QString text = QStringLiteral("none");
        if (value) {
            text.clear();
            QDebug(&text).nospace() << *value;
        }
        std::printf("%s\n", qPrintable(text));
    }
    return 0;
}

int writeItems(const QString& path, const QString& name, int saves) {
    std::unique_ptr<ModelStore> store;
    for (int index = 0; index < saves; ++index) {
        if (index % 10 == 0) {
            store.reset();
            QString error;
            store = openStore(path, &error);
            if (!store) {
                return failed(QStringLiteral("%1 could not open the store: %2").arg(name, error));
            }
        }
        SharedCore::ClipboardItem item(QStringLiteral("%1 %2").arg(name).arg(index), name);
        store->insert(item);
        if (!store->save()) {
            return failed(
                QStringLiteral("%1 save %2 failed: %3").arg(name).arg(index).arg(store->lastError()));
        }
    }
    return 0;
}

int readItems(const QString& path, int opens) {
    std::size_t seen = 0;
    for (int index = 0; index < opens; ++index) {
        QString error;
        auto store = openStore(path, &error);
        if (!store) {
            return failed(QStringLiteral("open %1 failed: %2").arg(index).arg(error));
        }
        const auto items = store->fetchAll<SharedCore::ClipboardItem>();
        if (!store->lastError().isEmpty() || items.size() < seen) {
            return failed(QStringLiteral("fetch %1 failed: %2 items after %3; %4")
                              .arg(index)
                              .arg(items.size())
                              .arg(seen)
                              .arg(store->lastError()));
        }
        seen = items.size();
    }
    return 0;
}

int holdStore(const QString& path, int milliseconds, bool exclusive) {
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    database.setDatabaseName(path);
    if (!database.open()) {
        return failed(database.lastError().text());
    }
    QSqlQuery query(database);
    if (!query.exec(exclusive ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN IMMEDIATE"))) {
        return failed(query.lastError().text());
    }
    std::printf("holding\n");
    std::fflush(stdout);
    QThread::msleep(static_cast<unsigned long>(milliseconds));
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return failed(query.lastError().text());
    }
    return 0;
}

int typeText(const QString& text) {
    SharedCore::EventTapManager::typeText(text);
    std::printf("typed\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

bool showActiveWindow(QWindow& window) {
    window.resize(200, 40);
    window.show();
    window.requestActivate();
    const QDeadlineTimer deadline(30000);
    while (!window.isActive() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return window.isActive();
}

int typeIntoOwnWindow(const QString& text) {
    QWindow window;
    if (!showActiveWindow(window)) {
        return failed(QStringLiteral("the window did not take the focus"));
    }
    std::thread typist([&] { SharedCore::EventTapManager::typeText(text); });
    typist.join();
    // Says "typed" and waits, as the other modes do.
    return typeText({});
}

// Returns while the pool thread may still type: the application's end waits for its pool.
int quitWhileTyping(const QString& text) {
    QWindow window;
    if (!showActiveWindow(window)) {
        return failed(QStringLiteral("the window did not take the focus"));
    }
    QThreadPool::globalInstance()->start([text] { SharedCore::EventTapManager::typeText(text); });
    std::printf("typing\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

int saveSecrets(const QString& account, const QString& service, const QString& name, int saves) {
    for (int index = 0; index < saves; ++index) {
        const bool saved = SharedCore::StorageManager::shared().saveToKeychain(
            QStringLiteral("%1 %2").arg(name).arg(index), account, service);
        std::printf("%s\n", saved ? "saved" : "not saved");
        std::fflush(stdout);
    }
    return 0;
}

int readSecrets(const QString& account, const QString& service) {
    std::atomic<bool> closed{false};
    std::thread input([&] {
        while (std::getchar() != EOF) {
        }
        closed = true;
    });
    while (!closed) {
        const auto secret = SharedCore::StorageManager::shared().readFromKeychain(account, service);
        std::printf("read %s\n", secret ? qPrintable(*secret) : "none");
        std::fflush(stdout);
    }
    input.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "type-from-gui") {
        QGuiApplication app(argc, argv);
        return typeText(app.arguments().at(2));
    }
    if (argc == 3 && std::string_view(argv[1]) == "type-into-own-window") {
        QGuiApplication app(argc, argv);
        return typeIntoOwnWindow(app.arguments().at(2));
    }
    if (argc == 3 && std::string_view(argv[1]) == "quit-while-typing") {
        QGuiApplication app(argc, argv);
        return quitWhileTyping(app.arguments().at(2));
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString command = arguments.value(0);
    if (command == QLatin1String("plain-values")) {
        return printPlainValues(arguments.mid(1));
    }
    if (command == QLatin1String("store-writer") && arguments.size() == 4) {
        return writeItems(arguments[1], arguments[2], arguments[3].toInt());
    }
    if (command == QLatin1String("store-reader") && arguments.size() == 3) {
        return readItems(arguments[1], arguments[2].toInt());
    }
    if (command == QLatin1String("store-holder") && (arguments.size() == 3 || arguments.size() == 4)) {
        return holdStore(arguments[1], arguments[2].toInt(),
                         arguments.value(3) == QLatin1String("EXCLUSIVE"));
    }
    if (command == QLatin1String("keychain-saver") && arguments.size() == 5) {
        return saveSecrets(arguments[1], arguments[2], arguments[3], arguments[4].toInt());
    }
    if (command == QLatin1String("keychain-reader") && arguments.size() == 3) {
        return readSecrets(arguments[1], arguments[2]);
    }
    if (command == QLatin1String("type") && arguments.size() == 2) {
        return typeText(arguments[1]);
    }
    return failed(QStringLiteral("unknown command"));
}
