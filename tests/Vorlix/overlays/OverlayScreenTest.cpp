#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// What the flash leaves on one screen of a real X display: the probe shows one over a
// window of one colour that fills each screen and grabs the screens while it is held and
// after it has gone; made ready first, also what the preparation left on the first screen.
struct ScreenSeen {
    bool compositing = false;
    bool held = false;
    int shownBeforeFlash = 0;
    QRect screen;
    QList<QRect> windows;
    QImage beforeFlash;
    QImage duringFlash;
    QImage afterFlash;
};

// How the probe comes to its flash: at once, made ready first and left to settle as the
// app does while idle, or flashing right after making it ready.
enum class Preparation { none, prepared, preparing };

const QColor backdropColour(240, 200, 40);

QRect rectangleFrom(const QJsonValue& value) {
    const QJsonArray array = value.toArray();
    return QRect(array.at(0).toInt(), array.at(1).toInt(), array.at(2).toInt(), array.at(3).toInt());
}

QImage grabbed(const QTemporaryDir& folder, const QString& name) {
    return QImage(QDir(folder.path()).filePath(name)).convertToFormat(QImage::Format_RGB32);
}

// Runs the probe on the test services' display named by `variable`; what each of its
// screens showed, in Qt's order of screens, or nothing when it cannot (the failure is
// recorded).
std::optional<QList<ScreenSeen>> flashOnScreens(const char* variable,
                                                Preparation preparation = Preparation::none) {
    const QByteArray display = qgetenv(variable);
    if (display.isEmpty()) {
        ADD_FAILURE() << variable << " is not set: run under the test services (scripts/test-services.sh), "
                      << "which start the displays";
        return std::nullopt;
    }
    const QTemporaryDir folder;
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{folder.path(), backdropColour.name()};
    if (preparation == Preparation::prepared) {
        arguments << QStringLiteral("prepared");
    } else if (preparation == Preparation::preparing) {
        arguments << QStringLiteral("preparing");
    }
    probe.start(QStringLiteral(VORLIX_FLASH_SCREEN_PROBE), arguments);
    if (!probe.waitForFinished(30'000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        ADD_FAILURE() << "the probe failed on display " << display.constData();
        probe.kill();
        probe.waitForFinished();
        return std::nullopt;
    }
    const QJsonObject report = QJsonDocument::fromJson(probe.readAllStandardOutput().trimmed()).object();
    QList<ScreenSeen> screens;
    const QJsonArray shown = report.value(QStringLiteral("screens")).toArray();
    for (qsizetype index = 0; index < shown.size(); ++index) {
        const QJsonObject screen = shown.at(index).toObject();
        ScreenSeen seen;
        seen.compositing = screen.value(QStringLiteral("compositing")).toBool();
        seen.held = report.value(QStringLiteral("held")).toBool();
        seen.shownBeforeFlash = report.value(QStringLiteral("shownBeforeFlash")).toInt();
        seen.screen = rectangleFrom(screen.value(QStringLiteral("screen")));
        for (const QJsonValue& window : screen.value(QStringLiteral("windows")).toArray()) {
            seen.windows.push_back(rectangleFrom(window));
        }
        seen.duringFlash = grabbed(folder, QStringLiteral("held-%1.png").arg(index));
        seen.afterFlash = grabbed(folder, QStringLiteral("after-%1.png").arg(index));
        if (seen.duringFlash.isNull() || seen.afterFlash.isNull()) {
            ADD_FAILURE() << "the probe left no screen grabs of screen " << index;
            return std::nullopt;
        }
        if (index == 0 && preparation == Preparation::prepared) {
            seen.beforeFlash = grabbed(folder, QStringLiteral("prepared.png"));
            if (seen.beforeFlash.isNull()) {
                ADD_FAILURE() << "the probe left no grab of the preparation";
                return std::nullopt;
            }
        }
        screens.push_back(seen);
    }
    if (screens.isEmpty()) {
        ADD_FAILURE() << "the probe saw no screen";
        return std::nullopt;
    }
    return screens;
}

// What the first screen of the display named by `variable` showed.
std::optional<ScreenSeen> flashOnDisplay(const char* variable, Preparation preparation = Preparation::none) {
    const std::optional<QList<ScreenSeen>> screens = flashOnScreens(variable, preparation);
    return screens.has_value() ? std::optional<ScreenSeen>(screens->front()) : std::nullopt;
}

// Pixels of `image` outside `allowed` whose colour is not `colour`.
int pixelsChangedOutside(const QImage& image, const QList<QRect>& allowed, QColor colour) {
    const QRgb expected = colour.rgb();
    int changed = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != expected && std::none_of(allowed.begin(), allowed.end(),
                                                    [&](const QRect& rect) { return rect.contains(x, y); })) {
                ++changed;
            }
        }
    }
    return changed;
}

