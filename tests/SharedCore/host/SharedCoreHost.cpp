// A second host process of the system-services library, started by the tests:
//   plain-values KEY...          prints each stored plain value as it reads after a restart
//                                (as QDebug shows it, types and all, or "none")
//   change set KEY VALUE         stores the text VALUE under KEY; `change remove KEY` removes KEY
//   set-keys PREFIX COUNT        says "ready", and once a line "go" comes sets PREFIX/0 ... to
//                                "PREFIX 0" ... from the main thread; then prints "set LONGEST
//                                ANSWERED", the longest of those calls in milliseconds and how
//                                many of the keys read back right after as set, and ends when its
//                                standard input closes
//   gui-beside-worker COUNT BYTES the same for COUNT keys gui/0 ..., a tenth of a second apart,
//                                while a worker of its own stores a value of BYTES bytes under
//                                worker/large again and again
//   qsettings-keys PREFIX COUNT  the same through plain QSettings, each key synced on its own
//   quit-while-writing WHERE KEY stores a text under KEY from a worker of the application's pool
//                                (WHERE "worker") or from the main thread ("gui"), says "writing"
//                                and ends its application when its standard input closes
//   store-writer FILE NAME SAVES saves SAVES clipboard items one save at a time, opening the
//                                store anew every ten saves
//   store-reader FILE OPENS      opens the store OPENS times and fetches every item each time
//   store-holder FILE MS [EXCLUSIVE]
//                                takes the file's write lock (with EXCLUSIVE, its exclusive
//                                lock, which keeps readers out too), says "holding" on
//                                standard output and lets go after MS milliseconds
//   type TEXT                    types TEXT into the focused window, prints "typed" and ends
//                                when its standard input closes
//   type-timed TEXT              the same, but says "ready", types once a line "go" comes and
//                                prints "typed in MS ms" with the call's duration
//   type-from-gui TEXT           the same from the main thread of a GUI application on the
//                                display that never runs its event loop
//   type-into-own-window TEXT    the same from a worker of a GUI application into a window of
//                                its own that has the focus and whose events are never handled
//   quit-while-typing TEXT       a GUI application whose pool thread types TEXT into a window of
//                                its own that has the focus; prints "typing" and, without
//                                handling the window's events, ends when its standard input
//                                closes, whatever the pool thread is doing
//   quit-mid-call TEXT           a GUI application running its event loop, whose pool thread
//                                types TEXT into a window of its own that has the focus; prints
//                                "typing" once the window has read a key, quits when its standard
//                                input closes and prints "quitting" as its event loop ends
//   receive                      a GUI application with a window that has the focus; at each
//                                Return it prints the text its keys typed since the last one,
//                                each key's text in brackets; ends when its standard input closes
//   toggle-spare CHARACTER       a typist that, each time another client's server grab ends, maps
//                                the highest free spare key code to CHARACTER before anything else
//                                reaches the display and gives it back a few milliseconds later;
//                                prints "toggling" once it watches, and stops when its standard
//                                input closes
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
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

// After Qt's headers, whose names Xlib's macros would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using SharedCore::ModelStore;

int failed(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return 1;
}

std::unique_ptr<ModelStore> openStore(const QString& path, QString* error) {
    return ModelStore::open(path, {ModelStore::clipboardItemEntity()}, error);
}

// The settings scope of the test process that started this one.
void useTheTestsSettings() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       qEnvironmentVariable("SHAREDCORE_TEST_SETTINGS"));
    QCoreApplication::setOrganizationName(QStringLiteral("VorlixTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SharedCoreTests"));
}

