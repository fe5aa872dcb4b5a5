/*
 * Builds a long guide to installing yt-dlp. It holds a header, six step sections separated by
 * dividers, a troubleshooting box and a tip, each made by its own builder and stacked in the
 * constructor. The builders keep the widgets that change later: the machine chip, the install
 * button, the installing row and the failure labels. copyRow gathers every command row into
 * copyRows_. showInstallation reads the model's installing flag and its last install failure on
 * each downloadChanged, and the orange rounded background is painted through a KeptPicture.
 */
#include "Vorlix/deck/YtDlpInstallGuide.h"

#include "Vorlix/deck/CopyCommandRow.h"
#include "Vorlix/kit/ActivitySpinner.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/DividerLine.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/library/YtDlpInstaller.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// A shorthand for Color::named with opacity 1 by default.
QColor named(NamedColor colour, double opacity = 1.0) {
    return Color::named(colour, opacity);
}

// A text of the guide, wrapped onto as many lines as the width needs.
TextLabel* text(const QString& words, int pixelSize, const QColor& colour,
                QFont::Weight weight = QFont::Normal) {
    auto* label = new TextLabel(words, Fonts::system(pixelSize, weight), colour);
    label->setMaximumLines(0);
    return label;
}

// Step titles are bold cyan at size 11.
TextLabel* title(const QString& words) {
    return text(words, 11, named(NamedColor::cyan), QFont::Bold);
}

// Returns the section widget and hands back its layout through the out-parameter, so the caller
// can fill it. Zero margins keep the sections aligned on the guide's own 16 margin.
QWidget* column(int spacing, QVBoxLayout** layout) {
    auto* widget = new QWidget;
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    *layout = stack;
    return widget;
}

QWidget* divider() {
    return new DividerLine(Qt::Horizontal, 0, named(NamedColor::gray, 0.3));
}

} // namespace

YtDlpInstallGuide::YtDlpInstallGuide(VorlixViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    // The braced list evaluates left to right, so the builders run in this order. step5 runs
    // before the showInstallation call below, which needs the widgets it creates.
    QWidget* pieces[] = {header(), step1(), step2(), step3(), step4(), step5(), step6()};
    for (QWidget* piece : pieces) {
        // A divider goes before every piece except the first: seven pieces get six dividers.
        if (piece != pieces[0]) {
            stack->addWidget(divider());
        }
        stack->addWidget(piece);
    }
    // The divider before the troubleshooting box stands 4 further from its neighbours.
    stack->addSpacing(4);
    stack->addWidget(divider());
    stack->addSpacing(4);
    stack->addWidget(troubleshooting());
    stack->addSpacing(8);
    stack->addWidget(tip());

    // The install state travels on the model's downloadChanged signal. The direct call sets the
    // first visibility.
    connect(&model, &VorlixViewModel::downloadChanged, this, &YtDlpInstallGuide::showInstallation);
    showInstallation();
}

QWidget* YtDlpInstallGuide::header() {
    QVBoxLayout* stack = nullptr;
    QWidget* widget = column(8, &stack);
    auto* row = new QHBoxLayout;
    row->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), named(NamedColor::orange), 13));
    row->addWidget(text(QStringLiteral("Installation Required"), 13, named(NamedColor::orange), QFont::Bold));
    row->addStretch(1);
    stack->addLayout(row);
    stack->addWidget(text(QStringLiteral("To download YouTube videos, you need yt-dlp. Follow these steps:"),
                          10, named(NamedColor::gray)));
    return widget;
}

QWidget* YtDlpInstallGuide::step1() {
    QVBoxLayout* stack = nullptr;
    QWidget* widget = column(6, &stack);
    stack->addWidget(title(QStringLiteral("📋 STEP 1: Check Your Machine Type")));
    stack->addWidget(text(QStringLiteral("Open Settings → About, or run 'uname -m' in a terminal"), 9,
                          named(NamedColor::gray)));
    // Only the chip of this machine shows.
    const bool arm = model_.isAppleSilicon();
    // The chip is green on the ARM branch and blue otherwise. Its fill is that colour at 0.2
    // opacity, with a transparent border.
    const QColor chipColour = named(arm ? NamedColor::green : NamedColor::blue);
    auto* chip = new RoundedCard({4.0, Color::withOpacity(chipColour, 0.2), Qt::transparent, 1.0});
    auto* chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(8, 4, 8, 4);
    // The label is kept in machineChip_, so it can be reached after construction.
    machineChip_ = new TextLabel(arm ? QStringLiteral("✓ 64-bit ARM (arm64)")
                                     : QStringLiteral("✓ Intel or AMD (x86_64)"),
                                 Fonts::system(9, QFont::Bold), chipColour);
    chipLayout->addWidget(machineChip_);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(chip);
    row->addStretch(1);
    stack->addLayout(row);
    return widget;
}

