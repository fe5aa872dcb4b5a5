/*
 * Renders the setup view at 1100 × 860 in each state, driven by FakeSetupServices, and saves each
 * render as a screenshot. Colours are then sampled at spots taken from widget geometry mapped into
 * the view. Advancing the fake clock by checkDelaySeconds and answering the search leads to the
 * not-installed or success card. Calling autoInstall and then feeding output or finishing the
 * installation leads to the installing or failed card. Colours are compared on RGB within a
 * tolerance, and text and icons are detected by counting pixels near a colour.
 */
#include "Vorlix/setup/VorlixSetupView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/setup/FakeSetupServices.h"
#include "Vorlix/setup/SetupCheckingCard.h"
#include "Vorlix/setup/SetupCommandBox.h"
#include "Vorlix/setup/SetupFailedCard.h"
#include "Vorlix/setup/SetupGlassCard.h"
#include "Vorlix/setup/SetupInstallingCard.h"
#include "Vorlix/setup/SetupNotInstalledCard.h"
#include "Vorlix/setup/SetupSuccessCard.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

::testing::AssertionResult setupColourNear(const QColor& actual, const QColor& expected, int tolerance = 6) {
    // Alpha is ignored; the renders are RGB32 anyway.
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "got " << actual.name().toStdString() << ", expected about " << expected.name().toStdString();
}

// How many pixels of `area` are about `colour`.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 12) {
    int count = 0;
    // QRect's bottom() and right() are inclusive, so the whole area is counted.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (setupColourNear(image.pixelColor(x, y), colour, tolerance)) {
                ++count;
            }
        }
    }
    return count;
}

// The setup screen at the window's default size, in one state after another.
class SetupAppearance : public ::testing::Test {
  protected:
    // Each test starts with the view shown and pending events processed, before any state change.
    SetupAppearance() {
        view.resize(1100, 860);
        view.show();
        QCoreApplication::processEvents();
    }

    QImage render(const QString& name) {
        // The event loop is run until repaints and animations land, so the grab shows the settled
        // screen.
        test::settleEventLoop();
        test::spinEventLoop(30);
        // Converting to RGB32 drops alpha, so colours compare as they appear on screen.
        QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(test::screenshotPath(QStringLiteral("setup-") + name + QStringLiteral(".png")));
        return image;
    }
    QRect inView(const QWidget* widget) const {
        return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size());
    }
    // The card's accent strip: 2 pixels along its top edge, checked away from the corners.
    void expectAccent(const QImage& image, const SetupGlassCard* card, const char16_t* accent) {
        const QRect area = inView(card);
        // Sampled at the top row's centre and one row down 40 pixels in, both away from the
        // rounded corners.
        EXPECT_TRUE(setupColourNear(image.pixelColor(area.center().x(), area.top()), Color::hex(accent), 3));
        EXPECT_TRUE(
            setupColourNear(image.pixelColor(area.left() + 40, area.top() + 1), Color::hex(accent), 3));
        // Below the strip, the panel.
        EXPECT_TRUE(
            setupColourNear(image.pixelColor(area.center().x(), area.top() + 6), Color::hex(u"111018"), 3));
    }
    void toNotInstalled() {
        // Advances the clock by the check delay, then answers the latest search with "not found";
        // the tests expect the not-installed card to follow.
        fakes.clock->advance(VorlixSetupController::checkDelaySeconds);
        fakes.answer(false);
    }

    test::FakeSetupServices fakes;
    // Declared after fakes, so the view's services are built from an already constructed fakes.
    VorlixSetupView view{fakes.services()};
};

TEST_F(SetupAppearance, CheckingCard) {
    const QImage image = render(QStringLiteral("checking"));
    // The grab is in device pixels.
    ASSERT_EQ(image.size(), QSize(1100, 860) * view.devicePixelRatio());
    auto* card = qobject_cast<SetupCheckingCard*>(view.card());
    ASSERT_NE(card, nullptr);
    expectAccent(image, card->card(), u"e879f9");
    // The backdrop's corner, and the title's gradient under the icon.
    EXPECT_TRUE(setupColourNear(image.pixelColor(2, 2), Color::hex(u"09080c"), 4));
    const QRect header = inView(view.header());
    // Both ends of the title's gradient must show up in the header, with a wide tolerance for
    // antialiased text.
    EXPECT_GT(pixelsNear(image, header, Color::hex(u"e879f9"), 40), 20);
    EXPECT_GT(pixelsNear(image, header, Color::hex(u"a78bfa"), 40), 20);
}

