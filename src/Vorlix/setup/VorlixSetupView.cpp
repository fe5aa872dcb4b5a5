/*
 * Builds the setup screen: a column with stretch above and below a content layout that holds a
 * fixed-size header placeholder and one card. showCard rebuilds the card when the controller's
 * state changes and wires its buttons to controller methods. Log and copied signals update the
 * current card in place only when it is of the matching type. paintEvent draws the grid backdrop,
 * the two glows at an opacity that follows glowLevel, and the header straight onto the screen at
 * the placeholder's position. showEvent records the first appearance, starts the controller and
 * starts the repaint timer; hideEvent stops the timer.
 */
#include "Vorlix/setup/VorlixSetupView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/kit/GridPattern.h"
#include "Vorlix/kit/Symbols.h"
#include "Vorlix/setup/SetupCheckingCard.h"
#include "Vorlix/setup/SetupFailedCard.h"
#include "Vorlix/setup/SetupInstallingCard.h"
#include "Vorlix/setup/SetupNotInstalledCard.h"
#include "Vorlix/setup/SetupSuccessCard.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace vorlix {

namespace {

const QString iconSymbol = QStringLiteral("waveform.circle.fill");
const QString title = QStringLiteral("Vorlix PRO");
// The subtitle is uppercased once, and both headerSize and paintHeader measure it in that form.
const QString subtitle = QStringLiteral("Quick Setup").toUpper();
constexpr int iconDisc = 80;
constexpr int iconSymbolSize = 54;
constexpr int iconSpacing = 12;
constexpr int titleSpacing = 4;

QFont titleFont() {
    return Fonts::system(28, QFont::Bold, FontDesign::rounded);
}

QFont subtitleFont() {
    return Fonts::system(13, QFont::DemiBold, FontDesign::standard, 3.0);
}

QSize headerSize() {
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF subtitleMetrics(subtitleFont());
    // The width takes the widest of the disc and the two texts, so the header drawn centred in the
    // placeholder fits inside it.
    const qreal width = std::max({qreal(iconDisc), titleMetrics.horizontalAdvance(title),
                                  subtitleMetrics.horizontalAdvance(subtitle)});
    // The height stacks the disc, the gap, the title line, the gap and the subtitle line: 80 + 12
    // + title + 4 + subtitle.
    const qreal height =
        iconDisc + iconSpacing + titleMetrics.height() + titleSpacing + subtitleMetrics.height();
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

// The two glows behind everything: colour, opacity dim and bright, diameter, blur, offset.
struct Glow {
    const char16_t* colour;
    double dim;
    double bright;
    qreal diameter;
    qreal blur;
    QPointF offset;
};
// The offsets put the first glow up and to the left of centre and the second down and to the
// right.
constexpr Glow glows[] = {{u"e879f9", 0.08, 0.14, 600, 120, {-200, -200}},
                          {u"a78bfa", 0.06, 0.10, 500, 100, {200, 200}}};

} // namespace

VorlixSetupView::VorlixSetupView(VorlixSetupController::Services services, QWidget* parent)
    : QWidget(parent), clock_(services.clock),
      controller_(new VorlixSetupController(std::move(services), this)), glowTimer_(clock_->makeTimer()) {
    // paintEvent covers the whole widget with the backdrop, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);
    column->addStretch(1);
    content_ = new QVBoxLayout;
    content_->setSpacing(contentSpacing);
    header_ = new QWidget;
    // The header is only a placeholder that reserves space; paintHeader draws over it, and clicks
    // pass through.
    header_->setAttribute(Qt::WA_TransparentForMouseEvents);
    header_->setFixedSize(headerSize());
    content_->addWidget(header_, 0, Qt::AlignHCenter);
    column->addLayout(content_);
    column->addStretch(1);
    // The first card, for the initial checking state, is built before any signal is connected.
    showCard();

    connect(controller_, &VorlixSetupController::stateChanged, this, &VorlixSetupView::showCard);
    connect(controller_, &VorlixSetupController::installLogChanged, this, [this] {
        // qobject_cast yields null for any other card, so log updates arriving while a different
        // card shows are ignored.
        if (auto* installing = qobject_cast<SetupInstallingCard*>(card_)) {
            installing->setLog(controller_->installLog());
        }
    });
    connect(controller_, &VorlixSetupController::copiedChanged, this, [this] {
        if (auto* notInstalled = qobject_cast<SetupNotInstalledCard*>(card_)) {
            notInstalled->setCopied(controller_->copied());
        }
    });
    connect(controller_, &VorlixSetupController::setupDone, this, &VorlixSetupView::setupDone);
}

VorlixSetupView::~VorlixSetupView() = default;

void VorlixSetupView::showCard() {
    const SetupState& state = controller_->state();
    // A null card_ forces a build on the first call; after that, a repeated state keeps the
    // existing card.
    if (card_ != nullptr && state == cardState_) {
        return;
    }
    cardState_ = state;
    // The card lambdas capture the raw controller pointer, not this view.
    VorlixSetupController* controller = controller_;
    QWidget* card = nullptr;
    switch (state.kind()) {
    case SetupState::Kind::checking:
        card = new SetupCheckingCard;
        break;
    case SetupState::Kind::installed:
    case SetupState::Kind::success:
        card = new SetupSuccessCard([controller] { controller->launch(); });
        break;
    case SetupState::Kind::notInstalled: {
        auto* notInstalled = new SetupNotInstalledCard(
            VorlixSetupController::command,
            {[controller] { controller->copyCommand(); }, [controller] { controller->autoInstall(); },
             [controller] { controller->checkInstallation(); }, [controller] { controller->launch(); }});
        // The new card starts with the current copied flag, so a copy made just before still shows
        // as copied.
        notInstalled->setCopied(controller->copied(), false);
        card = notInstalled;
        break;
    }
    case SetupState::Kind::installing: {
        auto* installing = new SetupInstallingCard;
        installing->setLog(controller->installLog());
        card = installing;
        break;
    }
    case SetupState::Kind::installFailed:
        card = new SetupFailedCard(
            state.message(), [controller] { controller->checkInstallation(); },
            [controller] { controller->launch(); });
        break;
    }
    // Swapped at once: the cards have no transition of their own.
    if (card_ != nullptr) {
        content_->removeWidget(card_);
        // It may be the sender of the click that led here.
        card_->hide();
        card_->deleteLater();
    }
    card_ = card;
    content_->addWidget(card_);
    // At once, not on the layout's next turn: a click may follow straight away.
    card_->show();
}

double VorlixSetupView::glowLevelAt(double seconds) {
    // The negated comparison also sends NaN, as well as zero and negative times, to 0.
    if (!(seconds > 0.0)) {
        return 0.0;
    }
    const double phase = std::fmod(seconds, 2.0 * glowSeconds) / glowSeconds;
    const double rising = phase <= 1.0 ? phase : 2.0 - phase;
    // For example, at 7 s: fmod(7, 10) = 7, so the phase is 1.4, rising is 0.6, and InOutQuad
    // gives 0.68.
    return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(rising);
}

double VorlixSetupView::glowLevel() const {
    // The level is 0 until the first show, because there is no start time yet.
    return appeared_ ? glowLevelAt(clock_->mediaTime() - appearedAt_) : 0.0;
}

bool VorlixSetupView::isGlowBreathing() const {
    return glowTimer_->isActive();
}

QSize VorlixSetupView::minimumSizeHint() const {
    // The hint never falls below 700 by 560, whatever the layout asks for.
    return QWidget::minimumSizeHint().expandedTo(QSize(minimumWidth, minimumHeight));
}

void VorlixSetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appeared_) {
        appeared_ = true;
        appearedAt_ = clock_->mediaTime();
        controller_->appear();
    }
    // The timer is started on each show, because hideEvent stops it; the glows only breathe while
    // visible.
    glowTimer_->start(intervalOfSeconds(glowFrameSeconds), true, [this] { update(); });
}

