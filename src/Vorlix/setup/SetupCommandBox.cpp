/*
 * Lays out the caption bar and the command strip, paints their backgrounds clipped to the rounded
 * outline, and switches the copy button between its two looks. setCopied records the button's
 * current look in switchedFrom_ and sets the new title at once. It then either applies the target
 * look directly or runs copySwitch_ from 0 to 1; each step calls showCopyLook, which blends the
 * foreground, fill and stroke from switchedFrom_ toward the target. The caption bar's geometry,
 * set by the layout, decides where the painted backgrounds split.
 */
#include "Vorlix/setup/SetupCommandBox.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vorlix {

SetupCommandBox::SetupCommandBox(const QString& command, std::function<void()> copy, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The box takes any width offered, but its height stays at the layout's size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    captionBar_ = new QWidget;
    auto* bar = new QHBoxLayout(captionBar_);
    bar->setContentsMargins(14, 10, 14, 10);
    bar->addWidget(new TextLabel(QStringLiteral("TERMINAL COMMAND"),
                                 Fonts::system(10, QFont::Bold, FontDesign::monospaced, 1.5),
                                 Color::hex(u"565370")));
    bar->addStretch(1);
    // The copy callback is moved into the button. Nothing in this file calls setCopied, so the
    // copied state only changes from outside.
    copyButton_ = new LabelButton(copyButtonTitle(false), copyButtonLook(false), std::move(copy));
    bar->addWidget(copyButton_);
    column->addWidget(captionBar_);

    auto* strip = new QWidget;
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(14, 12, 14, 12);
    commandField_ = new QLineEdit(command);
    commandField_->setReadOnly(true);
    commandField_->setFrame(false);
    // Tab never lands on the field, but a click focuses it so the text can be selected.
    commandField_->setFocusPolicy(Qt::ClickFocus);
    commandField_->setContextMenuPolicy(Qt::DefaultContextMenu);
    commandField_->setTextMargins(0, 0, 0, 0);
    // 12.5 in the design; pixel sizes are whole.
    commandField_->setFont(Fonts::system(13, QFont::Normal, FontDesign::monospaced));
    QPalette palette = commandField_->palette();
    palette.setColor(QPalette::Text, Color::hex(u"e879f9"));
    // A transparent base plus the translucent attribute lets the strip's dark background, painted
    // by this box, show through the field.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, Color::withOpacity(Color::hex(u"e879f9"), 0.35));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    commandField_->setPalette(palette);
    commandField_->setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the command's start in view when it is wider than the strip.
    commandField_->setCursorPosition(0);
    stripLayout->addWidget(commandField_);
    column->addWidget(strip);

    copySwitch_ = new QVariantAnimation(this);
    copySwitch_->setStartValue(0.0);
    copySwitch_->setEndValue(1.0);
    copySwitch_->setDuration(switchMilliseconds);
    copySwitch_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(copySwitch_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showCopyLook(value.toDouble()); });
}

void SetupCommandBox::showCopyLook(double fraction) {
    LabelButton::Look look = copyButtonLook(copied_);
    // At fraction 1 the target look is used unchanged, so an animated switch ends exactly where an
    // instant one does. Only these three colours blend; the symbol, font and padding take their
    // new values at once.
    if (fraction < 1.0) {
        look.foreground = Color::mix(switchedFrom_.foreground, look.foreground, fraction);
        look.fill = Color::mix(switchedFrom_.fill, look.fill, fraction);
        look.stroke = Color::mix(switchedFrom_.stroke, look.stroke, fraction);
    }
    copyButton_->setLook(look);
}

QString SetupCommandBox::copyButtonTitle(bool copied) {
    return copied ? QStringLiteral("Copied!") : QStringLiteral("Copy");
}

LabelButton::Look SetupCommandBox::copyButtonLook(bool copied) {
    const QColor colour = copied ? Color::hex(u"19d59e") : Color::hex(u"e879f9");
    LabelButton::Look look;
    look.symbol = copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    look.symbolPixelSize = 10;
    look.titleFont = Fonts::system(11, QFont::Bold, FontDesign::monospaced);
    look.foreground = colour;
    look.padding = QMargins(10, 5, 10, 5);
    look.spacing = 5;
    look.cornerRadius = 6.0;
    look.fill = Color::withOpacity(colour, copied ? 0.12 : 0.1);
    look.stroke = Color::withOpacity(colour, copied ? 0.4 : 0.3);
    return look;
}

void SetupCommandBox::setCopied(bool copied, bool animated) {
    // Setting the same value again returns early and leaves any running animation alone.
    if (copied == copied_) {
        return;
    }
    copied_ = copied;
    // The start point is the look the button shows now. A switch made mid-animation therefore
    // starts from the partly blended colours, not from the old endpoint.
    switchedFrom_ = copyButton_->look();
    copyButton_->setText(copyButtonTitle(copied));
    // Stopping first keeps a previous run's steps from overwriting the new look.
    copySwitch_->stop();
    // Fraction 1 applies the target look at once. Fraction 0 shows the old colours with the new
    // symbol and title, and the animation takes it from there.
    showCopyLook(animated ? 0.0 : 1.0);
    if (animated) {
        copySwitch_->start();
    }
}

QRect SetupCommandBox::captionBarGeometry() const {
    return captionBar_->geometry();
}

void SetupCommandBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.save();
    painter.setClipPath(outline);
    const QRect bar = captionBar_->geometry();
    // QRect's bottom() is top + height − 1, hence the +1. For example, a bar at y 0 with height 36
    // has bottom 35, so rows 0 to 35 take the bar colour and the strip colour starts at row 36.
    painter.fillRect(QRect(0, 0, width(), bar.bottom() + 1), Color::hex(u"111018"));
    painter.fillRect(QRect(0, bar.bottom() + 1, width(), height() - bar.bottom() - 1), Color::hex(u"07060b"));
    // Drawn after both fills, the divider covers the bar's last row.
    painter.fillRect(QRect(0, bar.bottom(), width(), 1), Color::hex(u"222030"));
    painter.restore();
    painter.setPen(QPen(Color::hex(u"252230"), 1.0));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel pen on whole pixels just inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

} // namespace vorlix
