#pragma once

// The keychain behind the storage manager: generic-password items of the desktop's Secret
// Service, reached over D-Bus from a thread of our own. Internal to the library.

#include "SharedCore/SecretServiceLimits.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace SharedCore::detail {

class SecretServiceBus;

// Each call blocks its caller until the answer, without running the caller's event loop: the
// requests run on a worker thread while the caller waits, for as long as the limits allow. A call
// that fails says why on the console.
class SecretServiceKeychain {
  public:
    using Limits = SecretServiceLimits;

    // An empty bus address is the session bus of the environment at the first request. A
    // keychain that lives until the process ends names the routine that stops it when the
    // application object goes, while the bus client still exists.
    explicit SecretServiceKeychain(Limits limits, QString busAddress = {},
                                   void (*stopWithApplication)() = nullptr);
    ~SecretServiceKeychain();
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    // Stores the bytes as the item of the account and service in the default collection, in
    // place where the pair has one there, and removes the pair's other items (older forms
    // included). A read in another process meanwhile finds the earlier secret or the new one. The
    // answer is what the keychain holds once the service answers again: a save that says no, also
    // one that gave up on a stalled service, leaves the pair as it was.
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
    // Settles the answer of the job being served as yes; false when its caller no longer waits.
    using Commit = std::function<bool()>;
    using Job = std::function<void(SecretServiceBus&, const Commit&)>;
    std::shared_ptr<Worker> startedWorker();
    // Runs the job on the worker and waits while the worker makes progress.
    Outcome run(Job job);

    Limits limits_;
    QString busAddress_;
    void (*stopWithApplication_)();
    std::mutex lifecycle_;
    std::shared_ptr<Worker> worker_;
};

// The storage manager's keychain.
SecretServiceKeychain& sharedKeychain();

} // namespace SharedCore::detail
