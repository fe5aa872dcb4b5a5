#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QTextDocument;

namespace vorlix {

// A localizable text of the desk with its Markdown rendered: a run between double
// asterisks is bold, one between single asterisks italic, one between backticks inline
// code (the desktop's fixed font), all over one base font and colour. Wraps onto as many
// lines as the width needs and is never cut. A source the parser refuses is shown as it
// stands, markers included.
class MarkdownText : public QWidget {
    Q_OBJECT

  public:
    // One stretch of the shown text with one style.
    struct Run {
        QString text;
        bool bold = false;
        bool italic = false;
        bool code = false;
    };

    MarkdownText(const QString& source, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    ~MarkdownText() override;

    // The document that shows `source` in `font`: the Markdown rendered, or nothing when
    // the parser refuses the source (text that is not well-formed: a NUL character or
    // half of a surrogate pair).
    static std::unique_ptr<QTextDocument> parse(const QString& source, const QFont& font);

    const QString& source() const { return source_; }
    // True when the parser refused the source, which then shows verbatim.
    bool isVerbatim() const { return verbatim_; }
    // What a reader sees, markers gone (or kept, when verbatim), paragraphs joined by "\n".
    QString shownText() const;
    QList<Run> runs() const;
    QColor colour() const { return colour_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString source_;
    QColor colour_;
    std::unique_ptr<QTextDocument> document_;
    bool verbatim_ = false;
};

} // namespace vorlix
