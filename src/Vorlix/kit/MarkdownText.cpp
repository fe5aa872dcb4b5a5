#include "Vorlix/kit/MarkdownText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <vector>

namespace vorlix {

namespace {

// Qt's Markdown reader gives a code span a format of its own, dropping the bold or
// italic around it ("**`[`**" would lose its bold). So code spans are read here first and
// stand in the source as placeholders (a fence character, one private-use character that
// numbers the span, a fence character) that take the style around them; the code goes
// back in afterwards, keeping that style. The fence is punctuation, as the backtick is,
// so the emphasis around it is read the same.
constexpr char16_t kFence = 0x2027;
constexpr char16_t kFirstSpan = 0xE000;
constexpr int kMostSpans = 0x1900;

bool isPrivateUse(QChar character) {
    return character.unicode() >= 0xE000 && character.unicode() <= 0xF8FF;
}

qsizetype backtickRunLength(const QString& text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && text[end] == QLatin1Char('`')) {
        ++end;
    }
    return end - from;
}

// Whether the backticks at `position` open a fenced code block: three or more at the
// start of a line, after at most three spaces.
bool opensFence(const QString& text, qsizetype position, qsizetype run) {
    if (run < 3) {
        return false;
    }
    qsizetype start = position;
    while (start > 0 && text[start - 1] == QLatin1Char(' ') && position - start < 4) {
        --start;
    }
    return position - start <= 3 && (start == 0 || text[start - 1] == QLatin1Char('\n'));
}

// The source with its inline code spans replaced by placeholders, and the spans' texts.
struct CodeSpans {
    QString source;
    QStringList codes;
};

CodeSpans extractCodeSpans(const QString& text) {
    CodeSpans result;
    for (const QChar character : text) {
        if (character.unicode() == kFence || isPrivateUse(character)) {
            // Placeholders could not be told apart from the text: leave the spans to Qt.
            return {text, {}};
        }
    }
    qsizetype position = 0;
    while (position < text.size()) {
        const QChar character = text[position];
        if (character == QLatin1Char('\\') && position + 1 < text.size()) {
            result.source += text.mid(position, 2);
            position += 2;
            continue;
        }
        if (character != QLatin1Char('`')) {
            result.source += character;
            ++position;
            continue;
        }
        const qsizetype run = backtickRunLength(text, position);
        qsizetype close = -1;
        if (!opensFence(text, position, run) && result.codes.size() < kMostSpans) {
            for (qsizetype search = position + run; search < text.size();) {
                if (text[search] != QLatin1Char('`')) {
                    ++search;
                    continue;
                }
                const qsizetype candidate = backtickRunLength(text, search);
                if (candidate == run) {
                    close = search;
                    break;
                }
                search += candidate;
            }
        }
        if (close < 0) {
            // No closing run of the same length: the backticks are text.
            result.source += text.mid(position, run);
            position += run;
            continue;
        }
        QString code = text.mid(position + run, close - position - run);
        code.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (code.size() >= 2 && code.front() == QLatin1Char(' ') && code.back() == QLatin1Char(' ') &&
            !code.trimmed().isEmpty()) {
            code = code.mid(1, code.size() - 2);
        }
        result.source += QChar(kFence);
        result.source += QChar(static_cast<char16_t>(kFirstSpan + result.codes.size()));
        result.source += QChar(kFence);
        result.codes << code;
        position = close + run;
    }
    return result;
}

QFont fixedFamilyFont(const QFont& base) {
    QFont font = base;
    font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Every run in the base font, keeping only what Markdown says of it: bold, italic,
// code, struck out, underlined.
void applyBaseFont(QTextDocument& document, const QFont& base) {
    const QFont fixed = fixedFamilyFont(base);
    struct Span {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Collected first: setting a format merges fragments under a running iterator.
    std::vector<Span> spans;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            spans.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
        }
    }
    for (Span& span : spans) {
        QTextCharFormat& format = span.format;
        QFont font = format.fontFixedPitch() ? fixed : base;
        if (format.fontWeight() >= QFont::Bold) {
            font.setWeight(std::max(QFont::Bold, base.weight()));
        }
        font.setItalic(format.fontItalic());
        font.setStrikeOut(format.fontStrikeOut());
        font.setUnderline(format.fontUnderline());
        const bool code = format.fontFixedPitch();
        format.setFont(font, QTextCharFormat::FontPropertiesAll);
        format.setFontFixedPitch(code);
        QTextCursor cursor(&document);
        cursor.setPosition(span.position);
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
    // Paragraph spacing only between paragraphs, never around the text.
    QTextCursor first(&document);
    QTextBlockFormat top = first.blockFormat();
    top.setTopMargin(0);
    first.setBlockFormat(top);
    QTextCursor last(document.lastBlock());
    QTextBlockFormat bottom = last.blockFormat();
    bottom.setBottomMargin(0);
    last.setBlockFormat(bottom);
}

void restoreCodeSpans(QTextDocument& document, const QStringList& codes) {
    if (codes.isEmpty()) {
        return;
    }
    QTextCursor cursor(&document);
    for (qsizetype index = 0; index < codes.size(); ++index) {
        const QString placeholder =
            QString(QChar(kFence)) + QChar(static_cast<char16_t>(kFirstSpan + index)) + QChar(kFence);
        cursor = document.find(placeholder, cursor);
        if (cursor.isNull()) {
            // The span sat where Qt keeps no text (a link's address): nothing to put back.
            cursor = QTextCursor(&document);
            continue;
        }
        // The format of the span's own character: the style around it.
        QTextCursor inside(&document);
        inside.setPosition(cursor.selectionStart() + 2);
        QTextCharFormat format = inside.charFormat();
        format.setFontFixedPitch(true);
        cursor.insertText(codes[index], format);
    }
}

} // namespace

MarkdownText::MarkdownText(const QString& source, const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), source_(source), colour_(colour) {
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    document_ = parse(source, font);
    if (document_ == nullptr) {
        verbatim_ = true;
        document_ = std::make_unique<QTextDocument>();
        document_->setDocumentMargin(0);
        document_->setDefaultFont(font);
        document_->setPlainText(source);
    }
}

MarkdownText::~MarkdownText() = default;

std::unique_ptr<QTextDocument> MarkdownText::parse(const QString& source, const QFont& font) {
    if (!source.isValidUtf16() || source.contains(QChar(u'\0'))) {
        return nullptr;
    }
    const CodeSpans spans = extractCodeSpans(source);
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(font);
    document->setMarkdown(spans.source, QTextDocument::MarkdownDialectGitHub);
    restoreCodeSpans(*document, spans.codes);
    applyBaseFont(*document, font);
    return document;
}

QString MarkdownText::shownText() const {
    return document_->toPlainText();
}

QList<MarkdownText::Run> MarkdownText::runs() const {
    QList<Run> result;
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        if (block != document_->begin()) {
            result.push_back({QStringLiteral("\n")});
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            Run run{fragment.text(), format.fontWeight() >= QFont::Bold, format.fontItalic(),
                    format.fontFixedPitch()};
            if (!result.isEmpty() && result.back().bold == run.bold && result.back().italic == run.italic &&
                result.back().code == run.code && result.back().text != QStringLiteral("\n")) {
                result.back().text += run.text;
            } else {
                result.push_back(run);
            }
        }
    }
    return result;
}

QSize MarkdownText::sizeHint() const {
    document_->setTextWidth(-1);
    const int natural = static_cast<int>(std::ceil(document_->idealWidth()));
    return {natural, heightForWidth(natural)};
}

QSize MarkdownText::minimumSizeHint() const {
    // Narrow enough for any layout; the height follows the width given.
    const int line = static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
    return {std::min(line * 3, sizeHint().width()), line};
}

int MarkdownText::heightForWidth(int width) const {
    document_->setTextWidth(std::max(1, width));
    return static_cast<int>(std::ceil(document_->size().height()));
}

void MarkdownText::paintEvent(QPaintEvent*) {
    if (source_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    document_->setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, colour_);
    context.palette.setColor(QPalette::Link, colour_);
    document_->documentLayout()->draw(&painter, context);
}

} // namespace vorlix
