/*
 * Builds the showcase: an AppLaunchContainer given one factory for the main page and one for an
 * extra settings control, with the dark showcase palette on the whole window. The main page stacks
 * several parts from top to bottom. First comes the gradient stage, holding the bordered card of
 * three status badges, the animated button and the borderless opaque card. The tray popover, the
 * three menu bar icons and the statistics follow. While building, it records the widgets the tests
 * probe in the Showcase struct. It hands the given clock, or the system clock when none is given,
 * to the gradient, the badges and the button.
 */
#include "SharedUI/support/Showcase.h"

#include "SharedUI/AppLaunchContainer.h"
#include "SharedUI/MenuComponents.h"
#include "SharedUI/ModernCardView.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace SharedUI::test {

namespace {

// Creates a plain-text label with the given pixel size and weight, coloured with the palette's
// window text using `opacity` as its alpha; the secondary lines use 0.6.
QLabel* makeText(const QString& text, int pixelSize, QFont::Weight weight, double opacity = 1.0) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor colour = showcasePalette().color(QPalette::WindowText);
    colour.setAlphaF(static_cast<float>(opacity));
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A plain horizontal line placed between the popover's rows.
QFrame* makeDivider() {
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    return divider;
}

} // namespace

// Dark palette shared by the window and the tests; the appearance test expects the popover panel
// to be exactly this Window colour.
QPalette showcasePalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 36));
    palette.setColor(QPalette::WindowText, QColor(238, 238, 244));
    palette.setColor(QPalette::Base, QColor(44, 44, 52));
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 58));
    palette.setColor(QPalette::Text, QColor(238, 238, 244));
    palette.setColor(QPalette::Button, QColor(44, 44, 52));
    palette.setColor(QPalette::ButtonText, QColor(238, 238, 244));
    palette.setColor(QPalette::Highlight, QColor(124, 92, 255));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::Mid, QColor(70, 70, 80));
    palette.setColor(QPalette::Dark, QColor(20, 20, 24));
    palette.setColor(QPalette::Light, QColor(80, 80, 90));
    return palette;
}

