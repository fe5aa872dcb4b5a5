/*
 * A labelled slider row that maps a bound double onto an integer QSlider. The constructor works
 * out how many positions the range holds. A slider move converts its position to a value and
 * writes it through the binding, and refresh converts the bound value back to a position with the
 * slider's signals blocked. The header is laid out by hand from iconRect, titleRect and valueRect,
 * and resizeEvent places the slider under it. formatValue turns the value into the label through a
 * pattern it rebuilds from the caller's format.
 */
#include "SharedUI/SliderRow.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/Symbols.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace SharedUI {

const QString SliderRow::defaultFormat = QStringLiteral("%.0f");

namespace {

QFont sliderTitleFont() {
    return systemFont(SliderRow::titleSize);
}
QFont sliderValueFont() {
    return systemFont(SliderRow::valueSize, QFont::Normal, FontDesign::Monospaced);
}

// A null QChar, as passed for a format ending in "%", is not among these.
bool isFloatingConversion(QChar conversion) {
    return QStringLiteral("fFeEgGaA").contains(conversion);
}

// Reads digits (or a "*", which would take an argument) from `at`; false when a "*" was met.
bool readNumber(const QString& format, qsizetype& at, QString& digits) {
    bool usable = true;
    while (at < format.size() && (format.at(at).isDigit() || format.at(at) == u'*')) {
        if (format.at(at) == u'*') {
            usable = false;
        } else {
            digits += format.at(at);
        }
        ++at;
    }
    return usable;
}

// Caps a width or precision at `largest`. Digits too long for an int also fail toInt and give
// `largest`, so "%999999999999f" keeps a width of 32.
QString heldNumber(const QString& digits, int largest) {
    bool ok = false;
    const int number = digits.toInt(&ok);
    return QString::number(ok ? std::min(number, largest) : largest);
}

} // namespace

QString SliderRow::formatValue(double value, const QString& format) {
    QString text;
    bool converted = false;
    qsizetype at = 0;
    while (at < format.size()) {
        const QChar character = format.at(at);
        if (character != u'%') {
            text += character;
            ++at;
            continue;
        }
        // A "%%" pair is copied as one "%" and never counts as the conversion.
        if (at + 1 < format.size() && format.at(at + 1) == u'%') {
            text += u'%';
            at += 2;
            continue;
        }
        const qsizetype start = at++;
        QString flags;
        // Each flag is kept once however often it repeats, so "%--+f" becomes "%-+f".
        while (at < format.size() && QStringLiteral("-+ #0").contains(format.at(at))) {
            if (!flags.contains(format.at(at))) {
                flags += format.at(at);
            }
            ++at;
        }
        QString width;
        bool usable = readNumber(format, at, width);
        QString precision;
        bool hasPrecision = false;
        if (at < format.size() && format.at(at) == u'.') {
            hasPrecision = true;
            ++at;
            usable = readNumber(format, at, precision) && usable;
        }
        // Length modifiers are skipped and left out of the rebuilt pattern, so the conversion
        // always reads a plain double.
        while (at < format.size() && QStringLiteral("hlLqjzt").contains(format.at(at))) {
            ++at;
        }
        // A "%" at the very end has no conversion character and is then treated like a
        // non-floating conversion.
        const QChar conversion = at < format.size() ? format.at(at) : QChar();
        if (at < format.size()) {
            ++at;
        }
        // Only the first conversion is rebuilt and every later one is copied as written: "%.1f of
        // %f" with 3.14159 gives "3.1 of %f".
        if (converted) {
            text += format.mid(start, at - start);
            continue;
        }
        converted = true;
        if (!usable || !isFloatingConversion(conversion)) {
            text += QString::asprintf("%.0f", value);
            continue;
        }
        // Built here from checked parts only: the caller's text never reaches printf.
        QString pattern = u'%' + flags;
        if (!width.isEmpty()) {
            pattern += heldNumber(width, largestFieldWidth);
        }
        if (hasPrecision) {
            // An empty precision such as "%.f" becomes ".0", and a larger precision is held to
            // largestPrecision.
            pattern +=
                u'.' + heldNumber(precision.isEmpty() ? QStringLiteral("0") : precision, largestPrecision);
        }
        pattern += conversion;
        // For example, "%.1f dB" with 3.14159 builds "%.1f" and gives "3.1 dB".
        text += QString::asprintf(pattern.toLatin1().constData(), value);
    }
    return text;
}

