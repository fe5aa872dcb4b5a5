/*
 * Starts throwaway services for tests and lets them be driven and inspected: a virtual X server
 * that picks its own display number, a keyring made of its own X server, session bus daemon and
 * keyring daemon under a temporary folder, and a sound server with a silent sink. Each keyring and
 * sound helper launches its children with environment(), which points every XDG path, the bus and
 * the display into that folder, so nothing reaches the test user's own session. Constructors stop
 * at the first step that fails and leave started_ false, and destructors end the children.
 * answerPrompt pairs xdotool keystrokes with PromptAccessibility, which reads the prompter's
 * widgets over the accessibility bus, so keys are only typed once a password field has the focus.
 */
#include "support/PrivateServices.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <signal.h>

namespace SharedCore::test {

// Tries at most five times. A failed try is killed and reaped before the next one starts, so two
// Xvfb processes never overlap. If every try fails, started_ stays false and DISPLAY is left
// alone.
PrivateXServer::PrivateXServer(const QStringList& options) {
    // The server picks a free display number and writes it to its standard output; two
    // servers starting at once may pick the same one, and the later one then ends.
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        server_.start(QStandardPaths::findExecutable("Xvfb"),
                      QStringList{"-displayfd", "1", "-nolisten", "tcp", "-noreset"} + options);
        // Readiness means the process started and wrote a whole line, the display number, within
        // ten seconds.
        started_ = server_.waitForStarted() && QTest::qWaitFor([&] { return server_.canReadLine(); }, 10000);
        if (!started_) {
            server_.kill();
            server_.waitForFinished();
        }
    }
    if (started_) {
        // The line holds only the number, so "42\n" becomes ":42". Putting it in DISPLAY makes
        // every later X client of this process, and every child it starts, use this server.
        display_ = ":" + QString::fromLatin1(server_.readLine().trimmed());
        qputenv("DISPLAY", display_.toLatin1());
    }
}

PrivateXServer::~PrivateXServer() {
    // DISPLAY is cleared before the server goes, so no later client tries to reach a display that
    // no longer exists.
    qunsetenv("DISPLAY");
    stop();
}

void PrivateXServer::stop() {
    // SIGTERM, then a wait for the exit, so the display number is free again once this returns.
    server_.terminate();
    server_.waitForFinished();
}

namespace {

// The well-known bus name that the keyring daemon takes; it is used both to tell when the daemon
// is ready and as the destination of direct calls.
constexpr auto secretServiceName = "org.freedesktop.secrets";

void sendSignal(const QProcess& process, int signal) {
    // Signals only a running child. A process that is not running reports id 0, and kill with pid
    // 0 would signal this whole process group.
    if (process.state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(process.processId()), signal);
    }
}

// Asks again until the condition holds or the patience runs out (a thread of the test's own,
// not the one whose events a wait would run).
template <typename Condition> bool pollUntil(Condition condition, std::chrono::milliseconds patience) {
    // The condition is tested before the deadline, so a condition that already holds returns true
    // even with zero patience.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Sleeps instead of running events, so polling never runs the event loop of the thread
        // under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// An object on the accessibility bus: the connection that publishes it and its path (D-Bus
// signature "(so)").
struct AccessibleObject {
    QString service;
    QDBusObjectPath path;
};

// Reads the fields in signature order, string first and then object path, so qdbus_cast can unpack
// child references.
const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleObject& object) {
    argument.beginStructure();
    argument >> object.service >> object.path;
    argument.endStructure();
    return argument;
}

