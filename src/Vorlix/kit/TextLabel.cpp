/*
 * Lays out and paints plain text on one line or wrapped onto a bounded number of lines. Each text
 * is first reduced by shownFormOf() to its shown form, cut to what the line limit can show and
 * stripped of invisible format characters; only that form is measured and laid out. layOutLines()
 * does the wrapping and linesForWidth() caches its result per width. sizeHint, heightForWidth and
 * paintEvent all read through that cache, so every change of text, limit or font calls
 * forgetLines() before the next layout.
 */
#include "Vorlix/kit/TextLabel.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace vorlix {

TextLabel::TextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour) {
    // The shown form depends on maximumLines_ and showsLast_, which still hold their defaults
    // here; their setters cut it again.
    shown_ = shownFormOf(text_);
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

TextLabel* TextLabel::sectionTitle(const QString& text, QWidget* parent) {
    auto* title = new TextLabel(text, Fonts::system(11, QFont::Bold, FontDesign::standard, 2.0),
                                Color::named(NamedColor::gray), parent);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return title;
}

void TextLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    QString shown = shownFormOf(text);
    // Measured before the fields change, so a one-line label can compare it with the old natural
    // width; it is stored after forgetLines() resets that width to -1.
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(shown)));
    // A wrapping label's height depends on the text, so its geometry is always refreshed; a
    // one-line label whose new text measures the same width skips updateGeometry.
    const bool sizeMayChange = maximumLines_ != 1 || width != naturalWidth();
    text_ = text;
    shown_ = std::move(shown);
    forgetLines();
    naturalWidth_ = width;
    if (sizeMayChange) {
        updateGeometry();
    }
    update();
}

void TextLabel::setColour(const QColor& colour) {
    if (colour != colour_ || gradientEnd_.isValid()) {
        colour_ = colour;
        gradientEnd_ = QColor();
        update();
    }
}

void TextLabel::setHorizontalGradient(const QColor& leading, const QColor& trailing) {
    colour_ = leading;
    gradientEnd_ = trailing;
    update();
}

void TextLabel::setMaximumLines(int lines) {
    maximumLines_ = std::max(0, lines);
    // The character limit scales with the line count, so the shown form is cut again from the full
    // text.
    shown_ = shownFormOf(text_);
    forgetLines();
    QSizePolicy policy = sizePolicy();
    // Layouts ask heightForWidth only when the text wraps.
    policy.setHeightForWidth(maximumLines_ != 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void TextLabel::setShowsLastLines(bool showsLast) {
    showsLast_ = showsLast;
    shown_ = shownFormOf(text_);
    forgetLines();
    updateGeometry();
    update();
}

void TextLabel::setElidesWhenNarrow(bool elides) {
    elides_ = elides;
    forgetLines();
    updateGeometry();
    update();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

int TextLabel::lineHeight() const {
    return static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
}

int TextLabel::naturalWidth() const {
    if (naturalWidth_ < 0) {
        naturalWidth_ = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(shown_)));
    }
    return naturalWidth_;
}

void TextLabel::forgetLines() {
    linesByWidth_.clear();
    naturalWidth_ = -1;
}

QString TextLabel::shownFormOf(const QString& text) const {
    // Example: 3 lines allow 12288 UTF-16 units; 0 lines allow 4096 × 64.
    const qsizetype limit =
        maximumCharactersPerLine * (maximumLines_ > 0 ? maximumLines_ : unlimitedLinesShown);
    if (text.size() <= limit) {
        return withoutInvisibleFormatting(text);
    }
    // Never half a character at the cut.
    if (showsLast_) {
        qsizetype start = text.size() - limit;
        // The pair's high half is already cut off, so its low half is dropped too.
        if (text[start].isLowSurrogate()) {
            ++start;
        }
        return withoutInvisibleFormatting(QStringView(text).sliced(start));
    }
    qsizetype end = limit;
    // Ending just after a high surrogate would split the pair, so the cut moves one unit earlier.
    if (text[end - 1].isHighSurrogate()) {
        --end;
    }
    return withoutInvisibleFormatting(QStringView(text).first(end));
}

QString TextLabel::withoutInvisibleFormatting(QStringView text) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        char32_t code = text[index].unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(code) && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[index], text[index + 1]);
            units = 2;
        }
        const bool joiner = code == 0x200C || code == 0x200D;
        // Every other format character, tag characters beyond the basic plane included, is
        // dropped; a surrogate pair is kept or dropped whole.
        if (joiner || QChar::category(code) != QChar::Other_Format) {
            kept.append(text.sliced(index, units));
        }
        index += units - 1;
    }
    return kept;
}

QStringList TextLabel::linesForWidth(int width) const {
    const auto found = linesByWidth_.constFind(width);
    if (found != linesByWidth_.constEnd()) {
        return found.value();
    }
    // A window resized by hand passes through many widths; only the latest few matter.
    if (linesByWidth_.size() >= 8) {
        // Clearing the whole cache at 8 entries bounds its size; the width asked for is then laid
        // out fresh.
        linesByWidth_.clear();
    }
    return linesByWidth_.insert(width, layOutLines(width)).value();
}