QWidget* YtDlpInstallGuide::step2() {
    QVBoxLayout* stack = nullptr;
    QWidget* widget = column(6, &stack);
    stack->addWidget(title(QStringLiteral("📋 STEP 2: Open a Terminal")));
    stack->addWidget(text(QStringLiteral("Press Ctrl+Alt+T, or open 'Terminal' from your applications menu"),
                          9, named(NamedColor::gray)));
    return widget;
}

QWidget* YtDlpInstallGuide::step3() {
    QVBoxLayout* stack = nullptr;
    QWidget* widget = column(8, &stack);
    stack->addWidget(title(QStringLiteral("📋 STEP 3: Check if yt-dlp is Installed")));
    stack->addWidget(
        text(QStringLiteral("Type this in the terminal and press Enter:"), 9, named(NamedColor::gray)));
    // copyRow also records the row in copyRows_.
    stack->addWidget(copyRow(checkCommand));
    stack->addWidget(text(QStringLiteral("If you see a version number (like '2023.03.04'), skip to Step 6."),
                          9, named(NamedColor::green)));
    stack->addWidget(text(QStringLiteral("If you see 'command not found', continue to Step 4."), 9,
                          named(NamedColor::orange)));
    return widget;
}

QWidget* YtDlpInstallGuide::step4() {
    QVBoxLayout* stack = nullptr;
    QWidget* widget = column(8, &stack);
    stack->addWidget(title(QStringLiteral("📋 STEP 4: Install yt-dlp and ffmpeg")));
    stack->addWidget(text(QStringLiteral("Both come from your system's package manager. One-time install."),
                          9, named(NamedColor::gray)));
    stack->addWidget(text(QStringLiteral("Copy and paste this command (takes about a minute):"), 9,
                          named(NamedColor::white)));
    stack->addWidget(copyRow(installCommand));
    auto* during = text(QStringLiteral("During install, you may need to:"), 9, named(NamedColor::gray));
    // An extra 4 is added on top of the section's spacing of 8 before the install notes.
    stack->addSpacing(4);
    stack->addWidget(during);
    auto* bullets = new QVBoxLayout;
    bullets->setSpacing(2);
    // The bullets are narrow literals holding non-ASCII characters, so each is decoded with
    // fromUtf8.
    for (const char* bullet : {"• Enter your password (typing won't show on screen)",
                               "• Press Y and then Enter when asked to continue"}) {
        bullets->addWidget(text(QString::fromUtf8(bullet), 8, named(NamedColor::gray)));
    }
    stack->addLayout(bullets);
    return widget;
}

QWidget* YtDlpInstallGuide::step5() {
    QVBoxLayout* stack = nullptr;
    QWidget* widget = column(8, &stack);
    stack->addWidget(title(QStringLiteral("📋 STEP 5: Or Let Vorlix Install It")));
    // The asset name comes from YtDlpInstaller for the architecture the model reports, and it
    // replaces %1 in the text below.
    const QString asset = YtDlpInstaller::assetName(model_.getMacArchitecture());
    stack->addWidget(
        text(QStringLiteral("No password needed: Vorlix uses Homebrew when you have it, otherwise it "
                            "downloads the official yt-dlp release for your machine (%1), checks its "
                            "SHA-256 checksum and puts it at ~/.local/bin/yt-dlp.")
                 .arg(asset),
             9, named(NamedColor::white)));

    LabelButton::Look look;
    look.symbol = QStringLiteral("wrench.and.screwdriver.fill");
    look.titleFont = Fonts::system(10, QFont::Bold);
    look.foreground = named(NamedColor::black);
    look.padding = QMargins(16, 8, 16, 8);
    look.cornerRadius = 6.0;
    look.fill = named(NamedColor::green);
    // The button only starts the model's install. From then on, its visibility is set by
    // showInstallation.
    installButton_ =
        new LabelButton(QStringLiteral("INSTALL YT-DLP"), look, [this] { model_.autoInstallYTDLP(); });

    // The installing row sits in the same row as the button. showInstallation shows exactly one of
    // the two.
    installingRow_ = new QWidget;
    auto* installing = new QHBoxLayout(installingRow_);
    installing->setContentsMargins(0, 0, 0, 0);
    installing->setSpacing(8);
    installing->addWidget(new ActivitySpinner(named(NamedColor::green), 0.8));
    installing->addWidget(text(QStringLiteral("Installing yt-dlp..."), 10, named(NamedColor::green)));
    installing->addStretch(1);

    auto* row = new QHBoxLayout;
    row->addWidget(installButton_);
    row->addWidget(installingRow_);
    row->addStretch(1);
    stack->addLayout(row);

    // The status line's text is fixed to YtDlpInstaller::kFailedStatus. Only the reason below it
    // is filled from the model.
    failureStatus_ =
        text(QString::fromUtf8(YtDlpInstaller::kFailedStatus), 10, named(NamedColor::red), QFont::Bold);
    failureReason_ = text(QString(), 9, named(NamedColor::white));
    stack->addWidget(failureStatus_);
    stack->addWidget(failureReason_);
    return widget;
}