void sayLine(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

void waitForInputToClose() {
    while (std::getchar() != EOF) {
    }
}

// Says "ready" and waits for a line "go".
bool readyAndGo() {
    sayLine("ready");
    char line[16] = {};
    return std::fgets(line, sizeof line, stdin) != nullptr && std::string_view(line) == "go\n";
}

int printPlainValues(const QStringList& keys) {
    useTheTestsSettings();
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

int change(const QStringList& arguments) {
    useTheTestsSettings();
    auto& storage = SharedCore::StorageManager::shared();
    if (arguments.value(0) == QLatin1String("set") && arguments.size() == 3) {
        storage.set(arguments[2], arguments[1]);
        return 0;
    }
    if (arguments.value(0) == QLatin1String("remove") && arguments.size() == 2) {
        storage.remove(arguments[1]);
        return 0;
    }
    return failed(QStringLiteral("change set KEY VALUE | change remove KEY"));
}

// Stores "PREFIX i" under PREFIX/i, for each i below `count`, from the calling thread, `pause`
// apart; says how long the longest call took and how many keys read back at once as set.
void setKeys(const QString& prefix, int count, std::chrono::milliseconds pause = {}) {
    auto& storage = SharedCore::StorageManager::shared();
    qint64 longest = 0;
    int answered = 0;
    for (int index = 0; index < count; ++index) {
        const QString key = QStringLiteral("%1/%2").arg(prefix).arg(index);
        const QString value = QStringLiteral("%1 %2").arg(prefix).arg(index);
        QElapsedTimer call;
        call.start();
        storage.set(value, key);
        longest = std::max(longest, call.elapsed());
        answered += storage.get(key) == QVariant(value) ? 1 : 0;
        std::this_thread::sleep_for(pause);
    }
    sayLine("set " + QByteArray::number(longest) + ' ' + QByteArray::number(answered));
}

int setKeysFromTheMainThread(const QString& prefix, int count) {
    useTheTestsSettings();
    if (!readyAndGo()) {
        return failed(QStringLiteral("no go"));
    }
    setKeys(prefix, count);
    waitForInputToClose();
    return 0;
}

int setKeysBesideAWorker(int count, qsizetype bytes) {
    useTheTestsSettings();
    auto& storage = SharedCore::StorageManager::shared();
    storage.set(QByteArray(bytes, 'a'), QStringLiteral("worker/large"));
    if (!readyAndGo()) {
        return failed(QStringLiteral("no go"));
    }
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (char fill = 'b'; !done.load(); fill = fill == 'z' ? 'a' : char(fill + 1)) {
            storage.set(QByteArray(bytes, fill), QStringLiteral("worker/large"));
        }
    });
    setKeys(QStringLiteral("gui"), count, std::chrono::milliseconds(100));
    done.store(true);
    worker.join();
    waitForInputToClose();
    return 0;
}

int setKeysThroughQSettings(const QString& prefix, int count) {
    useTheTestsSettings();
    if (!readyAndGo()) {
        return failed(QStringLiteral("no go"));
    }
    QSettings settings;
    for (int index = 0; index < count; ++index) {
        settings.setValue(QStringLiteral("%1/%2").arg(prefix).arg(index),
                          QStringLiteral("%1 %2").arg(prefix).arg(index));
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return failed(QStringLiteral("sync %1 failed").arg(index));
        }
    }
    sayLine("set 0 " + QByteArray::number(count));
    waitForInputToClose();
    return 0;
}

// Returns while the write may still wait: the application's end is what it meets.
int quitWhileWriting(const QString& where, const QString& key) {
    useTheTestsSettings();
    auto& storage = SharedCore::StorageManager::shared();
    const QString value = QStringLiteral("written at the end");
    if (where == QLatin1String("worker")) {
        QThreadPool::globalInstance()->start([&storage, key, value] { storage.set(value, key); });
        // Long enough for the worker to be waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
        storage.set(value, key);
    }
    sayLine("writing");
    waitForInputToClose();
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
    sayLine("typed");
    waitForInputToClose();
    return 0;
}