QStringList TextLabel::layOutLines(int width) const {
    const QFontMetricsF metrics(font());
    if (maximumLines_ == 1) {
        if (elides_ && metrics.horizontalAdvance(shown_) > width) {
            return {metrics.elidedText(shown_, Qt::ElideRight, width)};
        }
        return {shown_};
    }
    // QTextLayout breaks lines only at the Unicode line separator.
    QString text = shown_;
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Only a first-lines label stops laying out early; a last-lines label lays out everything and
    // keeps the tail after the loop.
    const bool keepsFirst = maximumLines_ > 0 && !showsLast_;
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        // Example: with a limit of 3, the first two lines come from the layout and the third
        // iteration takes this branch.
        if (keepsFirst && lines.size() == maximumLines_ - 1) {
            // The last allowed line takes the rest of its paragraph, cut short to the width;
            // a paragraph that follows shows as "…".
            const QString rest = text.mid(line.textStart());
            const qsizetype lineBreak = rest.indexOf(QChar::LineSeparator);
            const QString shown = rest.left(lineBreak).simplified();
            const QString marked = shown + QStringLiteral("…");
            // There is more only when a later paragraph has non-blank text; trailing blank lines
            // don't earn the ellipsis.
            const bool more = lineBreak >= 0 && !rest.mid(lineBreak).trimmed().isEmpty();
            // The explicit "…" is used only when it fits; otherwise eliding the shown text to the
            // width adds its own.
            lines << (more && metrics.horizontalAdvance(marked) <= width
                          ? marked
                          : metrics.elidedText(shown, Qt::ElideRight, width));
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (maximumLines_ > 0 && showsLast_ && lines.size() > maximumLines_) {
        lines = lines.mid(lines.size() - maximumLines_);
        lines.front() = metrics.elidedText(QStringLiteral("…") + lines.front(), Qt::ElideRight, width);
    }
    return lines;
}

QSize TextLabel::sizeHint() const {
    const int width = std::min(naturalWidth(), maximumWidth());
    if (maximumLines_ == 1) {
        return {width, lineHeight()};
    }
    return {width, heightForWidth(width)};
}

QSize TextLabel::minimumSizeHint() const {
    if (maximumLines_ == 1) {
        if (!elides_) {
            return {naturalWidth(), lineHeight()};
        }
        const int ellipsis =
            static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…"))));
        // An eliding line may shrink to the width of "…" alone, or to the text's own width when
        // that is narrower.
        return {std::min(naturalWidth(), ellipsis), lineHeight()};
    }
    // A wrapping label asks for one line of height and up to three line heights of width, e.g. 51
    // px for a 17 px line.
    return {std::min(naturalWidth(), lineHeight() * 3), lineHeight()};
}

bool TextLabel::hasHeightForWidth() const {
    return maximumLines_ != 1;
}

int TextLabel::heightForWidth(int width) const {
    if (maximumLines_ == 1) {
        return lineHeight();
    }
    return static_cast<int>(linesForWidth(width).size()) * lineHeight();
}

void TextLabel::paintEvent(QPaintEvent*) {
    if (shown_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    const QStringList lines = linesForWidth(width());
    if (gradientEnd_.isValid()) {
        const QFontMetricsF metrics(font());
        qreal widest = 1.0;
        for (const QString& line : lines) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        qreal left = 0.0;
        if (alignment_ & Qt::AlignHCenter) {
            // The gradient spans the widest line where the alignment puts it, so the trailing
            // colour lands at its right edge; a 120 px line centred in 200 px spans 40 to 160.
            left = (width() - widest) / 2.0;
        } else if (alignment_ & Qt::AlignRight) {
            left = width() - widest;
        }
        QLinearGradient fill(left, 0.0, left + widest, 0.0);
        fill.setColorAt(0.0, colour_);
        fill.setColorAt(1.0, gradientEnd_);
        painter.setPen(QPen(QBrush(fill), 1.0));
    } else {
        painter.setPen(colour_);
    }
    const int step = lineHeight();
    const int total = step * static_cast<int>(lines.size());
    int top = 0;
    if (alignment_ & Qt::AlignVCenter) {
        // Integer division; a block taller than the label gives a negative top, so its middle
        // lines stay in view and both ends are cut.
        top = (height() - total) / 2;
    } else if (alignment_ & Qt::AlignBottom) {
        top = height() - total;
    }
    const int horizontal = static_cast<int>(alignment_ & Qt::AlignHorizontal_Mask);
    for (const QString& line : lines) {
        // Each line is drawn in its own line-height box, vertically centred there, with the
        // label's horizontal alignment.
        painter.drawText(QRect(0, top, width(), step), horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        top += step;
    }
}

void TextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // A new font changes every measured width and line break, so both caches are dropped.
        forgetLines();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace vorlix
