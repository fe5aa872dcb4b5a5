#pragma once

// The keychain behind the storage manager: generic-password items of the desktop's Secret
// Service, reached over D-Bus from a thread of our own. Internal to the library.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace SharedCore::detail {

class SecretServiceClient;

// Each call blocks its caller until the answer, without running the caller's event loop:
// the requests run on a worker thread while the caller waits. The wait is bounded: the
// service must answer every request within `response`, a request that makes it store a
// change on disk or hand a secret back within `write`, and a prompt of the desktop (a new
// keyring's password, an unlock) may stay open for `prompt` while the service keeps
// answering, within `write` (once the user answers, it makes the keyring on disk before it
// tells the prompt completed). Every call begins with a request that stores nothing, so a
// service that has stopped answering fails the call within about `response`.
class SecretServiceKeychain {
  public:
    struct Limits {
        std::chrono::milliseconds response;
        std::chrono::milliseconds write;
        std::chrono::milliseconds prompt;
    };
    // An empty bus address is the session bus of the environment at the first request. A
    // keychain that lives until the process ends names the routine that stops it when the
    // application object goes, while the bus client still exists.
    explicit SecretServiceKeychain(Limits limits, QString busAddress = {},
                                   void (*stopWithApplication)() = nullptr);
    ~SecretServiceKeychain();
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    // Stores the bytes as the item of the account and service in the default collection and
    // removes the pair's other items (older forms included). The answer is what the keychain
    // holds once the service answers again: a save that says no, also one that gave up on a
    // stalled service, leaves the pair as it was.
    bool save(const QByteArray& secret, const QString& account, const QString& service);
    // The item's bytes; none when there is none or it cannot be had in time.
    std::optional<QByteArray> read(const QString& account, const QString& service);
    // Removes every item of the account and service; false when there was none.
    bool remove(const QString& account, const QString& service);

    // Ends the worker thread and its bus connection; a later request starts them again.
    void stop();

  private:
    struct Worker;
    struct Outcome {
        // The job ended while the caller waited; otherwise the worker stopped making progress
        // and the job no longer counts.
        bool finished = false;
        // The job settled its answer as yes while the caller waited.
        bool committed = false;
    };
    std::shared_ptr<Worker> startedWorker();
    // Runs the job on the worker and waits while the worker makes progress.
    Outcome run(std::function<void(SecretServiceClient&)> job);

    Limits limits_;
    QString busAddress_;
    void (*stopWithApplication_)();
    std::mutex lifecycle_;
    std::shared_ptr<Worker> worker_;
};

// The storage manager's keychain.
SecretServiceKeychain& sharedKeychain();

} // namespace SharedCore::detail