// Timed typists start together, at the line.
int typeTimed(const QString& text) {
    if (!readyAndGo()) {
        return failed(QStringLiteral("no go"));
    }
    QElapsedTimer clock;
    clock.start();
    SharedCore::EventTapManager::typeText(text);
    sayLine(QByteArray("typed in ") + QByteArray::number(clock.elapsed()) + " ms");
    waitForInputToClose();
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

// A window that hands each key press's text on.
class KeyWindow : public QWindow {
  public:
    explicit KeyWindow(std::function<void(const QKeyEvent&)> onKey) : onKey_(std::move(onKey)) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override { onKey_(*event); }

  private:
    std::function<void(const QKeyEvent&)> onKey_;
};

// Quits the application when standard input closes.
void quitAtEndOfInput(QSocketNotifier& input) {
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
}

int quitMidCall(const QString& text) {
    bool announced = false;
    KeyWindow window([&](const QKeyEvent&) {
        if (!announced) {
            announced = true;
            sayLine("typing");
            // After the library's own notice of the quit, which the call made when it began.
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { sayLine("quitting"); });
        }
    });
    if (!showActiveWindow(window)) {
        return failed(QStringLiteral("the window did not take the focus"));
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    quitAtEndOfInput(input);
    QThreadPool::globalInstance()->start([text] { SharedCore::EventTapManager::typeText(text); });
    return QCoreApplication::exec();
}

int receive() {
    QString received;
    KeyWindow window([&](const QKeyEvent& event) {
        if (event.key() == Qt::Key_Return) {
            sayLine(received.toUtf8());
            received.clear();
        } else if (event.key() != Qt::Key_Shift) {
            received += QLatin1Char('[') + event.text() + QLatin1Char(']');
        }
    });
    if (!showActiveWindow(window)) {
        return failed(QStringLiteral("the window did not take the focus"));
    }
    sayLine("ready");
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    quitAtEndOfInput(input);
    return QCoreApplication::exec();
}

// Another typist of the record of spare key codes kept on the display (the library's protocol,
// spoken here on a connection of its own): it holds the server grab again and again, and when a
// grab of its own was held up by another client's, it maps its code to the character in that
// first grab after the other's, before anything else reaches the server, and gives it back a few
// milliseconds later.
class GrabRacer {
  public:
    explicit GrabRacer(KeySym keysym) : display_(XOpenDisplay(nullptr)), keysym_(keysym) {
        if (!display_) {
            return;
        }
        root_ = DefaultRootWindow(display_);
        records_ = XInternAtom(display_, "_SHAREDCORE_SPARE_KEYS", False);
        // A holder number far above those the library's typists claim, the lowest first.
        const Atom holder = XInternAtom(display_, "_SHAREDCORE_SPARE_KEYS_HOLDER_1000", False);
        const Window window = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                            CopyFromParent, 0, nullptr);
        XSetSelectionOwner(display_, holder, window, CurrentTime);
        XDisplayKeycodes(display_, &minimum_, &maximum_);
        std::vector<std::chrono::nanoseconds> grabs;
        for (int index = 0; index < 200; ++index) {
            grabs.push_back(grab());
            XUngrabServer(display_);
        }
        std::nth_element(grabs.begin(), grabs.begin() + 100, grabs.end());
        threshold_ = std::max<std::chrono::nanoseconds>(grabs[100] * 6, std::chrono::microseconds(250));
        // The highest free code, which a typist that takes the lowest first leaves to this one.
        grab();
        const std::vector<unsigned long> records = readRecords();
        for (int code = maximum_; code >= minimum_ && code_ == 0; --code) {
            if (isEmpty(static_cast<KeyCode>(code)) && !isRecorded(records, static_cast<KeyCode>(code))) {
                code_ = static_cast<KeyCode>(code);
            }
        }
        XUngrabServer(display_);
        XSync(display_, False);
    }
    ~GrabRacer() {
        if (display_) {
            XCloseDisplay(display_);
        }
    }
    GrabRacer(const GrabRacer&) = delete;
    GrabRacer& operator=(const GrabRacer&) = delete;
    bool isReady() const { return display_ && code_ != 0; }

    void race() {
        bool mapped = false;
        if (grab() > threshold_ && isEmpty(code_)) {
            std::vector<unsigned long> records = readRecords();
            if (!isRecorded(records, code_)) {
                records.insert(records.end(), {code_, keysym_, 1000});
                writeRecords(records);
                KeySym levels[2] = {keysym_, keysym_};
                XChangeKeyboardMapping(display_, code_, 2, levels, 1);
                mapped = true;
            }
        }
        XUngrabServer(display_);
        XSync(display_, False);
        if (!mapped) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        grab();
        std::vector<unsigned long> records = readRecords();
        for (std::size_t index = 0; index + 3 <= records.size(); index += 3) {
            if (records[index] == code_ && records[index + 2] == 1000) {
                records.erase(records.begin() + static_cast<std::ptrdiff_t>(index),
                              records.begin() + static_cast<std::ptrdiff_t>(index + 3));
                break;
            }
        }
        writeRecords(records);
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display_, code_, 2, none, 1);
        XUngrabServer(display_);
        XSync(display_, False);
        // The other clients read the changes meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

  private:
    // How long the grab took to be granted.
    std::chrono::nanoseconds grab() {
        const auto start = std::chrono::steady_clock::now();
        XGrabServer(display_);
        XSync(display_, False);
        return std::chrono::steady_clock::now() - start;
    }
    bool isEmpty(KeyCode code) {
        int perKeyCode = 0;
        KeySym* keysyms = XGetKeyboardMapping(display_, code, 1, &perKeyCode);
        const bool empty = !keysyms || std::all_of(keysyms, keysyms + perKeyCode,
                                                   [](KeySym keysym) { return keysym == NoSymbol; });
        if (keysyms) {
            XFree(keysyms);
        }
        return empty;
    }
    static bool isRecorded(const std::vector<unsigned long>& records, KeyCode code) {
        for (std::size_t index = 0; index + 3 <= records.size(); index += 3) {
            if (records[index] == code) {
                return true;
            }
        }
        return false;
    }
    // (key code, keysym, holder) triples.
    std::vector<unsigned long> readRecords() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> records;
        if (XGetWindowProperty(display_, root_, records_, 0, 4096, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            records.assign(values, values + count);
        }
        if (data) {
            XFree(data);
        }
        return records;
    }
    void writeRecords(const std::vector<unsigned long>& records) {
        if (records.empty()) {
            XDeleteProperty(display_, root_, records_);
        } else {
            XChangeProperty(display_, root_, records_, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(records.data()),
                            static_cast<int>(records.size()));
        }
    }

    Display* display_;
    KeySym keysym_;
    Window root_ = None;
    Atom records_ = None;
    int minimum_ = 8;
    int maximum_ = 255;
    KeyCode code_ = 0;
    std::chrono::nanoseconds threshold_{};
};

