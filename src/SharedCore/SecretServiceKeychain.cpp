/*
 * Runs each keychain request (save, read, remove) on one worker thread that owns the bus
 * connection, while the calling thread blocks on a condition variable instead of running its event
 * loop. A call wraps its work in a job, `run` queues it and waits until the job is done or a
 * shared deadline passes; the bus pushes that deadline forward through `keepAlive` before long
 * waits. A caller that gives up marks its request abandoned, and `commit` lets a save count as yes
 * only while its caller still waits. `stop` ends the thread, and the next request starts a fresh
 * worker.
 */
#include "SharedCore/SecretServiceKeychain.h"

#include "SharedCore/ConsoleLine.h"
#include "SharedCore/SecretServiceBus.h"
#include "SharedCore/SecretServiceCalls.h"
#include "SharedCore/Storage.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <deque>

namespace SharedCore::detail {

namespace {

using KeychainClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Any value the switch does not return for, `none` included, falls through to the generic text.
const char* reasonText(KeychainFailure failure) {
    switch (failure) {
    case KeychainFailure::none:
        break;
    case KeychainFailure::noApplication:
        return "there is no application object to reach the session bus with";
    case KeychainFailure::unreachable:
        return "no secret service could be reached on the session bus";
    case KeychainFailure::noAnswer:
        return "the secret service did not answer in time";
    case KeychainFailure::refused:
        return "the secret service refused a request";
    case KeychainFailure::promptDismissed:
        return "the desktop's prompt was dismissed";
    case KeychainFailure::promptUnanswered:
        return "nobody answered the desktop's prompt in time";
    case KeychainFailure::itemKeptChanging:
        return "other programs removed its item each time it was reached for";
    }
    return "the secret service failed";
}

// E.g. "❌ StorageManager: The keychain secret was not saved: the secret service did not answer in
// time".
void sayWhy(const char* what, KeychainFailure failure) {
    const QByteArray line = QByteArray("❌ StorageManager: ") + what + ": " + reasonText(failure);
    printConsoleLine(line.constData());
}

} // namespace

// Shared between waiting callers and the worker thread; every field except `thread` is read and
// written under `mutex`. Held by shared_ptr, so a caller still waiting in `run` keeps it alive
// after `stop` has taken it out of the keychain.
struct SecretServiceKeychain::Worker {
    struct Request {
        Job job;
        bool done = false;
        bool abandoned = false;
        // The job settled its answer as yes; it stands even if the caller stops waiting later.
        bool committed = false;
    };

    std::mutex mutex;
    std::condition_variable changed;
    // Requests run one at a time, in the order callers queued them.
    std::deque<std::shared_ptr<Request>> queue;
    // The request being served; `commit` reads it to tell whose answer it settles.
    std::shared_ptr<Request> current;
    // Until when a caller trusts the worker to finish the request it is on.
    KeychainClock::time_point aliveUntil;
    bool stopping = false;
    std::unique_ptr<QThread> thread;

    void keepAlive(milliseconds duration) {
        std::lock_guard lock(mutex);
        // Sets the deadline rather than raising it, and notifies nobody: a caller in `run` wakes
        // when its old deadline passes, finds the new one still ahead and waits again.
        aliveUntil = KeychainClock::now() + duration + secretServiceWatchdogMargin;
    }

    // Whether the current request's caller still waits; from then on its answer is yes.
    bool commit() {
        // Taken under the same mutex under which `run` marks a request abandoned, so exactly one
        // of the two wins: either the job commits and the caller reports yes, or the caller gave
        // up first and the job must undo.
        std::lock_guard lock(mutex);
        if (!current || current->abandoned) {
            return false;
        }
        current->committed = true;
        return true;
    }

    void serve(SecretServiceBus& bus) {
        const Commit commitCurrent = [this] { return commit(); };
        for (;;) {
            std::shared_ptr<Request> request;
            {
                std::unique_lock lock(mutex);
                // Stopping wins over a non-empty queue, so requests still queued at `stop` never
                // run.
                changed.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping) {
                    return;
                }
                request = std::move(queue.front());
                queue.pop_front();
                // Its caller timed out while it was queued; running it would change the keychain
                // after the caller already reported no.
                if (request->abandoned) {
                    continue;
                }
                current = request;
            }
            // Runs without the mutex, so callers can time out and `commit` can lock while the bus
            // waits.
            request->job(bus, commitCurrent);
            {
                std::lock_guard lock(mutex);
                request->done = true;
                current.reset();
            }
            // Wakes every waiting caller; each one checks only its own request's `done`.
            changed.notify_all();
        }
    }
};

SecretServiceKeychain::SecretServiceKeychain(Limits limits, QString busAddress, void (*stopWithApplication)())
    : limits_(limits), busAddress_(std::move(busAddress)), stopWithApplication_(stopWithApplication) {}

SecretServiceKeychain::~SecretServiceKeychain() {
    stop();
}

// The worker is taken out under `lifecycle_`, so a request made meanwhile starts a new worker. The
// join happens outside that lock and may wait for the job being served to return.
void SecretServiceKeychain::stop() {
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard lock(lifecycle_);
        worker = std::move(worker_);
    }
    if (!worker) {
        return;
    }
    {
        std::lock_guard lock(worker->mutex);
        worker->stopping = true;
    }
    worker->thread->requestInterruption();
    worker->changed.notify_all();
    worker->thread->wait();
}

