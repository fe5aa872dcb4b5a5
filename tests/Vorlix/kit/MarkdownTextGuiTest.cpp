/*
 * Checks that MarkdownText turns inline bold, italic and code markers into styled runs, shows a
 * body its parser refuses as plain text, and wraps and paints to a given width. The styled helper
 * writes each run back as text with its style letters, so one string comparison checks both how
 * the text is split into runs and each run's flags. Font checks go through the static parse, which
 * yields null when the parser refuses the source. The drawing test renders into an image, counts
 * coloured pixels and saves the image as a screenshot.
 */
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/MarkdownText.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// A run with no style is written bare, and a styled one as its letters with its text in brackets:
// a bold code run holding [ becomes bc[[].
QString styled(const MarkdownText& text) {
    // Each run written back with its style as letters: b(old), i(talic), c(ode).
    QString out;
    for (const MarkdownText::Run& run : text.runs()) {
        QString style;
        style += run.bold ? QStringLiteral("b") : QString();
        style += run.italic ? QStringLiteral("i") : QString();
        style += run.code ? QStringLiteral("c") : QString();
        out += style.isEmpty() ? run.text : QStringLiteral("%1[%2]").arg(style, run.text);
    }
    return out;
}

TEST(MarkdownText, RendersBoldItalicAndCodeWithoutTheirMarkers) {
    const QFont font = Fonts::system(13);
    const struct {
        const char* source;
        const char* shown;
    } cases[] = {
        {"plain", "plain"},
        {"**bold** and *it*", "b[bold] and i[it]"},
        {"Use **`[`** **`]`** now", "Use bc[[] bc[]] now"},
        {"*x `y` z*", "i[x ]ic[y]i[ z]"},
        {"``a`b`` and `` `c` ``", "c[a`b] and c[`c`]"},
        // An escaped backtick and one without its partner are text.
        {"a \\`b` c", "a `b` c"},
        {"**T**/**[**/**]** tempo", "b[T]/b[[]/b[]] tempo"},
        {"**Ctrl+A** — add", "b[Ctrl+A] — add"},
        {"", ""},
    };
    // Every case here must parse, the empty source included, so none of them may be shown
    // verbatim.
    for (const auto& c : cases) {
        MarkdownText text(QString::fromUtf8(c.source), font, Qt::white);
        EXPECT_FALSE(text.isVerbatim()) << c.source;
        EXPECT_EQ(styled(text), QString::fromUtf8(c.shown)) << c.source;
    }
    // The code font is the desktop's fixed font at the text's size; bold stays bold.
    MarkdownText code(QStringLiteral("**`[`**"), font, Qt::white);
    const std::unique_ptr<QTextDocument> document = MarkdownText::parse(code.source(), font);
    ASSERT_NE(document, nullptr);
    // The first fragment of the first block holds the bold code run, so its format carries both
    // the fixed pitch and the weight.
    const QTextCharFormat format = document->begin().begin().fragment().charFormat();
    EXPECT_TRUE(format.fontFixedPitch());
    EXPECT_EQ(format.font().pixelSize(), 13);
    EXPECT_GE(format.fontWeight(), QFont::Bold);
}

TEST(MarkdownText, ABodyTheParserRefusesShowsAsItStands) {
    // Each source puts markdown before a character the parser refuses, so the shown text must
    // still begin with the source and keep its ** markers.
    const QString loneSurrogate = QStringLiteral("**Use** `x` ") + QChar(0xD800);
    const QString withNul = QStringLiteral("**a**") + QChar(u'\0') + QStringLiteral("b");
    for (const QString& source : {loneSurrogate, withNul}) {
        EXPECT_EQ(MarkdownText::parse(source, Fonts::system(13)), nullptr);
        MarkdownText text(source, Fonts::system(13), Qt::white);
        EXPECT_TRUE(text.isVerbatim());
        EXPECT_TRUE(text.shownText().startsWith(source.left(5)));
        EXPECT_TRUE(text.shownText().contains(QStringLiteral("**")));
    }
}

TEST(MarkdownText, WrapsToTheWidthAndDrawsInItsColour) {
    MarkdownText text(
        QStringLiteral("Shortcuts are ignored while you type in a text field. Toggle **Keyboard 1–8** "
                       "in the pad section if pads conflict with typing."),
        Fonts::system(11), QColor(255, 149, 0));
    // At 2000 pixels this short text is taken to fit one line, so this is one line's height; at
    // 200 it must wrap to at least three such lines.
    const int line = text.heightForWidth(2000);
    EXPECT_GT(line, 0);
    EXPECT_GE(text.heightForWidth(200), 3 * line);
    text.resize(200, text.heightForWidth(200));
    QImage image(text.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    text.render(&image);
    image.save(test::screenshotPath(QStringLiteral("markdown-text.png")));
    int orange = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts when red is strong, green is moderate but below red, and blue is low,
            // as the 255, 149, 0 colour drawn over black gives.
            orange += c.red() > 150 && c.green() > 60 && c.green() < c.red() && c.blue() < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(orange, 200);
    // The last line is drawn too: nothing is cut at the bottom.
    bool lastLineInk = false;
    // Scans a band one line high at the bottom of the image for any reddish ink.
    for (int y = image.height() - line; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            lastLineInk = lastLineInk || image.pixelColor(x, y).red() > 100;
        }
    }
    EXPECT_TRUE(lastLineInk);
}

} // namespace
} // namespace vorlix
