/*
 * Parses the link strictly and accepts only an absolute http or https address whose lower-cased
 * host exactly matches one of five YouTube hosts. Other subdomains, and any relative text, are
 * refused.
 */
#include "Vorlix/library/YouTubeLink.h"

#include <QUrl>

namespace vorlix {

bool isYouTubeLink(const QString& trimmedLink) {
    const QUrl url(trimmedLink, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return false;
    }
    const QString host = url.host().toLower();
    return host == QLatin1String("youtube.com") || host == QLatin1String("www.youtube.com") ||
           host == QLatin1String("m.youtube.com") || host == QLatin1String("music.youtube.com") ||
           host == QLatin1String("youtu.be");
}

} // namespace vorlix