// Created on first use; the bus is built inside the thread, so its connection belongs to the
// worker thread. The raw `worker` pointer the thread captures stays valid because `stop` joins the
// thread before its shared_ptr can go.
std::shared_ptr<SecretServiceKeychain::Worker> SecretServiceKeychain::startedWorker() {
    std::lock_guard lock(lifecycle_);
    if (!worker_) {
        worker_ = std::make_shared<Worker>();
        Worker* worker = worker_.get();
        worker->thread.reset(QThread::create([worker, limits = limits_, address = busAddress_] {
            SecretServiceBus bus(limits, address,
                                 [worker](milliseconds duration) { worker->keepAlive(duration); });
            worker->serve(bus);
        }));
        worker->thread->setObjectName(QStringLiteral("SharedCore keychain"));
        worker->thread->start();
        if (stopWithApplication_) {
            qAddPostRoutine(stopWithApplication_);
        }
    }
    return worker_;
}

// The deadline is shared by all queued callers and `run` only raises it. With a `response` of 5000
// ms, a caller waits at least 6 s after queueing, unless the bus's `keepAlive` moves the deadline.
SecretServiceKeychain::Outcome SecretServiceKeychain::run(Job job) {
    const std::shared_ptr<Worker> worker = startedWorker();
    auto request = std::make_shared<Worker::Request>();
    request->job = std::move(job);
    std::unique_lock lock(worker->mutex);
    worker->queue.push_back(request);
    worker->aliveUntil =
        std::max(worker->aliveUntil, KeychainClock::now() + limits_.response + secretServiceWatchdogMargin);
    worker->changed.notify_all();
    while (!request->done) {
        if (KeychainClock::now() >= worker->aliveUntil) {
            // Set under the mutex, so a queued request is skipped and a running save's later
            // `commit` fails.
            request->abandoned = true;
            return {false, request->committed};
        }
        worker->changed.wait_until(lock, worker->aliveUntil);
    }
    return {true, request->committed};
}

bool SecretServiceKeychain::save(const QByteArray& secret, const QString& account, const QString& service) {
    constexpr auto what = "The keychain secret was not saved";
    // The bus client needs the application object; without one there is no keychain.
    if (!QCoreApplication::instance()) {
        sayWhy(what, KeychainFailure::noApplication);
        return false;
    }
    // The job writes through its own copy of this pointer, so the result stays valid after a
    // caller that gave up has returned.
    auto failure = std::make_shared<KeychainFailure>(KeychainFailure::none);
    const Outcome outcome = run([=](SecretServiceBus& bus, const Commit& commit) {
        *failure = saveSecret(bus, secret, account, service, commit);
    });
    // The answer is `committed`, not `finished`: a save that committed before its caller gave up
    // still counts as yes. When the job did not finish, `failure` is not read because the worker
    // may still be writing it.
    if (!outcome.committed) {
        sayWhy(what, outcome.finished ? *failure : KeychainFailure::noAnswer);
    }
    return outcome.committed;
}

std::optional<QByteArray> SecretServiceKeychain::read(const QString& account, const QString& service) {
    constexpr auto what = "The keychain secret could not be read";
    if (!QCoreApplication::instance()) {
        sayWhy(what, KeychainFailure::noApplication);
        return std::nullopt;
    }
    auto answer = std::make_shared<ReadSecret>();
    const bool finished = run([=](SecretServiceBus& bus, const Commit&) {
                              *answer = readSecret(bus, account, service);
                          }).finished;
    const KeychainFailure failure = finished ? answer->failure : KeychainFailure::noAnswer;
    if (failure != KeychainFailure::none) {
        sayWhy(what, failure);
        return std::nullopt;
    }
    // An empty optional with no failure means the pair has no item.
    return answer->secret;
}

bool SecretServiceKeychain::remove(const QString& account, const QString& service) {
    constexpr auto what = "The keychain secret was not deleted";
    if (!QCoreApplication::instance()) {
        sayWhy(what, KeychainFailure::noApplication);
        return false;
    }
    auto answer = std::make_shared<RemovedSecrets>();
    const bool finished = run([=](SecretServiceBus& bus, const Commit&) {
                              *answer = removeSecrets(bus, account, service);
                          }).finished;
    const KeychainFailure failure = finished ? answer->failure : KeychainFailure::noAnswer;
    if (failure != KeychainFailure::none) {
        sayWhy(what, failure);
        return false;
    }
    return answer->removed;
}

SecretServiceKeychain& sharedKeychain() {
    // Lives until static destruction. The routine it names runs when the application object is
    // destroyed and stops the worker before then. The empty address selects the session bus.
    static SecretServiceKeychain keychain({milliseconds(StorageManager::keychainResponseTimeoutMs),
                                           milliseconds(StorageManager::keychainWriteTimeoutMs),
                                           milliseconds(StorageManager::keychainPromptTimeoutMs)},
                                          {}, [] { sharedKeychain().stop(); });
    return keychain;
}

} // namespace SharedCore::detail