// The prompter's window as it publishes it on the session's accessibility bus (GTK does, once
// the bus is there; the prompter starts it), read to tell when the prompt takes keys and what
// a field holds.
class PromptAccessibility {
  public:
    explicit PromptAccessibility(const QString& sessionBusAddress) {
        // Qt's connection names are global to the process, so a shared counter gives each instance
        // its own. The first instance uses PrivateKeyringAccessibility0 and, for its lookup,
        // PrivateKeyringAccessibility0Session.
        static std::atomic<int> connections{0};
        name_ = QStringLiteral("PrivateKeyringAccessibility%1").arg(connections.fetch_add(1));
        const QString sessionName = name_ + "Session";
        QString address;
        {
            QDBusConnection session = QDBusConnection::connectToBus(sessionBusAddress, sessionName);
            // Asks the private session bus where the accessibility bus lives. If the call errors
            // or times out, the address is empty, connection_ stays unset and focusedField answers
            // none.
            const QDBusMessage reply = session.call(
                QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
                QDBus::Block, callLimitMs);
            address = reply.arguments().value(0).toString();
        }
        // The connection object has gone out of scope in the block above, so dropping the name
        // closes the connection and leaves no handle open.
        QDBusConnection::disconnectFromBus(sessionName);
        if (!address.isEmpty()) {
            connection_.emplace(QDBusConnection::connectToBus(address, name_));
        }
    }
    ~PromptAccessibility() {
        // The last handle is dropped before the name, so disconnectFromBus really closes the
        // connection.
        connection_.reset();
        QDBusConnection::disconnectFromBus(name_);
    }
    PromptAccessibility(const PromptAccessibility&) = delete;
    PromptAccessibility& operator=(const PromptAccessibility&) = delete;

    // The password field that has the keyboard's focus, if one has.
    std::optional<AccessibleObject> focusedField() {
        if (!connection_ || !connection_->isConnected()) {
            return std::nullopt;
        }
        // The search starts at the registry's root at depth zero and walks the whole desktop tree.
        return focusedFieldUnder(
            {"org.a11y.atspi.Registry", QDBusObjectPath("/org/a11y/atspi/accessible/root")}, 0);
    }

    // How many characters the field holds; none when it cannot be asked.
    std::optional<qsizetype> characterCount(const AccessibleObject& field) {
        const QDBusMessage reply =
            call(field, "org.freedesktop.DBus.Properties", "Get",
                 {QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("CharacterCount")});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return std::nullopt;
        }
        // Get wraps its value in a QDBusVariant, so it is unwrapped twice. A reply that is not an
        // integer reads as 0.
        return reply.arguments().value(0).value<QDBusVariant>().variant().toInt();
    }

  private:
    static constexpr int callLimitMs = 10000;
    // The accessibility states are bits of two words; the first holds "focused".
    static constexpr uint focusedState = 1u << 12;

    QDBusMessage call(const AccessibleObject& object, const char* interface, const char* method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            object.service, object.path.path(), QLatin1String(interface), QLatin1String(method));
        message.setArguments(arguments);
        // connection_ must be set. characterCount is only reached with a field that focusedField
        // found, and focusedField returns nothing without a live connection.
        return connection_->call(message, QDBus::Block, callLimitMs);
    }

    // Depth-first: the first password field that has the focus wins. A password field without
    // focus ends its branch. A failed role call reads as an empty role, its ChildCount reads as 0,
    // and the branch ends there.
    std::optional<AccessibleObject> focusedFieldUnder(const AccessibleObject& object, int depth) {
        constexpr auto accessible = "org.a11y.atspi.Accessible";
        const QDBusMessage role = call(object, accessible, "GetRoleName");
        if (role.arguments().value(0).toString() == QLatin1String("password text")) {
            const auto states =
                qdbus_cast<QList<uint>>(call(object, accessible, "GetState").arguments().value(0));
            if (!states.isEmpty() && (states.first() & focusedState) != 0) {
                return object;
            }
            return std::nullopt;
        }
        // A dialog's widgets lie a few levels down; nothing of the prompt lies deeper than this.
        constexpr int deepest = 12;
        const QDBusMessage count = call(object, "org.freedesktop.DBus.Properties", "Get",
                                        {QLatin1String(accessible), QStringLiteral("ChildCount")});
        const int children = count.arguments().value(0).value<QDBusVariant>().variant().toInt();
        // Nodes at depth 12 are not descended into, which bounds the number of calls on a large
        // tree.
        for (int index = 0; index < children && depth < deepest; ++index) {
            const QDBusMessage child = call(object, accessible, "GetChildAtIndex", {index});
            // A child that fails to answer is skipped, so the rest of its siblings are still
            // searched.
            if (child.type() != QDBusMessage::ReplyMessage) {
                continue;
            }
            if (auto found =
                    focusedFieldUnder(qdbus_cast<AccessibleObject>(child.arguments().value(0)), depth + 1)) {
                return found;
            }
        }
        return std::nullopt;
    }

    QString name_;
    std::optional<QDBusConnection> connection_;
};

} // namespace

