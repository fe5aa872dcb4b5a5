#pragma once

#include "Vorlix/model/VorlixFlashPresenter.h"

#include <QObject>
#include <QString>

namespace vorlix::test {

// Stands in for the overlay presenter: announces every flash the model asks for, so a
// QSignalSpy can record them, and counts dismissals.
class FlashRecorder final : public QObject, public VorlixFlashPresenter {
    Q_OBJECT

  public:
    void flash(const QString& title, const QString& subtitle, double meter, const QString& keyCaption,
               quint64 holdNanoseconds) override;
    void dismissAll() override { ++dismissals; }
    void prepare() override { ++preparations; }

    int dismissals = 0;
    int preparations = 0;

  signals:
    void flashed(QString title, QString subtitle, double meter, QString keyCaption);
};

} // namespace vorlix::test