void VorlixSetupView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    glowTimer_->stop();
}

void VorlixSetupView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The backdrop is produced through backdrop_ for the current size and pixel ratio, then drawn
    // at the origin before anything else.
    backdrop_.make(size(), devicePixelRatioF(), [this](QPainter& backdrop) {
        GridPattern::paintBackdrop(backdrop, rect(), Color::hex(u"09080c"), Color::hex(u"13101c"),
                                   Color::hex(u"09080c"), 0.035);
    });
    painter.drawImage(QPointF(0, 0), backdrop_.picture());
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlows(painter);
    paintHeader(painter);
}

void VorlixSetupView::paintGlows(QPainter& painter) const {
    const double level = glowLevel();
    const QPointF centre = QRectF(rect()).center();
    for (const Glow& glow : glows) {
        // The disc is centred on the widget's centre plus the offset. For example, in a 700-wide
        // window the first glow is centred at x = 150, so its 600-pixel disc starts at x = −150.
        const QRectF disc(centre + glow.offset - QPointF(glow.diameter, glow.diameter) / 2.0,
                          QSizeF(glow.diameter, glow.diameter));
        // One sprite per glow, drawn at the moment's opacity.
        painter.save();
        // Opacity moves from dim to bright with the level. For the first glow at level 0.5: 0.08 +
        // 0.06 × 0.5 = 0.11.
        painter.setOpacity(glow.dim + (glow.bright - glow.dim) * level);
        GlowSprites::shared().drawRoundedRect(painter, disc, glow.diameter / 2.0, Color::hex(glow.colour),
                                              glow.blur);
        painter.restore();
    }
}