// The keyring gets its own X server so that its prompter shows there. Any step that fails returns
// early and leaves started_ false.
PrivateKeyring::PrivateKeyring(Keyring keyring) : display_(std::make_unique<PrivateXServer>(QStringList{})) {
    if (!folder_.isValid() || !display_->started()) {
        return;
    }
    for (const char* sub : {"runtime", "data", "config", "cache"}) {
        QDir(folder_.path()).mkpath(QString::fromLatin1(sub));
    }
    // The runtime directory is limited to its owner, which XDG clients expect of XDG_RUNTIME_DIR.
    QFile::setPermissions(folder_.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    bus_.setProcessEnvironment(environment());
    // The daemon prints its address on standard output (fd 1) and listens on a socket inside the
    // folder.
    bus_.start(QStandardPaths::findExecutable("dbus-daemon"),
               {"--session", "--nofork", "--nopidfile", "--print-address=1",
                "--address=unix:path=" + folder_.filePath("bus")});
    if (!bus_.waitForStarted() || !QTest::qWaitFor([&] { return bus_.canReadLine(); }, 10000)) {
        return;
    }
    // busAddress_ must be set before the keyring daemon's environment is built, so the daemon
    // registers on this bus and not on none.
    busAddress_ = QString::fromLatin1(bus_.readLine().trimmed());

    keyring_.setProcessEnvironment(environment());
    QStringList arguments{"--foreground", "--components=secrets"};
    if (keyring == Keyring::unlocked) {
        arguments << "--unlock";
    }
    keyring_.start(QStandardPaths::findExecutable("gnome-keyring-daemon"), arguments);
    if (!keyring_.waitForStarted()) {
        return;
    }
    if (keyring == Keyring::unlocked) {
        // With --unlock the daemon reads the password from standard input. Closing the channel
        // ends that input, and a locked keyring gets no input at all.
        keyring_.write(password);
    }
    keyring_.closeWriteChannel();

    // Ready once the daemon owns the service's name (asked without starting anything).
    const QString probeName = "PrivateKeyringProbe" + folder_.path();
    {
        QDBusConnection probe = QDBusConnection::connectToBus(busAddress_, probeName);
        started_ =
            probe.isConnected() && QTest::qWaitFor(
                                       [&] {
                                           return probe.interface()
                                               ->isServiceRegistered(QString::fromLatin1(secretServiceName))
                                               .value();
                                       },
                                       10000);
    }
    QDBusConnection::disconnectFromBus(probeName);
}

PrivateKeyring::~PrivateKeyring() {
    // The keyring daemon is killed before the bus it is registered on. Each child is reaped only
    // if it is still running.
    for (QProcess* process : {&keyring_, &bus_}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
    }
}

QProcessEnvironment PrivateKeyring::environment() const {
    // Whatever the bus starts on demand (the prompter, settings) keeps its files here too.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Prompts are drawn on the private X server. Removing WAYLAND_DISPLAY keeps them off the
    // user's own compositor.
    environment.insert("DISPLAY", display_->display());
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("HOME", folder_.path());
    environment.insert("XDG_RUNTIME_DIR", folder_.filePath("runtime"));
    environment.insert("XDG_DATA_HOME", folder_.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", folder_.filePath("config"));
    environment.insert("XDG_CACHE_HOME", folder_.filePath("cache"));
    environment.insert("GSETTINGS_BACKEND", "memory");
    // The prompter publishes its window on the accessibility bus, where the tests' user looks.
    environment.remove("NO_AT_BRIDGE");
    // The inherited bus address is always removed and only replaced once the private bus is known.
    // The bus daemon, started before that, gets no session bus at all.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    if (!busAddress_.isEmpty()) {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    }
    return environment;
}

void PrivateKeyring::stall() {
    // SIGSTOP freezes the daemon, so calls to it hang until resume sends SIGCONT.
    sendSignal(keyring_, SIGSTOP);
}

void PrivateKeyring::resume() {
    sendSignal(keyring_, SIGCONT);
}

std::optional<qint64> PrivateKeyring::serviceProcess() const {
    const qint64 process = keyring_.processId();
    if (process <= 0) {
        return std::nullopt;
    }
    // A process that ended stays a zombie until this one reaps it: its state says so.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray fields = stat.readAll();
    // The last ") " is searched for because the command name in parentheses may itself contain ")
    // ". In "1234 (gnome-keyring-d) Z 1 ..." the state letter after it is Z, and a zombie (Z) or
    // dead process (X) counts as gone.
    const qsizetype afterName = fields.lastIndexOf(") ");
    if (afterName < 0 || fields.mid(afterName + 2, 1) == "Z" || fields.mid(afterName + 2, 1) == "X") {
        return std::nullopt;
    }
    return process;
}

QByteArray PrivateKeyring::secretTool(const QStringList& arguments, const QByteArray& input) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStandardPaths::findExecutable("secret-tool"), arguments);
    tool.write(input);
    tool.closeWriteChannel();
    // The output is returned even when the tool timed out or failed, so a failure shows up as
    // empty or partial output.
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput();
}

