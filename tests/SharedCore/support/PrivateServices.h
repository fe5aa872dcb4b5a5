#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace SharedCore::test {

// A private X server for one test, on a display number of its own; DISPLAY names it while
// it runs.
class PrivateXServer {
  public:
    explicit PrivateXServer(const QStringList& options);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    void stop();
    bool started() const { return started_; }
    QString display() const { return display_; }

  private:
    QProcess server_;
    QString display_;
    bool started_ = false;
};

// A session bus of its own with a gnome-keyring secret service, for one test, with every
// file in a temporary folder. The desktop's prompts (gcr-prompter, which the bus starts on
// demand) show on a private X server, where the test plays the user.
class PrivateKeyring {
  public:
    enum class Keyring {
        unlocked, // a login keyring with `password`, unlocked
        none,     // no keyring yet: the first save asks for a new keyring's password
    };
    static constexpr auto password = "vorlix-private-keyring";

    explicit PrivateKeyring(Keyring keyring);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool started() const { return started_; }
    QString busAddress() const { return busAddress_; }

    // Stops and continues the secret service's process (SIGSTOP, SIGCONT).
    void stall();
    void resume();
    // The secret service's process while it runs (a crashed one does not); none otherwise.
    std::optional<qint64> serviceProcess() const;
    // An environment whose clients (a host program of the library) reach this keyring's bus.
    QProcessEnvironment environment() const;

    // Runs secret-tool on this keyring with the arguments and the input; its standard output.
    QByteArray secretTool(const QStringList& arguments, const QByteArray& input = {}) const;

    // One thing the user does at the prompt: types text into the field that has the focus, or
    // presses a key (its X name: "Tab", "Return", "Escape").
    struct PromptStep {
        enum class Kind { type, press };
        Kind kind;
        QString text;
    };
    // The user at the prompt: waits up to a minute for the prompt window and, before each step,
    // until the prompt takes keys (one of its password fields has the keyboard's focus, as the
    // prompter tells the accessibility bus); text goes into an empty field and is typed again
    // over itself until the field holds all of it. The keys are the keyboard's own (XTest), as
    // a user's are. Returns once the steps are done; false when no prompt came or it never took
    // them. Blocks, so a test runs it beside the call that waits for it.
    bool answerPrompt(const QList<PromptStep>& steps) const;
    // Locks the login keyring, as the desktop does after a while or when the screen locks.
    bool lockKeyring() const;
    // How many items the login keyring holds, whatever their attributes; none when it cannot
    // be asked.
    std::optional<int> itemCount() const;
    // Whether a prompt window shows now.
    bool promptShows() const;

  private:
    QTemporaryDir folder_;
    std::unique_ptr<PrivateXServer> display_;
    QProcess bus_;
    QProcess keyring_;
    QString busAddress_;
    bool started_ = false;
};

// A PulseAudio server of its own for one test, with a null sink whose monitor is the default
// input; PULSE_SERVER names it while it runs.
class PrivateSoundServer {
  public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool started() const { return started_; }
    // Stops and continues the server's process (SIGSTOP, SIGCONT).
    void stall();
    void resume();
    // An environment whose clients reach this server.
    QProcessEnvironment environment() const;

  private:
    bool pactl(const QStringList& arguments) const;

    QTemporaryDir folder_;
    QProcess server_;
    QByteArray previousServer_;
    bool started_ = false;
};

} // namespace SharedCore::test
