#pragma once

#include <QLoggingCategory>

namespace vorlix {

// Diagnostics of the track library: downloads, the manifest, yt-dlp, waveform summaries.
// Lines are literal text: qCWarning(vorlixLibrary).noquote() << text.
Q_DECLARE_LOGGING_CATEGORY(vorlixLibrary)

} // namespace vorlix
