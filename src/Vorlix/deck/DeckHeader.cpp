/*
 * Builds the top bar and paints the logo itself. logoSize measures the title and subtitle fonts to
 * size an empty placeholder widget in the row. paintEvent then draws the glowing disc, symbol,
 * title and subtitle into that placeholder's geometry, so their glows can spill over the header's
 * padding. The constructor wires the lid-tap switch and the transport button to the model, and the
 * KEYS and RESET buttons to the deck view. showTransport and showSlap copy the model's state back
 * on each transportChanged and slapChanged, and each runs once at construction.
 */
#include "Vorlix/deck/DeckHeader.h"

#include "Vorlix/deck/TransportButton.h"
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/DividerLine.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/kit/NeonButton.h"
#include "Vorlix/kit/Symbols.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/ToggleSwitch.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace vorlix {

namespace {

const QString logoSymbol = QStringLiteral("waveform.circle.fill");
const QString productTitle = QStringLiteral("Vorlix");
const QString productSubtitle = QStringLiteral("ZED OZORO VODAVAZ");
// Sizes in pixels shared by logoSize and paintLogo; the reserved place matches what is painted
// only while both read the same values.
constexpr int logoDiameter = 44;
constexpr int logoSymbolSize = 32;
constexpr int logoSpacing = 12;

QFont headerTitleFont() {
    return Fonts::system(24, QFont::Bold, FontDesign::rounded);
}

QFont headerSubtitleFont() {
    return Fonts::system(9, QFont::Bold, FontDesign::standard, 3.0);
}

// The width is disc + gap + the wider text line rounded up + 1, matching the extra pixel paintLogo
// adds to the title box. The height is the larger of the disc and the two text lines with their
// 2-pixel gap. For text 130.2 wide and 40.5 tall this gives 44 + 12 + 131 + 1 = 188 by
// ceil(max(44, 40.5)) = 44.
QSize logoSize() {
    const QFontMetricsF title(headerTitleFont());
    const QFontMetricsF subtitle(headerSubtitleFont());
    const qreal textWidth =
        std::max(title.horizontalAdvance(productTitle), subtitle.horizontalAdvance(productSubtitle));
    const qreal textHeight = title.height() + 2 + subtitle.height();
    return {logoDiameter + logoSpacing + static_cast<int>(std::ceil(textWidth)) + 1,
            static_cast<int>(std::ceil(std::max<qreal>(logoDiameter, textHeight)))};
}

// The logo and the product's name, drawn by the header itself: their glows reach into
// the header's padding, past any box a child widget would have.
void paintLogo(QPainter& painter, const QRectF& area) {
    GlowSprites& glows = GlowSprites::shared();
    // The disc starts at the area's left edge and is centred vertically; a corner radius of half
    // the diameter makes the rounded rectangle a circle.
    const QRectF disc(area.left(), area.center().y() - logoDiameter / 2.0, logoDiameter, logoDiameter);
    glows.drawRoundedRect(painter, disc, logoDiameter / 2.0, Color::named(NamedColor::cyan, 0.2), 10.0);

    const QRectF symbolBox(
        disc.center() - QPointF(Symbols::boxSize(logoSymbolSize), Symbols::boxSize(logoSymbolSize)) / 2.0,
        QSizeF(Symbols::boxSize(logoSymbolSize), Symbols::boxSize(logoSymbolSize)));
    // The mask is drawn from the origin of a box the symbol's size; drawMask moves it to
    // symbolBox.topLeft().
    const auto symbolMask = [&symbolBox](QPainter& mask) {
        Symbols::draw(mask, QRectF(QPointF(0, 0), symbolBox.size()), logoSymbol, Qt::black, logoSymbolSize);
    };
    // The glow is drawn first so the gradient-filled symbol drawn next sits on top of it.
    glows.drawMask(painter, QStringLiteral("deck-logo-symbol"), symbolBox.size(), symbolBox.topLeft(),
                   symbolMask, Color::named(NamedColor::cyan, 0.8), 8.0);
    QLinearGradient symbolFill(symbolBox.topLeft(), symbolBox.bottomRight());
    symbolFill.setColorAt(0.0, Color::named(NamedColor::cyan));
    symbolFill.setColorAt(1.0, Color::named(NamedColor::purple));
    Symbols::draw(painter, symbolBox, logoSymbol, symbolFill, logoSymbolSize);

    const QFont title = headerTitleFont();
    const QFont subtitle = headerSubtitleFont();
    const QFontMetricsF titleMetrics(title);
    const QFontMetricsF subtitleMetrics(subtitle);
    // The title, its 2-pixel gap and the subtitle are centred as one block on the area, the same
    // height logoSize reserved.
    const qreal textTop = area.center().y() - (titleMetrics.height() + 2 + subtitleMetrics.height()) / 2.0;
    const QRectF titleBox(disc.right() + logoSpacing, textTop,
                          titleMetrics.horizontalAdvance(productTitle) + 1, titleMetrics.height());
    glows.drawMask(
        painter, QStringLiteral("deck-logo-title"), titleBox.size(), titleBox.topLeft(),
        [&title, &titleBox](QPainter& mask) {
            mask.setFont(title);
            mask.setPen(Qt::black);
            mask.drawText(QRectF(QPointF(0, 0), titleBox.size()), Qt::AlignLeft | Qt::AlignVCenter,
                          productTitle);
        },
        Color::named(NamedColor::cyan, 0.5), 4.0);
    QLinearGradient titleFill(titleBox.topLeft(), titleBox.topRight());
    titleFill.setColorAt(0.0, Color::named(NamedColor::cyan));
    titleFill.setColorAt(1.0, Color::named(NamedColor::pink));
    painter.setFont(title);
    // Text is drawn with the pen, so giving the pen a gradient brush fills the glyphs cyan to pink
    // across the title's width.
    painter.setPen(QPen(QBrush(titleFill), 0));
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, productTitle);

