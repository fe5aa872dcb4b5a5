#pragma once

#include <QString>
#include <QtGlobal>

namespace vorlix {

// Confirms a performance action on screen. The model only asks for a flash; the app
// fills this with the overlay presenter (a flash on every display), tests with a
// recorder. Main thread only.
class VorlixFlashPresenter {
  public:
    static constexpr quint64 defaultHoldNanoseconds = 1'180'000'000;

    virtual ~VorlixFlashPresenter() = default;

    // Shows the flash; the hold counts from this call. `meter` may be any value; an
    // empty `keyCaption` shows no key. The latest flash replaces the one before.
    virtual void flash(const QString& title, const QString& subtitle, double meter,
                       const QString& keyCaption = {}, quint64 holdNanoseconds = defaultHoldNanoseconds) = 0;
    // Ends the flash early.
    virtual void dismissAll() = 0;
    // Makes ready ahead of time what a flash needs (windows, fonts), so that the first
    // one shows as fast as any later one. The model asks once it is up, on an idle turn.
    virtual void prepare() {}
};

} // namespace vorlix