TEST_F(SetupAppearance, NotInstalledCard) {
    toNotInstalled();
    const QImage image = render(QStringLiteral("not-installed"));
    auto* card = qobject_cast<SetupNotInstalledCard*>(view.card());
    ASSERT_NE(card, nullptr);
    expectAccent(image, card->headerCard(), u"f87171");
    // The primary button's fill, its dark title, and the outlined Check Again beside it.
    const QRect install = inView(card->installButton());
    EXPECT_TRUE(setupColourNear(image.pixelColor(install.left() + 10, install.center().y()),
                                Color::hex(u"e879f9"), 3));
    // Dark pixels inside the button are its title text.
    EXPECT_GT(pixelsNear(image, install, Color::hex(u"09080c"), 30), 30);
    const QRect check = inView(card->checkAgainButton());
    EXPECT_TRUE(
        setupColourNear(image.pixelColor(check.left() + 10, check.center().y()), Color::hex(u"17141f"), 3));
    EXPECT_TRUE(
        setupColourNear(image.pixelColor(check.center().x(), check.top()), Color::hex(u"302c3e"), 12));
    // The command strip, the command in pink on it, and the caption bar above.
    const QRect box = inView(card->commandBox());
    // captionBarGeometry is relative to the command box, so it is moved into view coordinates.
    const QRect bar = card->commandBox()->captionBarGeometry().translated(box.topLeft());
    EXPECT_TRUE(
        setupColourNear(image.pixelColor(box.center().x(), bar.center().y()), Color::hex(u"111018"), 3));
    EXPECT_TRUE(
        setupColourNear(image.pixelColor(box.right() - 20, box.bottom() - 6), Color::hex(u"07060b"), 3));
    // The region from just below the caption bar to the box's bottom, where the command text sits.
    EXPECT_GT(pixelsNear(image,
                         QRect(box.left(), bar.bottom() + 2, box.width(), box.bottom() - bar.bottom() - 2),
                         Color::hex(u"e879f9"), 40),
              30);
    // The skip link's text.
    EXPECT_GT(pixelsNear(image, inView(card->skipLink()), Color::hex(u"565370"), 20), 30);
}

TEST_F(SetupAppearance, NotInstalledCardAfterCopying) {
    toNotInstalled();
    auto* card = qobject_cast<SetupNotInstalledCard*>(view.card());
    ASSERT_NE(card, nullptr);
    card->commandBox()->copyButton()->click();
    // Copy-switch animations are found by their duration and jumped to their end, so the render
    // shows the finished swap without waiting.
    for (auto* animation : view.findChildren<QVariantAnimation*>()) {
        if (animation->duration() == SetupCommandBox::switchMilliseconds) {
            animation->setCurrentTime(animation->duration());
        }
    }
    const QImage image = render(QStringLiteral("copied"));
    const QRect copy = inView(card->commandBox()->copyButton());
    EXPECT_GT(pixelsNear(image, copy, Color::hex(u"19d59e"), 30), 15);
    // After the swap, no accent-coloured pixels may remain on the copy button.
    EXPECT_EQ(pixelsNear(image, copy, Color::hex(u"e879f9"), 30), 0);
}

TEST_F(SetupAppearance, InstallingCard) {
    toNotInstalled();
    view.controller().autoInstall();
    // Calls the output callback the installation service received, delivering two lines at once.
    fakes.installations.back()->output(
        QStringLiteral("==> Downloading https://ghcr.io/v2/homebrew/yt-dlp\n"
                       "==> Pouring yt-dlp--2026.01.01.x86_64_linux.bottle.tar.gz\n"));
    const QImage image = render(QStringLiteral("installing"));
    auto* card = qobject_cast<SetupInstallingCard*>(view.card());
    ASSERT_NE(card, nullptr);
    expectAccent(image, card->card(), u"a78bfa");
    const QRect log = inView(card->logBox());
    EXPECT_TRUE(
        setupColourNear(image.pixelColor(log.right() - 4, log.center().y()), Color::hex(u"07060b"), 3));
    EXPECT_GT(pixelsNear(image, log, Color::hex(u"19d59e"), 40), 40);
    // All three lines have room: the starting line and the two that arrived.
    EXPECT_EQ(card->logText()->height(), card->logText()->heightForWidth(card->logText()->width()));
    EXPECT_EQ(card->logText()->linesForWidth(card->logText()->width()).size(), 3);
}

TEST_F(SetupAppearance, FailedCard) {
    toNotInstalled();
    view.controller().autoInstall();
    // A nonzero exit status with output moves the view to the failed card.
    fakes.finishInstall(
        1, QStringLiteral("==> Fetching yt-dlp\nError: Failed to download resource \"yt-dlp\"\n"
                          "Download failed: HTTP status 404 for https://example.invalid/yt-dlp_linux\n"));
    const QImage image = render(QStringLiteral("failed"));
    auto* card = qobject_cast<SetupFailedCard*>(view.card());
    ASSERT_NE(card, nullptr);
    expectAccent(image, card->card(), u"f87171");
    const QRect check = inView(card->checkAgainButton());
    EXPECT_TRUE(
        setupColourNear(image.pixelColor(check.left() + 6, check.center().y()), Color::hex(u"17141f"), 3));
    EXPECT_GT(pixelsNear(image, check, Qt::white, 40), 20);
    EXPECT_GT(pixelsNear(image, inView(card->skipButton()), Color::hex(u"565370"), 20), 20);
    EXPECT_GT(pixelsNear(image, inView(card->card()), Color::hex(u"f87171"), 20), 100) << "the cross mark";
}

TEST_F(SetupAppearance, SuccessCard) {
    fakes.clock->advance(VorlixSetupController::checkDelaySeconds);
    // A found search goes straight to the success card.
    fakes.answer(true);
    const QImage image = render(QStringLiteral("success"));
    auto* card = qobject_cast<SetupSuccessCard*>(view.card());
    ASSERT_NE(card, nullptr);
    expectAccent(image, card->card(), u"19d59e");
    const QRect launch = inView(card->launchButton());
    // The launch button keeps its fixed width rather than stretching with the card.
    EXPECT_EQ(launch.width(), SetupSuccessCard::launchButtonWidth);
    EXPECT_TRUE(
        setupColourNear(image.pixelColor(launch.left() + 10, launch.center().y()), Color::hex(u"e879f9"), 3));
    EXPECT_GT(pixelsNear(image, launch, Color::hex(u"09080c"), 30), 30);
}

} // namespace
} // namespace vorlix
