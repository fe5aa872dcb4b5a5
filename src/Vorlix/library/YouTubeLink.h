#pragma once

#include <QString>

namespace vorlix {

// Whether a link (already trimmed) may be handed to yt-dlp: an http or https address on
// youtube.com (also www., m. or music.) or youtu.be, letter case aside. Anything else, including
// text that yt-dlp could take for an option, is refused before any work starts.
bool isYouTubeLink(const QString& trimmedLink);

} // namespace vorlix
