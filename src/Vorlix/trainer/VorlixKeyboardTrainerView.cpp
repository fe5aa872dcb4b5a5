// The trainer sheet's frame: its page index, the title bar with Close, the progress
// header, the page switcher and the bottom bar with Back, Next and Done.
#include "Vorlix/trainer/VorlixKeyboardTrainerView.h"

#include "Vorlix/keyboard/ShortcutGate.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/trainer/TrainerProgressHeader.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

// One key serves both the window title and the title bar text, each run through localized.
constexpr char kTitleKey[] = "Keys & training";

// The desktop's ordinary push button (Back, Close) or a filled one in a tint (Next, Done).
LabelButton::Look buttonLook(const QString& symbol, const QColor& tint = QColor()) {
    // A valid tint selects the filled look (heavier font, full-white text, tinted fill); an
    // invalid default colour gives the plain push button.
    LabelButton::Look look;
    look.symbol = symbol;
    look.titleFont = Fonts::system(13, tint.isValid() ? QFont::DemiBold : QFont::Normal);
    look.foreground = Color::named(NamedColor::white, tint.isValid() ? 1.0 : 0.92);
    // The leading padding is 12 with no symbol, but 8 beside a symbol so that the glyph sits
    // closer to the edge.
    look.padding = QMargins(symbol.isEmpty() ? 12 : 8, 5, 12, 5);
    look.spacing = 4;
    look.cornerRadius = 6.0;
    look.fill = tint.isValid() ? tint : Color::named(NamedColor::white, 0.14);
    return look;
}

RoundedCard* barBackground() {
    // Both the title bar and the bottom bar use this card, so the two bars look the same.
    return new RoundedCard({0.0, Color::withOpacity(Color::hex(u"0a0a12"), 0.95)});
}

} // namespace

VorlixKeyboardTrainerView::VorlixKeyboardTrainerView(QWidget* parent) : QDialog(parent) {
    setWindowTitle(localized(kTitleKey));
    setPalette(Color::deskPalette());
    setMinimumSize(minimumSheetWidth, minimumSheetHeight);
    resize(minimumSheetWidth, minimumSheetHeight);
    ShortcutGate::keepShortcutsWhileOpen(this);

    // The title bar: the title in the middle, Close at the leading edge.
    auto* titleBar = barBackground();
    auto* titleGrid = new QGridLayout(titleBar);
    titleGrid->setContentsMargins(12, 8, 12, 8);
    auto* title = new TextLabel(localized(kTitleKey), Fonts::style(TextStyle::headline),
                                Color::named(NamedColor::white));
    // Title and Close share cell 0,0 with different alignments, so the title stays centred on the
    // whole bar whatever the width of Close.
    titleGrid->addWidget(title, 0, 0, Qt::AlignCenter);
    // Close rejects the dialog and Done accepts it, so a caller can tell the two apart by the
    // result.
    closeButton_ = new LabelButton(localized("Close"), buttonLook(QString()), [this] { reject(); });
    titleGrid->addWidget(closeButton_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

    // One capsule per page.
    progressHeader_ = new TrainerProgressHeader(stepCount);

    pages_ = new QStackedWidget;
    pages_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    bottomBar_ = barBackground();
    auto* bottomRow = new QHBoxLayout(bottomBar_);
    bottomRow->setContentsMargins(20, 14, 20, 14);
    backButton_ = new LabelButton(localized("Back"), buttonLook(QStringLiteral("chevron.left")),
                                  [this] { setStep(std::max(0, step_ - 1)); });
    nextButton_ =
        new LabelButton(localized("Next"), buttonLook(QStringLiteral("chevron.right"), Color::hex(u"e879f9")),
                        [this] { setStep(std::min(stepCount - 1, step_ + 1)); });
    doneButton_ = new LabelButton(localized("Done"), buttonLook(QString(), Color::hex(u"38bdf8")),
                                  [this] { accept(); });
    bottomRow->addWidget(backButton_);
    bottomRow->addStretch(1);
    bottomRow->addWidget(nextButton_);
    bottomRow->addWidget(doneButton_);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(titleBar);
    stack->addWidget(progressHeader_);
    // Only the page switcher stretches; the bars and the header keep their size hints.
    stack->addWidget(pages_, 1);
    stack->addWidget(bottomBar_);

    // The entrance only counts time; each row reads its own spring from it.
    const double lastDelay = checklistStaggerSeconds * 4;
    checklistEntrance_.setStartValue(0.0);
    // The animation's value is in seconds; with a linear curve and a duration in ceiled
    // milliseconds, its value equals the elapsed time.
    checklistEntrance_.setEndValue(lastDelay + checklistSpring.settlingSeconds());
    checklistEntrance_.setDuration(
        static_cast<int>(std::ceil((lastDelay + checklistSpring.settlingSeconds()) * 1000.0)));
    checklistEntrance_.setEasingCurve(QEasingCurve::Linear);
    connect(&checklistEntrance_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& seconds) { presentChecklist(seconds.toDouble()); });
    // On finish, a time past the end value is passed, so presentChecklist puts every row at
    // exactly 1 instead of the spring's value at its settling time.
    connect(&checklistEntrance_, &QAbstractAnimation::finished, this,
            [this] { presentChecklist(checklistEntrance_.endValue().toDouble() + 1.0); });

    // A step of −1 keeps setStep(0) from being skipped by its equality check, and it marks the
    // call as the opening so the header jumps instead of animating.
    step_ = -1;
    setStep(0);
}

