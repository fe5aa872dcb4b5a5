#pragma once

// How long the keychain waits for the desktop's Secret Service. Internal to the library.

#include <chrono>

namespace SharedCore::detail {

// The service must answer every request within `response`, a request that makes it store a
// change on disk or hand a secret back within `write`, and a prompt of the desktop (a new
// keyring's password, an unlock) may stay open for `prompt` while the service keeps answering,
// within `write` (once the user answers, it makes the keyring on disk before it tells the prompt
// completed). Every call begins with a request that stores nothing, so a service that has stopped
// answering fails the call within about `response`.
struct SecretServiceLimits {
    std::chrono::milliseconds response;
    std::chrono::milliseconds write;
    std::chrono::milliseconds prompt;
};

// How long the bus may take to start a secret service that is not running yet.
inline constexpr std::chrono::milliseconds secretServiceActivationTimeout{10000};
// How much longer than the requests' own limits a caller waits before it stops trusting the
// thread that makes them.
inline constexpr std::chrono::milliseconds secretServiceWatchdogMargin{1000};

} // namespace SharedCore::detail
