/*
 * Turns each flash request into a flashed signal, dropping the hold duration it is given.
 */
#include "Vorlix/support/FlashRecorder.h"

namespace vorlix::test {

void FlashRecorder::flash(const QString& title, const QString& subtitle, double meter,
                          const QString& keyCaption, quint64) {
    emit flashed(title, subtitle, meter, keyCaption);
}

} // namespace vorlix::test