Showcase buildShowcase(std::shared_ptr<AnimationClock> clock) {
    // A null clock, as when the host application calls buildShowcase() without one, falls back to
    // the system clock.
    if (!clock) {
        clock = AnimationClock::system();
    }
    Showcase showcase;
    // Page factory that records each widget the tests look at into showcase, and gives its
    // animated widgets the chosen clock.
    auto main = [&showcase, clock] {
        auto page = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(page.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);

        // The cards' preview: a card of badges and the spring button on the gradient.
        auto* background = new MeshGradientBackground;
        background->setAnimationClock(clock);
        background->setMinimumHeight(520);
        showcase.background = background;
        auto* stage = new QVBoxLayout(background);
        stage->setSpacing(20);
        stage->setAlignment(Qt::AlignHCenter);
        // The card's content comes from a factory. Its badges are Active, Processing and Warning
        // in that order, the order the appearance test expects in showcase.badges.
        showcase.card = new ModernCardView([&showcase, clock] {
            auto content = std::make_unique<QWidget>();
            auto* lines = new QVBoxLayout(content.get());
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(12);
            lines->addWidget(makeText(QStringLiteral("Studio Sync"), 17, QFont::Bold));
            lines->addWidget(
                makeText(QStringLiteral("Three devices are up to date."), 12, QFont::Normal, 0.6));
            auto* badges = new QHBoxLayout;
            badges->setSpacing(8);
            const std::pair<StatusBadge::Status, QString> shown[] = {
                {StatusBadge::Status::Active, QStringLiteral("Running")},
                {StatusBadge::Status::Processing, QStringLiteral("Syncing")},
                {StatusBadge::Status::Warning, QStringLiteral("Update")}};
            for (const auto& [status, text] : shown) {
                auto* badge = new StatusBadge(status, text);
                badge->setAnimationClock(clock);
                showcase.badges.append(badge);
                badges->addWidget(badge);
            }
            // The stretch keeps the badges packed against the left side.
            badges->addStretch(1);
            lines->addLayout(badges);
            return content;
        });
        // Adds the shadow margins on both sides to 300, so the visible card stays 300 wide
        // whatever room its shadow takes.
        showcase.card->setFixedWidth(300 + showcase.card->shadowMargins().left() +
                                     showcase.card->shadowMargins().right());
        stage->addWidget(showcase.card, 0, Qt::AlignHCenter);
        showcase.button =
            new AnimatedButton(QStringLiteral("Get Started"), QStringLiteral("arrow.right"), [] {});
        showcase.button->setAnimationClock(clock);
        stage->addWidget(showcase.button, 0, Qt::AlignHCenter);
        // Full opacity and no border leave only the frosted fill that the appearance test compares
        // with the bare gradient.
        showcase.materialCard = new ModernCardView({.opacity = 1.0, .showBorder = false}, [] {
            auto text =
                std::unique_ptr<QLabel>(makeText(QStringLiteral("Frosted glass"), 13, QFont::DemiBold));
            text->setAlignment(Qt::AlignCenter);
            text->setMinimumHeight(60);
            return text;
        });
        showcase.materialCard->setFixedWidth(260);
        stage->addWidget(showcase.materialCard, 0, Qt::AlignHCenter);
        stage->addStretch(1);
        column->addWidget(background);

        // The tray popover's preview.
        showcase.popover = new MenuPopoverContainer(
            QStringLiteral("App Settings"), [] {},
            [] {
                auto rows = std::make_unique<QWidget>();
                auto* list = new QVBoxLayout(rows.get());
                list->setContentsMargins(0, 0, 0, 0);
                list->setSpacing(8);
                list->addWidget(new SettingsRow(QStringLiteral("bell.fill"), QStringLiteral("Notifications"),
                                                QStringLiteral("Show alerts for events"),
                                                Binding<bool>::constant(true)));
                list->addWidget(makeDivider());
                list->addWidget(new SliderRow(QStringLiteral("speedometer"), QStringLiteral("Sensitivity"),
                                              Binding<double>::constant(50.0), {0, 100}));
                list->addWidget(makeDivider());
                list->addWidget(new ActionRow(QStringLiteral("gear"), QStringLiteral("Advanced Settings"),
                                              std::nullopt, [] {}));
                auto* shortcut = new QHBoxLayout;
                shortcut->addWidget(makeText(QStringLiteral("Keyboard shortcut"), 12, QFont::Normal, 0.6));
                shortcut->addStretch(1);
                shortcut->addWidget(new ShortcutBadge(
                    {QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("P")}));
                list->addLayout(shortcut);
                return rows;
            });
        column->addWidget(showcase.popover, 0, Qt::AlignHCenter);

        auto* icons = new QHBoxLayout;
        icons->setSpacing(20);
        icons->addStretch(1);
        // The second icon, built with true and 3, is the one whose badgeRect the appearance test
        // samples for red.
        showcase.icons = {new MenuBarIconView(QStringLiteral("cursorarrow")),
                          new MenuBarIconView(QStringLiteral("bell.fill"), true, 3),
                          new MenuBarIconView(QStringLiteral("moon.fill"), false)};
        for (MenuBarIconView* icon : showcase.icons) {
            icons->addWidget(icon);
        }
        icons->addStretch(1);
        column->addLayout(icons);

        // Two stat columns share one row. The two stat rows below get 16-pixel margins at the
        // sides and bottom.
        auto* statistics = new QHBoxLayout;
        statistics->addWidget(
            new StatColumn(QStringLiteral("clock"), QStringLiteral("42m"), QStringLiteral("Today")));
        statistics->addWidget(
            new StatColumn(QStringLiteral("keyboard"), QStringLiteral("1,204"), QStringLiteral("Keys")));
        column->addLayout(statistics);
        auto* rows = new QVBoxLayout;
        rows->setContentsMargins(16, 0, 16, 16);
        rows->addWidget(
            new StatRow(QStringLiteral("bolt.fill"), QStringLiteral("Sessions"), QStringLiteral("18")));
        rows->addWidget(new StatRow(QStringLiteral("chart.bar.fill"), QStringLiteral("Average length"),
                                    QStringLiteral("12:40")));
        column->addLayout(rows);
        return page;
    };
    // The extra factory yields a single checkbox, handed to the container alongside the main page.
    auto extra = [] {
        auto extraSettings = std::make_unique<QCheckBox>(QStringLiteral("Play a sound on sync"));
        return extraSettings;
    };
    // Returned as a raw pointer in showcase.window; the caller takes ownership, as the test
    // fixture does with its unique_ptr.
    showcase.window = new AppLaunchContainer(QString::fromLatin1(Showcase::appName), main, extra);
    showcase.window->setPalette(showcasePalette());
    // Filling the background paints the palette's Window colour behind every child, so areas no
    // component paints come out in that colour.
    showcase.window->setAutoFillBackground(true);
    return showcase;
}

} // namespace SharedUI::test