bool PrivateKeyring::answerPrompt(const QList<PromptStep>& steps) const {
    const auto run = [this](const QStringList& arguments) {
        QProcess user;
        user.setProcessEnvironment(environment());
        // timeout ends xdotool after 60 seconds, and the 70-second wait lies above that, so a
        // stuck search can't block the test. Success needs a normal exit with code 0.
        user.start(QStandardPaths::findExecutable("timeout"), QStringList{"60", "xdotool"} + arguments);
        return user.waitForFinished(70000) && user.exitStatus() == QProcess::NormalExit &&
               user.exitCode() == 0;
    };
    // Waits for a visible prompter window and focuses it. "%1" names the first window that the
    // search found.
    if (!run({"search", "--sync", "--onlyvisible", "--class", "gcr-prompter", "windowfocus", "--sync",
              "%1"})) {
        return false;
    }
    if (steps.isEmpty()) {
        return true;
    }
    // A window that shows and has the focus may still drop keys until its field takes them.
    using std::chrono::milliseconds;
    constexpr milliseconds patience(60000);
    constexpr milliseconds typingPatience(10000);
    PromptAccessibility prompt(busAddress_);
    for (const PromptStep& step : steps) {
        std::optional<AccessibleObject> field;
        const bool takesKeys = pollUntil(
            [&] {
                field = prompt.focusedField();
                // A key press only needs a focused field. Typing also needs the field empty, so
                // the text is never appended to leftovers.
                return field && (step.kind == PromptStep::Kind::press || prompt.characterCount(*field) == 0);
            },
            patience);
        if (!takesKeys) {
            return false;
        }
        // One command per run: "type" takes every later argument as text.
        if (step.kind == PromptStep::Kind::press) {
            if (!run({"key", step.text})) {
                return false;
            }
            continue;
        }
        // Counted in code points, as CharacterCount counts characters. "pässword" expects 8,
        // although its UTF-8 form is 9 bytes.
        const qsizetype length = step.text.toUcs4().size();
        bool landed = false;
        // Up to three tries. After each, it waits up to ten seconds for the count to match,
        // because keys can be dropped while the field settles.
        for (int attempt = 0; attempt < 3 && !landed; ++attempt) {
            // What landed of an earlier try is selected, and the text typed over it.
            if (attempt > 0 && !run({"key", "ctrl+a"})) {
                return false;
            }
            if (!run({"type", "--delay", "20", step.text})) {
                return false;
            }
            landed = pollUntil([&] { return prompt.characterCount(*field) == length; }, typingPatience);
        }
        if (!landed) {
            return false;
        }
    }
    return true;
}