QWidget* YtDlpInstallGuide::step6() {
    QVBoxLayout* stack = nullptr;
    QWidget* widget = column(6, &stack);
    stack->addWidget(title(QStringLiteral("📋 STEP 6: Restart Vorlix")));
    stack->addWidget(
        text(QStringLiteral("Vorlix looks for yt-dlp again by itself; if the downloader does not "
                            "appear, close Vorlix completely and reopen it"),
             9, named(NamedColor::gray)));
    stack->addWidget(
        text(QStringLiteral("The YouTube download feature will be ready!"), 9, named(NamedColor::green)));
    return widget;
}

QWidget* YtDlpInstallGuide::troubleshooting() {
    // A rounded card with red fill at 0.1, red border at 0.3 opacity, corner radius 8 and width 1.
    auto* box = new RoundedCard({8.0, named(NamedColor::red, 0.1), named(NamedColor::red, 0.3), 1.0});
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);
    const QColor white = named(NamedColor::white);
    const QColor gray = named(NamedColor::gray);
    stack->addWidget(text(QStringLiteral("🔧 TROUBLESHOOTING"), 11, named(NamedColor::red), QFont::Bold));
    stack->addWidget(text(QStringLiteral("❌ 'apt: command not found'"), 9, white, QFont::Bold));
    stack->addWidget(text(QStringLiteral("→ Your system uses another package manager: install its yt-dlp and "
                                         "ffmpeg packages, or use Step 5."),
                          8, gray));
    stack->addWidget(text(QStringLiteral("❌ 'Unable to locate package yt-dlp'"), 9, white, QFont::Bold));
    stack->addWidget(text(QStringLiteral("→ Refresh the package lists, then retry Step 4:"), 8, gray));
    stack->addWidget(copyRow(updateCommand));
    stack->addWidget(
        text(QStringLiteral("❌ 'is not in the sudoers file' or 'Permission denied'"), 9, white, QFont::Bold));
    stack->addWidget(
        text(QStringLiteral("→ Ask the computer's administrator to run Step 4, or use Step 5, which "
                            "needs no password."),
             8, gray));
    stack->addWidget(text(QStringLiteral("❌ Still not working?"), 9, white, QFont::Bold));
    stack->addWidget(
        text(QStringLiteral("→ Read yt-dlp's installation notes at github.com/yt-dlp/yt-dlp"), 8, gray));
    return box;
}

QWidget* YtDlpInstallGuide::tip() {
    auto* tip = text(QStringLiteral("💡 Tip: You only need to do this installation once!"), 10,
                     named(NamedColor::cyan), QFont::Medium);
    // The tip is the only text of the guide that is centred.
    tip->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return tip;
}

// Command rows are recorded in the order they are made: check in step3, install in step4, then
// update in troubleshooting.
CopyCommandRow* YtDlpInstallGuide::copyRow(const QString& command) {
    auto* row = new CopyCommandRow(command);
    copyRows_ << row;
    return row;
}

// While installing, the button and both failure labels are hidden and the spinner row shows. Once
// the install is over, the status and the reason show only if ytDlpInstallFailure is non-empty.
// The reason text is set even while it is hidden.
void YtDlpInstallGuide::showInstallation() {
    const bool installing = model_.isInstallingYTDLP;
    installButton_->setVisible(!installing);
    installingRow_->setVisible(installing);
    const QString& failure = model_.ytDlpInstallFailure;
    failureReason_->setText(failure);
    failureStatus_->setVisible(!installing && !failure.isEmpty());
    failureReason_->setVisible(!installing && !failure.isEmpty());
}

void YtDlpInstallGuide::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // card_ receives the dirty region, the size and the device pixel ratio, with a lambda that
    // draws orange fill at 0.1 and orange border at 0.3 opacity, with cornerRadius corners.
    card_.paint(painter, event->region(), size(), devicePixelRatioF(), [this](QPainter& picture) {
        RoundedCard::paint(picture, rect(),
                           {cornerRadius, named(NamedColor::orange, 0.1), named(NamedColor::orange, 0.3)});
    });
}

} // namespace vorlix
