#pragma once

#include <QLoggingCategory>

namespace vorlix {

// Diagnostics are single lines of literal text: qCWarning(vorlixAudio).noquote() << text,
// never a format string built from data.
Q_DECLARE_LOGGING_CATEGORY(vorlixAudio)

} // namespace vorlix