// A card in the middle of the display and nothing else changed; gone again after.
void expectCardFlash(const ScreenSeen& seen) {
    EXPECT_FALSE(seen.compositing);
    EXPECT_TRUE(seen.held);
    ASSERT_EQ(seen.windows.size(), 1);
    const QRect card = seen.windows.front();
    EXPECT_LE(card.width(), seen.screen.width() / 2);
    EXPECT_LE(std::abs(card.center().x() - seen.screen.center().x()), 1);
    EXPECT_LE(std::abs(card.center().y() - seen.screen.center().y()), 1);

    // Nothing outside the card changed: no display turned black.
    EXPECT_EQ(pixelsChangedOutside(seen.duringFlash, {card}, backdropColour), 0);
    for (const QPoint corner : {QPoint(0, 0), QPoint(seen.screen.width() - 1, seen.screen.height() - 1)}) {
        EXPECT_EQ(seen.duringFlash.pixelColor(corner).name(), backdropColour.name())
            << corner.x() << "," << corner.y();
    }
    // The card itself is shown, opaque and dark.
    const QColor middle = seen.duringFlash.pixelColor(card.left() + 6, card.center().y());
    EXPECT_LT(middle.red() + middle.green() + middle.blue(), 150);

    // And it goes again.
    EXPECT_EQ(pixelsChangedOutside(seen.afterFlash, {}, backdropColour), 0);
}

// The whole display dimmed, in its own colours; gone again after.
void expectDimmedFlash(const ScreenSeen& seen) {
    EXPECT_TRUE(seen.compositing);
    EXPECT_TRUE(seen.held);
    ASSERT_EQ(seen.windows.size(), 1);
    EXPECT_EQ(seen.windows.front(), seen.screen);

    // What lies beneath shows through the dimming, darker but in its own colour.
    const double kept = 1.0 - 0.78;
    for (const QPoint point :
         {QPoint(0, 0), QPoint(seen.screen.width() - 1, 0), QPoint(0, seen.screen.height() - 1),
          QPoint(seen.screen.width() - 1, seen.screen.height() - 1)}) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        const QColor seenColour = seen.duringFlash.pixelColor(point);
        EXPECT_NEAR(seenColour.red(), backdropColour.red() * kept, 12);
        EXPECT_NEAR(seenColour.green(), backdropColour.green() * kept, 12);
        EXPECT_NEAR(seenColour.blue(), backdropColour.blue() * kept, 12);
        EXPECT_GT(seenColour.red(), seenColour.blue() + 20) << "not the backdrop's colour, dimmed";
    }

    EXPECT_EQ(pixelsChangedOutside(seen.afterFlash, {}, backdropColour), 0);
}

TEST(OverlayScreen, WithoutACompositorTheFlashIsACardAndTheRestOfTheDisplayStaysAsItWas) {
    const std::optional<ScreenSeen> shown = flashOnDisplay("DISPLAY");
    ASSERT_TRUE(shown.has_value());
    expectCardFlash(*shown);
}

TEST(OverlayScreen, WithACompositorTheFlashDimsTheWholeDisplayWithoutBlackingItOut) {
    const std::optional<ScreenSeen> shown = flashOnDisplay("VORLIX_COMPOSITED_DISPLAY");
    ASSERT_TRUE(shown.has_value());
    expectDimmedFlash(*shown);
}

TEST(OverlayScreen, MakingTheFlashReadyShowsNothingAndTheFlashAfterLooksAsAnyOther) {
    const struct {
        const char* display;
        Preparation preparation;
    } cases[] = {
        {"DISPLAY", Preparation::prepared},
        {"VORLIX_COMPOSITED_DISPLAY", Preparation::prepared},
        {"VORLIX_COMPOSITED_DISPLAY", Preparation::preparing},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message()
                     << testCase.display << " "
                     << (testCase.preparation == Preparation::prepared ? "prepared" : "preparing"));
        const std::optional<ScreenSeen> shown = flashOnDisplay(testCase.display, testCase.preparation);
        ASSERT_TRUE(shown.has_value());
        const ScreenSeen& seen = *shown;
        if (testCase.preparation == Preparation::prepared) {
            if (seen.compositing) {
                // Its window was mapped while the screen was grabbed, and nothing of it showed.
                EXPECT_GE(seen.shownBeforeFlash, 1);
            } else {
                // Without a compositor any window mapped would show, so none may be.
                EXPECT_EQ(seen.shownBeforeFlash, 0);
            }
            EXPECT_EQ(pixelsChangedOutside(seen.beforeFlash, {}, backdropColour), 0)
                << "the preparation could be seen";
        }
        if (seen.compositing) {
            expectDimmedFlash(seen);
        } else {
            expectCardFlash(seen);
        }
    }
}

// One X display, two X screens, a compositing manager on the first only: each screen is
// asked on its own, so the second gets a card and is never blacked out.
TEST(OverlayScreen, EachScreenOfADisplayIsJudgedByItsOwnCompositor) {
    const std::optional<QList<ScreenSeen>> shown = flashOnScreens("VORLIX_TWO_SCREEN_DISPLAY");
    ASSERT_TRUE(shown.has_value());
    ASSERT_EQ(shown->size(), 2) << "a display of two X screens";
    {
        SCOPED_TRACE("the screen with a compositor");
        expectDimmedFlash(shown->at(0));
    }
    {
        SCOPED_TRACE("the screen without one");
        expectCardFlash(shown->at(1));
    }
}

} // namespace