SliderRow::SliderRow(const QString& icon, const QString& title, Binding<double> value, ValueRange range,
                     double step, const QString& format, QWidget* parent)
    : QWidget(parent), icon_(icon), title_(title), value_(std::move(value)), range_(range), step_(step),
      format_(format), slider_(new QSlider(Qt::Horizontal, this)) {
    const bool rangeUsable =
        std::isfinite(range_.lower) && std::isfinite(range_.upper) && range_.upper >= range_.lower;
    // A non-finite or inverted range gets no positions and a disabled slider.
    if (!rangeUsable) {
        positionCount_ = 0;
    } else if (std::isfinite(step_) && step_ > 0.0 &&
               (range_.upper - range_.lower) / step_ < static_cast<double>(largestPositionCount)) {
        // Whole steps are counted when there are fewer than largestPositionCount of them. The 1e-9
        // lifts a quotient such as 2.9999999999999996 for 0.3 / 0.1 to 3 before flooring. A range
        // of 0 to 1 with step 0.1 gives positions 0 to 10.
        positionCount_ = static_cast<int>(std::floor((range_.upper - range_.lower) / step_ + 1e-9));
    } else {
        // With no usable step or too many steps, a range with any width moves over smoothPositions
        // positions, while an empty range gets none.
        smooth_ = range_.upper > range_.lower;
        positionCount_ = smooth_ ? smoothPositions : 0;
    }
    slider_->setRange(0, positionCount_);
    slider_->setEnabled(positionCount_ > 0);
    slider_->setFocusPolicy(Qt::NoFocus);
    slider_->setAccessibleName(title_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // User moves write through setValue. The signal blocker in refresh keeps its own slider
    // updates from coming back here.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int position) { setValue(valueAtPosition(position)); });
    value_.subscribe(this, [this] { refresh(); });
    refresh();
}

double SliderRow::valueAtPosition(int position) const {
    // The fallback matters only for an unusable range, because a positive count implies finite
    // bounds.
    const double lower = std::isfinite(range_.lower) ? range_.lower : 0.0;
    if (positionCount_ <= 0) {
        return lower;
    }
    const int held = std::clamp(position, 0, positionCount_);
    if (smooth_) {
        // Smooth positions split the span evenly, so range 0 to 1 at position 2500 of 10000 gives
        // 0.25.
        return lower + (range_.upper - range_.lower) * held / positionCount_;
    }
    const double value = lower + held * step_;
    // A range of whole steps ends on its upper bound, not beside it where the sum rounds
    // (3 × 0.1 is 0.30000000000000004), within the tolerance that counted the steps.
    if (held == positionCount_ && std::abs(value - range_.upper) <= step_ * 1e-9) {
        return range_.upper;
    }
    return value;
}

int SliderRow::positionOf(double value) const {
    // NaN points at position 0. Infinities run off the ends and are clamped to 0 or
    // positionCount_.
    if (positionCount_ <= 0 || std::isnan(value)) {
        return 0;
    }
    const double unit = smooth_ ? (range_.upper - range_.lower) / positionCount_ : step_;
    // The nearest position is taken, not the floor: 0.34 in range 0 to 1 with step 0.1 is 3.4 and
    // shows at position 3.
    const double position = std::round((value - range_.lower) / unit);
    return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(positionCount_)));
}

void SliderRow::setValue(double value) {
    value_.set(value);
    // refresh moves the slider to the value's nearest position and repaints the label, also when a
    // caller sets the value directly.
    refresh();
}

void SliderRow::refresh() {
    // Showing a value never writes it back: the slider only points at the nearest position.
    const QSignalBlocker blocker(slider_);
    slider_->setValue(positionOf(value_.get()));
    // Only the value label is repainted, since the icon and title do not change with the value.
    update(valueRect().toAlignedRect());
}

double SliderRow::headerHeight() const {
    // The header is as tall as its tallest part: the icon or either font's line.
    return std::max({iconSize, lineHeight(sliderTitleFont()), lineHeight(sliderValueFont())});
}

QRectF SliderRow::iconRect() const {
    return {0, verticalPadding, iconSize, headerHeight()};
}

QRectF SliderRow::titleRect() const {
    const double left = iconSize + Metrics::defaultSpacing;
    // The title takes whatever lies between the icon and the fixed-width value column, and shrinks
    // to zero width rather than going negative.
    const double right = width() - valueWidth - Metrics::defaultSpacing;
    return {left, verticalPadding, std::max(0.0, right - left), headerHeight()};
}

QRectF SliderRow::valueRect() const {
    return {width() - valueWidth, verticalPadding, valueWidth, headerHeight()};
}

QSize SliderRow::sizeHint() const {
    // The preferred width fits the icon, the full title with a gap on each side and the value
    // column, or the slider's own width when that is larger.
    const double header =
        iconSize + 2 * Metrics::defaultSpacing + textWidth(title_, sliderTitleFont()) + valueWidth;
    return {static_cast<int>(std::ceil(std::max(header, static_cast<double>(slider_->sizeHint().width())))),
            static_cast<int>(std::ceil(2 * verticalPadding + headerHeight() + spacing)) +
                slider_->sizeHint().height()};
}

QSize SliderRow::minimumSizeHint() const {
    // The minimum leaves the title no room, and drawTextLine elides the title when the row is
    // narrower than its hint.
    return {static_cast<int>(iconSize + 2 * Metrics::defaultSpacing + valueWidth), sizeHint().height()};
}

void SliderRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rounding up keeps the slider on a whole pixel row below the header and the gap.
    const int top = static_cast<int>(std::ceil(verticalPadding + headerHeight() + spacing));
    slider_->setGeometry(0, top, width(), slider_->sizeHint().height());
}

void SliderRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Brings the slider back in step with a value that may have changed while the row was hidden.
    refresh();
}

void SliderRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Symbols::draw(painter, iconRect(), icon_, iconSize, accentColour(this));
    drawTextLine(painter, titleRect(), title_, sliderTitleFont(), primaryColour(this));
    // Read on every paint, so the label follows the host's value as well as the slider.
    drawTextLine(painter, valueRect(), valueText(), sliderValueFont(), secondaryColour(this),
                 Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace SharedUI