// The icon with its glow and the title, drawn by the screen at the header's place: the
// glows reach past any box a child widget would have.
void VorlixSetupView::paintHeader(QPainter& painter) const {
    // The placeholder's top-left is mapped into this widget's coordinates, so the header follows
    // the layout.
    const QRectF area(header_->mapTo(this, QPoint(0, 0)), QSizeF(header_->size()));
    GlowSprites& sprites = GlowSprites::shared();
    const QColor pink = Color::hex(u"e879f9");
    const QColor violet = Color::hex(u"a78bfa");

    const QRectF disc(area.center().x() - iconDisc / 2.0, area.top(), iconDisc, iconDisc);
    sprites.drawRoundedRect(painter, disc, iconDisc / 2.0, Color::withOpacity(pink, 0.15), 20.0);
    const int box = Symbols::boxSize(iconSymbolSize);
    const QRectF symbolBox(disc.center() - QPointF(box, box) / 2.0, QSizeF(box, box));
    // A black mask of the symbol is passed to drawMask with pink at 0.6 opacity and a 16-pixel
    // blur; the gradient symbol is then drawn over it.
    sprites.drawMask(
        painter, QStringLiteral("setup-icon-symbol"), symbolBox.size(), symbolBox.topLeft(),
        [&symbolBox](QPainter& mask) {
            Symbols::draw(mask, QRectF(QPointF(0, 0), symbolBox.size()), iconSymbol, Qt::black,
                          iconSymbolSize);
        },
        Color::withOpacity(pink, 0.6), 16.0);
    QLinearGradient symbolFill(symbolBox.topLeft(), symbolBox.bottomRight());
    symbolFill.setColorAt(0.0, pink);
    symbolFill.setColorAt(1.0, violet);
    Symbols::draw(painter, symbolBox, iconSymbol, symbolFill, iconSymbolSize);

    const QFont titleFace = titleFont();
    const QFontMetricsF titleMetrics(titleFace);
    const qreal titleWidth = titleMetrics.horizontalAdvance(title);
    const QRectF titleBox(area.center().x() - titleWidth / 2.0, disc.bottom() + iconSpacing, titleWidth + 1,
                          titleMetrics.height());
    QLinearGradient titleFill(titleBox.topLeft(), titleBox.topRight());
    titleFill.setColorAt(0.0, pink);
    titleFill.setColorAt(1.0, violet);
    painter.setFont(titleFace);
    // The brush's gradient spans the title box from left to right, so the title shades from pink
    // to violet across its width.
    painter.setPen(QPen(QBrush(titleFill), 0));
    painter.drawText(titleBox, Qt::AlignCenter, title);

    const QFont subtitleFace = subtitleFont();
    painter.setFont(subtitleFace);
    painter.setPen(Color::hex(u"565370"));
    // The subtitle's box spans the header's full width, centred, one title gap below the title.
    painter.drawText(QRectF(area.left(), titleBox.bottom() + titleSpacing, area.width(),
                            QFontMetricsF(subtitleFace).height()),
                     Qt::AlignCenter, subtitle);
}

} // namespace vorlix
