// A YouTube download as a user makes it in the real window: a link typed into the field, the
// DOWNLOAD button clicked, the new track's row appearing and its play button heard through the
// private sound server. The fake yt-dlp stands where a user-level install lands; any yt-dlp of
// the machine is hidden from the desk.
#include "Vorlix/deck/DeskProcess.h"
#include "Vorlix/deck/FakeYtDlp.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/library/YtDlpLocator.h"
#include "support/AudioServer.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace vorlix {
namespace {

using test::xdotool;

bool near(QRgb pixel, const QColor& colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The box of the pixels near `colour` in rows `top`... and columns ...`right` that hold at
// least `perRow` of them; the first such band from the top.
std::optional<QRect> band(const QImage& image, const QColor& colour, int perRow, int top, int right) {
    QRect found;
    for (int y = std::max(0, top); y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int count = 0;
        int left = image.width();
        int last = -1;
        for (int x = 0; x < std::min(right, image.width()); ++x) {
            if (near(row[x], colour, 24)) {
                ++count;
                left = std::min(left, x);
                last = x;
            }
        }
        if (count >= perRow) {
            found = found.isNull() ? QRect(left, y, last - left + 1, 1)
                                   : found.united(QRect(left, y, last - left + 1, 1));
        } else if (!found.isNull()) {
            break;
        }
    }
    return found.isNull() ? std::nullopt : std::optional<QRect>(found);
}

using YouTubeWindow = test::DeskWindowTest;

TEST_F(YouTubeWindow, ADownloadedLinkArrivesAsARowWhosePlayButtonIsHeard) {
    const QString bin = desk.home.filePath(QStringLiteral(".local/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    test::FakeYtDlp tool(bin);
    for (const QString& place : ytDlpSearchPaths(desk.home.path())) {
        if (place != tool.ytDlp() && isExecutableFile(place)) {
            desk.hidden << place;
        }
    }
    const ::testing::AssertionResult started = startDesk();
    if (!started && !desk.hidden.isEmpty() && desk.process.state() == QProcess::NotRunning) {
        GTEST_SKIP() << "yt-dlp is installed here and no private mount namespace could hide it";
    }
    ASSERT_TRUE(started);

    // Ctrl+Y puts the keyboard into the link field.
    ASSERT_TRUE(test::pressKeyIn(window, QStringLiteral("ctrl+y")));
    test::spinEventLoop(300);
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"),
                         test::FakeYtDlp::watch("ok")}));
    // Every typed key shows as a bubble for a second, and a red one would pass for the
    // button below: they are let go first.
    test::spinEventLoop(1300);

    // DOWNLOAD: the wide red band at the right of the field, enabled once the link is in.
    const QColor red = Color::named(NamedColor::red);
    std::optional<QRect> button;
    const QImage typed = test::waitForPicture(
        window,
        [&](const QImage& image) {
            button = band(image, red, 40, 0, image.width());
            return button.has_value() && button->height() >= 16;
        },
        10000);
    typed.save(test::screenshotPath(QStringLiteral("youtube-window-link-typed.png")));
    ASSERT_TRUE(button.has_value()) << "no DOWNLOAD button";
    ASSERT_TRUE(test::clickAt(window, button->center()));

    // The new row: its green play symbol at the left, under the card.
    const QColor green = Color::named(NamedColor::green);
    // It is looked for until it stands still: the section settles after the row comes in.
    std::optional<QRect> play;
    std::optional<QRect> seen;
    const QImage landed = test::waitForPicture(
        window,
        [&](const QImage& image) {
            const std::optional<QRect> now = band(image, green, 4, button->bottom() + 40, 160);
            const bool settled = now.has_value() && now->height() >= 8 && seen == now;
            seen = now;
            play = now;
            return settled;
        },
        30000);
    landed.save(test::screenshotPath(QStringLiteral("youtube-window-new-row.png")));
    ASSERT_TRUE(play.has_value()) << "no row appeared for the download";

    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(test::clickAt(window, play->center()));
    const QImage playing = test::waitForPicture(
        window,
        [&](const QImage& image) {
            return band(image, Color::named(NamedColor::red), 4, play->top() - 10, 160).has_value();
        },
        5000);
    playing.save(test::screenshotPath(QStringLiteral("youtube-window-playing.png")));
    test::spinEventLoop(1500);
    ASSERT_TRUE(desk.closeAndQuit(window))
        << "play button at " << play->center().x() << ", " << play->center().y();
    const audio::AudioBuffer heard = recorder.stop();
    const auto frames = static_cast<std::size_t>(heard.frameCount());
    const long onset = test::firstAbove(heard.channel(0), frames, 0.01f);
    ASSERT_GE(onset, 0) << "nothing was heard";
    ASSERT_GE(frames, static_cast<std::size_t>(onset) + 8192 + 2048);
    // The download's one second of 440 Hz, looping: judged in the clearest stretch heard, since
    // a loaded machine may drop a block of the server's anywhere in the recording.
    const float* sound = heard.channel(0) + onset + 2048;
    for (std::size_t offset = static_cast<std::size_t>(onset) + 2048; offset + 8192 <= frames;
         offset += 2048) {
        const float* window = heard.channel(0) + offset;
        if (test::toneAmplitude(window, 8192, 440.0) > test::toneAmplitude(sound, 8192, 440.0)) {
            sound = window;
        }
    }
    EXPECT_GT(test::toneAmplitude(sound, 8192, 440.0), 0.02);
    EXPECT_GT(test::bandEnergy(sound, 8192, 400.0, 480.0),
              0.8 * test::bandEnergy(sound, 8192, 20.0, 20000.0));
}

} // namespace
} // namespace vorlix
