#pragma once

#include <QLoggingCategory>

namespace vorlix {

// Diagnostics of the first-run setup: the yt-dlp check and the installation.
// Lines are literal text: qCInfo(vorlixSetup).noquote() << text.
Q_DECLARE_LOGGING_CATEGORY(vorlixSetup)

} // namespace vorlix