bool PrivateKeyring::lockKeyring() const {
    const QString name = "PrivateKeyringLock" + folder_.path();
    bool locked = false;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress_, name);
        QDBusMessage lock = QDBusMessage::createMethodCall(secretServiceName, "/org/freedesktop/secrets",
                                                           "org.freedesktop.Secret.Service", "Lock");
        lock.setArguments({QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")})});
        // True means the service replied rather than raising an error; the reply's contents are
        // not checked.
        locked = connection.call(lock, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }
    QDBusConnection::disconnectFromBus(name);
    return locked;
}

std::optional<int> PrivateKeyring::itemCount() const {
    const QString name = "PrivateKeyringItems" + folder_.path();
    std::optional<int> count;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress_, name);
        QDBusMessage get =
            QDBusMessage::createMethodCall(secretServiceName, "/org/freedesktop/secrets/collection/login",
                                           "org.freedesktop.DBus.Properties", "Get");
        get.setArguments({QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items")});
        // A daemon stalled with SIGSTOP makes this call time out after ten seconds, so the result
        // is none rather than a count.
        const QDBusMessage reply = connection.call(get, QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            const QVariant items = reply.arguments().value(0).value<QDBusVariant>().variant();
            // Items is a list of object paths, and its length is the number of stored secrets.
            count = int(qdbus_cast<QList<QDBusObjectPath>>(items).size());
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return count;
}

bool PrivateKeyring::promptShows() const {
    QProcess search;
    search.setProcessEnvironment(environment());
    // Without --sync, this search reports at once whether a prompter window is visible. xdotool
    // exits 0 only when one matches.
    search.start(QStandardPaths::findExecutable("xdotool"),
                 {"search", "--onlyvisible", "--class", "gcr-prompter"});
    return search.waitForFinished(10000) && search.exitCode() == 0;
}

// The inherited PULSE_SERVER is read first, so the destructor can put it back.
PrivateSoundServer::PrivateSoundServer() : previousServer_(qgetenv("PULSE_SERVER")) {
    if (!folder_.isValid()) {
        return;
    }
    // Runtime and state directories inside the folder keep the server's socket, cookie and state
    // apart from the user's own.
    QDir(folder_.path()).mkpath("runtime/pulse");
    QDir(folder_.path()).mkpath("state");
    QFile::setPermissions(folder_.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Off the session bus: a sound server there takes a name that every other one, in
    // another test at the same time, would then find taken and stop.
    QProcessEnvironment serverEnvironment = environment();
    serverEnvironment.remove("DBUS_SESSION_BUS_ADDRESS");
    serverEnvironment.remove("DISPLAY");
    server_.setProcessEnvironment(serverEnvironment);
    server_.start(QStandardPaths::findExecutable("pulseaudio"),
                  {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n", "--log-target=stderr",
                   "--load=module-native-protocol-unix auth-anonymous=1 socket=" + folder_.filePath("native"),
                   "--load=module-null-sink sink_name=private_test rate=44100 channels=2"});
    // pactl info is polled until the server answers. The default source then becomes the null
    // sink's monitor, so anything recorded is whatever the sink plays.
    started_ = server_.waitForStarted() && QTest::qWaitFor([&] { return pactl({"info"}); }, 10000) &&
               pactl({"set-default-source", "private_test.monitor"});
    if (started_) {
        // Clients in this process reach the server through its Unix socket in the folder.
        qputenv("PULSE_SERVER", environment().value("PULSE_SERVER").toUtf8());
    }
}

PrivateSoundServer::~PrivateSoundServer() {
    // Puts back the value read at construction before the server goes.
    qputenv("PULSE_SERVER", previousServer_);
    if (server_.state() != QProcess::NotRunning) {
        server_.kill();
        server_.waitForFinished();
    }
}

QProcessEnvironment PrivateSoundServer::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", folder_.filePath("runtime"));
    environment.insert("PULSE_RUNTIME_PATH", folder_.filePath("runtime/pulse"));
    environment.insert("PULSE_STATE_PATH", folder_.filePath("state"));
    environment.insert("PULSE_COOKIE", folder_.filePath("cookie"));
    environment.insert("PULSE_SERVER", "unix:" + folder_.filePath("native"));
    return environment;
}

bool PrivateSoundServer::pactl(const QStringList& arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStandardPaths::findExecutable("pactl"), arguments);
    // Success needs a normal exit with code 0 within ten seconds, so a server that hangs counts as
    // a failure.
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void PrivateSoundServer::stall() {
    // Freezes the sound server until resume sends SIGCONT.
    sendSignal(server_, SIGSTOP);
}

void PrivateSoundServer::resume() {
    sendSignal(server_, SIGCONT);
}

} // namespace SharedCore::test
