#pragma once

#include <QString>

namespace vorlix {

// What the setup screen shows: a search under way, yt-dlp found, not found, an installation
// running, installed, or an installation that failed with the message to show.
class SetupState {
  public:
    enum class Kind { checking, installed, notInstalled, installing, success, installFailed };

    static SetupState checking() { return SetupState(Kind::checking); }
    static SetupState installed() { return SetupState(Kind::installed); }
    static SetupState notInstalled() { return SetupState(Kind::notInstalled); }
    static SetupState installing() { return SetupState(Kind::installing); }
    static SetupState success() { return SetupState(Kind::success); }
    static SetupState installFailed(QString message) {
        return SetupState(Kind::installFailed, std::move(message));
    }

    Kind kind() const { return kind_; }
    // The failure's message; empty for every other kind.
    const QString& message() const { return message_; }
    // installed and success show the same card, which hands over to the deck by itself.
    bool isFound() const { return kind_ == Kind::installed || kind_ == Kind::success; }

    bool operator==(const SetupState&) const = default;

  private:
    explicit SetupState(Kind kind, QString message = {}) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    QString message_;
};

} // namespace vorlix
