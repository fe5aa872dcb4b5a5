#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QWidget>

namespace vorlix {

// A text of the desk: shown verbatim (never read as markup), in one font and colour,
// on one line or wrapped onto a bounded number of lines. Lighter than QLabel and with the
// line limits the screens need; setText() repaints only when the text really changed.
// Texts come from outside too (file names, a tool's errors), so what is laid out is the
// shown form of the text: no more of it than the lines can show, and without invisible
// format characters (shownText()).
class TextLabel : public QWidget {
    Q_OBJECT

  public:
    // More characters than one line of the smallest text shows across the widest display.
    static constexpr qsizetype maximumCharactersPerLine = 4096;
    // A label that wraps onto as many lines as it needs lays out at most this many.
    static constexpr int unlimitedLinesShown = 64;

    TextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    // The heading of a deck section: 11 px bold, letters 2 px apart, gray, at the left
    // of the full width.
    static TextLabel* sectionTitle(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // What of the text is laid out: the characters the lines can show (the last ones for a
    // label that shows its last lines), without the invisible format characters that could
    // reorder or hide what is read (withoutInvisibleFormatting()).
    const QString& shownText() const { return shown_; }
    // `text` without Unicode's invisible format characters (bidirectional embeddings,
    // overrides, isolates and marks, zero-width spaces, word joiners, tag characters); the
    // two joiners that shape scripts and emoji stay.
    static QString withoutInvisibleFormatting(QStringView text);
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }
    // Fills the letters with a gradient from `leading` at the text's left edge to
    // `trailing` at the right edge of its widest line (in place of the colour).
    void setHorizontalGradient(const QColor& leading, const QColor& trailing);
    // 1 (the default): one line. More: wraps at word boundaries onto at most that many
    // lines, the last cut short with "…". 0: wraps onto as many lines as the width needs.
    // When wrapping, a line feed in the text starts a new line.
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }
    // With a line limit above 1: whether a text that needs more lines shows its last ones,
    // the first of them opening with "…" (a log, whose latest lines matter), instead of its
    // first ones.
    void setShowsLastLines(bool showsLast);
    // Whether a single line may be narrower than its text (it is then cut short with "…").
    void setElidesWhenNarrow(bool elides);
    void setAlignment(Qt::Alignment alignment);

    // The lines as laid out for `width` (after the line limit and the "…").
    QStringList linesForWidth(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int lineHeight() const;
    int naturalWidth() const;
    QStringList layOutLines(int width) const;
    // Forgets the lines laid out and the width measured so far, after a change of text or
    // look.
    void forgetLines();
    QString shownFormOf(const QString& text) const;

    QString text_;
    QString shown_;
    QColor colour_;
    QColor gradientEnd_; // invalid: one colour
    int maximumLines_ = 1;
    bool showsLast_ = false;
    bool elides_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    // Lines already laid out, by width: layouts ask for a few widths, and every paint for
    // the label's own, so wrapping is not worked out again on each repaint.
    mutable QHash<int, QStringList> linesByWidth_;
    // The shown text's width on one line, once measured (-1 before): layouts ask for the
    // size hints many times, and each measuring shapes the whole text.
    mutable int naturalWidth_ = -1;
};

} // namespace vorlix