    painter.setFont(subtitle);
    painter.setPen(Color::named(NamedColor::gray));
    // The subtitle starts 2 pixels below the title box and may run to the area's right edge.
    painter.drawText(QRectF(titleBox.left(), titleBox.bottom() + 2, area.right() - titleBox.left(),
                            subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, productSubtitle);
}

} // namespace

DeckHeader::DeckHeader(VorlixViewModel& model, VorlixDeckView& deck, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(20);
    // Holds the logo's place; the header paints it.
    logoPlace_ = new QWidget;
    logoPlace_->setFixedSize(logoSize());
    // Mouse events pass through the empty placeholder to the header beneath it.
    logoPlace_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(logoPlace_);
    row->addStretch(1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(16);
    auto* slapGroup = new QVBoxLayout;
    slapGroup->setSpacing(2);
    slapGroup->setContentsMargins(0, 0, 4, 0);
    slapSwitch_ = new ToggleSwitch(
        QStringLiteral("LID TAP → KICK"),
        ToggleSwitch::mini(Fonts::system(9, QFont::Bold), Color::named(NamedColor::orange, 0.95)));
    slapStatus_ = new TextLabel(QString(), Fonts::system(8), Color::named(NamedColor::gray));
    // A long status wraps onto at most two lines within 140 pixels instead of widening the row.
    slapStatus_->setMaximumLines(2);
    slapStatus_->setMaximumWidth(140);
    // The stretches above and below centre the switch and its status vertically in the bar's
    // height.
    slapGroup->addStretch(1);
    slapGroup->addWidget(slapSwitch_, 0, Qt::AlignLeft);
    slapGroup->addWidget(slapStatus_, 0, Qt::AlignLeft);
    slapGroup->addStretch(1);
    controls->addLayout(slapGroup);
    keysButton_ =
        new NeonButton(QStringLiteral("keyboard"), QStringLiteral("KEYS"), Color::named(NamedColor::purple),
                       [&deck] { deck.setShowKeyboardTrainer(true); });
    resetButton_ =
        new NeonButton(QStringLiteral("arrow.counterclockwise"), QStringLiteral("RESET"),
                       Color::named(NamedColor::orange), [&deck] { deck.setShowResetConfirm(true); });
    controls->addWidget(keysButton_);
    controls->addWidget(resetButton_);
    controls->addWidget(new DividerLine(Qt::Vertical, 30, Color::named(NamedColor::white, 0.2)));
    transportButton_ = new TransportButton;
    controls->addWidget(transportButton_);
    row->addLayout(controls);

    // On each slapChanged, showSlap sets the switch from model_.chassisSlapEnabled, so it ends up
    // showing the model's value rather than just the click.
    connect(slapSwitch_, &ToggleSwitch::toggled, this, [this](bool on) { model_.setChassisSlapEnabled(on); });
    connect(transportButton_, &QAbstractButton::clicked, this, [this] { model_.togglePlay(); });
    connect(&model, &VorlixViewModel::transportChanged, this, &DeckHeader::showTransport);
    connect(&model, &VorlixViewModel::slapChanged, this, &DeckHeader::showSlap);
    showTransport();
    showSlap();
}

void DeckHeader::showTransport() {
    // The button's look follows the model's isPlaying after togglePlay, not the click itself.
    transportButton_->setPlaying(model_.isPlaying);
}

void DeckHeader::showSlap() {
    slapSwitch_->setOn(model_.chassisSlapEnabled);
    const QString& status = model_.chassisSlapStatus;
    slapStatus_->setText(status);
    // An empty status takes no room, so the switch stands alone.
    slapStatus_->setVisible(!status.isEmpty());
}

void DeckHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The widget is translucent, so this 40 % black fill is the header's backing and is drawn
    // before the logo.
    painter.fillRect(rect(), Color::named(NamedColor::black, 0.4));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The placeholder's geometry is already in the header's coordinates; painting here lets the
    // glow extend past the placeholder's box.
    paintLogo(painter, logoPlace_->geometry());
}

} // namespace vorlix