VorlixKeyboardTrainerView::~VorlixKeyboardTrainerView() {
    // Stops the entrance so that no further tick calls presentChecklist while the dialog's rows
    // are torn down.
    checklistEntrance_.stop();
}

QString VorlixKeyboardTrainerView::stepTitle(int step) {
    switch (step) {
    case 0:
        return QStringLiteral("Keyboard tuning");
    case 1:
        return QStringLiteral("One mix path");
    case 2:
        return QStringLiteral("Imports, YouTube & the wave");
    case 3:
        return QStringLiteral("Hands-on path");
    case 4:
        return QStringLiteral("Shortcut map");
    case 5:
        return QStringLiteral("Every monitored key");
    default:
        return QString();
    }
}

QScrollArea* VorlixKeyboardTrainerView::page(int step) const {
    // Null for an index out of range and for a page that has not been shown yet.
    return step >= 0 && step < stepCount ? builtPages_[static_cast<std::size_t>(step)] : nullptr;
}

void VorlixKeyboardTrainerView::setStep(int step) {
    // Re-selecting the current page does nothing, so it neither restarts the checklist entrance
    // nor rebuilds anything.
    if (step == step_) {
        return;
    }
    // True only for the constructor's first call, while step_ still holds −1.
    const bool opening = step_ < 0;
    const int previous = step_;
    step_ = step;
    // A reference into the cache, so the page built below fills its slot and is never built twice.
    QScrollArea*& page = builtPages_[static_cast<std::size_t>(step)];
    if (page == nullptr) {
        // Pages are built on first visit; the stacked widget takes the page as a child and keeps
        // it for later visits.
        page = buildPage(step);
        pages_->addWidget(page);
    }
    pages_->setCurrentWidget(page);
    // The capsules jump on opening and animate on every later change.
    progressHeader_->setStep(step, stepTitle(step), !opening);
    backButton_->setEnabled(step > 0);
    // Next and Done swap places on the last page, so exactly one of them shows.
    nextButton_->setVisible(step < stepCount - 1);
    doneButton_->setVisible(step == stepCount - 1);
    // Each arrival on the hands-on page restarts the entrance from its first frame.
    if (step == 3) {
        startChecklistEntrance();
    } else if (previous == 3) {
        // The rows leave with their page; the next visit brings them in again.
        checklistEntrance_.stop();
        // Puts the rows back at the entrance's first frame, so they are already in their starting
        // pose when the page is next shown.
        presentChecklist(0.0);
    }
}

QScrollArea* VorlixKeyboardTrainerView::buildPage(int step) {
    QWidget* content = nullptr;
    switch (step) {
    case 0:
        content = tuningIntroStep();
        break;
    case 1:
        content = signalPathStep();
        break;
    case 2:
        content = effectsAndImportsStep();
        break;
    case 3:
        content = handsOnStep();
        break;
    case 4:
        content = shortcutMapStep();
        break;
    default:
        content = allKeysStep();
        break;
    }
    // Assumes each page builder gave its content a QVBoxLayout; the padding and trailing stretch
    // are added here, not by the builders.
    auto* column = static_cast<QVBoxLayout*>(content->layout());
    column->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    // The trailing stretch keeps a short page's content at the top of the viewport.
    column->addStretch(1);
    content->setAutoFillBackground(false);

    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's width, so the wrapping labels wrap there and the
    // horizontal bar is never needed.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::NoFocus);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    // Set after setWidget(), which gives the page a filled background.
    content->setAutoFillBackground(false);
    return area;
}

void VorlixKeyboardTrainerView::startChecklistEntrance() {
    // Stop, reset and then start, so the rows always come in from the first frame, even
    // mid-entrance.
    checklistEntrance_.stop();
    presentChecklist(0.0);
    checklistEntrance_.start();
}

void VorlixKeyboardTrainerView::presentChecklist(double seconds) {
    for (const ChecklistRow& row : checklist_) {
        // Past the end value every row is fully in; before it, each row reads the shared spring at
        // the elapsed time minus its own delay. For example, at 0.1 s the third row (delay 0.1) is
        // at value(0) while the first is at value(0.1).
        const double progress = seconds > checklistEntrance_.endValue().toDouble()
                                    ? 1.0
                                    : checklistSpring.value(seconds - row.delay);
        // In from the trailing edge by the row's own width, fading in on the same spring.
        row.effect->setPresentation(progress, QPointF((1.0 - progress) * row.row->width(), 0.0));
    }
}

QList<const GlowEffect*> VorlixKeyboardTrainerView::checklistRows() const {
    QList<const GlowEffect*> rows;
    for (const ChecklistRow& row : checklist_) {
        // checklist_ holds the rows in creation order, which is top to bottom on the page.
        rows << row.effect;
    }
    return rows;
}

void VorlixKeyboardTrainerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An opaque fill beneath the translucent bars, cards and scroll areas, which are set not to
    // fill themselves.
    painter.fillRect(rect(), Color::hex(u"07060f"));
}

} // namespace vorlix