int toggleSpare(const QString& character) {
    const QList<uint> codePoints = character.toUcs4();
    if (codePoints.size() != 1) {
        return failed(QStringLiteral("one character, please"));
    }
    GrabRacer racer(0x01000000UL | codePoints.front());
    if (!racer.isReady()) {
        return failed(QStringLiteral("no free spare key code on the display"));
    }
    std::atomic<bool> ended{false};
    std::thread input([&] {
        waitForInputToClose();
        ended = true;
    });
    sayLine("toggling");
    while (!ended) {
        racer.race();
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
    if (argc == 3 && std::string_view(argv[1]) == "quit-mid-call") {
        QGuiApplication app(argc, argv);
        return quitMidCall(app.arguments().at(2));
    }
    if (argc == 2 && std::string_view(argv[1]) == "receive") {
        QGuiApplication app(argc, argv);
        return receive();
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString command = arguments.value(0);
    if (command == QLatin1String("plain-values")) {
        return printPlainValues(arguments.mid(1));
    }
    if (command == QLatin1String("change")) {
        return change(arguments.mid(1));
    }
    if (command == QLatin1String("set-keys") && arguments.size() == 3) {
        return setKeysFromTheMainThread(arguments[1], arguments[2].toInt());
    }
    if (command == QLatin1String("gui-beside-worker") && arguments.size() == 3) {
        return setKeysBesideAWorker(arguments[1].toInt(), arguments[2].toLongLong());
    }
    if (command == QLatin1String("qsettings-keys") && arguments.size() == 3) {
        return setKeysThroughQSettings(arguments[1], arguments[2].toInt());
    }
    if (command == QLatin1String("quit-while-writing") && arguments.size() == 3) {
        return quitWhileWriting(arguments[1], arguments[2]);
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
    if (command == QLatin1String("type-timed") && arguments.size() == 2) {
        return typeTimed(arguments[1]);
    }
    if (command == QLatin1String("toggle-spare") && arguments.size() == 2) {
        return toggleSpare(arguments[1]);
    }
    return failed(QStringLiteral("unknown command"));
}
