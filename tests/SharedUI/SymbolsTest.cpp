/*
 * Checks the icon font behind Symbols. Each name the components use, plus every status badge's
 * icon, must be known and have a glyph in the font at 16 pixels. Drawn into a transparent 24 by 24
 * image, it must leave more than 10 pixels over half opaque. An unknown name must leave the image
 * untouched.
 */
#include "SharedUI/Symbols.h"
#include "SharedUI/StatusBadge.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace SharedUI {
namespace {

// Every symbol the components draw themselves must come out of the icon font; a missing
// font package or a wrong code point would leave tabs, badges and buttons without them.
TEST(Symbols, EverySymbolTheComponentsUseIsDrawn) {
    QStringList names{"slider.horizontal.3", "gearshape", "xmark.circle.fill", "chevron.right",
                      "arrow.right"};
    // The status symbols are taken from StatusBadge::icon, so this list follows the badge's own
    // table.
    for (const auto status :
         {StatusBadge::Status::Active, StatusBadge::Status::Inactive, StatusBadge::Status::Warning,
          StatusBadge::Status::Error, StatusBadge::Status::Processing}) {
        names << StatusBadge::icon(status);
    }
    const QFontMetrics metrics(Symbols::font(16));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(Symbols::isKnown(name));
        EXPECT_TRUE(metrics.inFont(Symbols::glyph(name)));
        QImage picture(24, 24, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        Symbols::draw(painter, QRectF(0, 0, 24, 24), name, 16, Qt::black);
        painter.end();
        // Counts pixels with alpha above 128, that is, more than half opaque; a blank drawing
        // counts 0.
        int inked = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                inked += qAlpha(picture.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 10);
    }
}

TEST(Symbols, AnUnknownNameDrawsNothing) {
    EXPECT_FALSE(Symbols::isKnown(QStringLiteral("no.such.symbol")));
    QImage picture(24, 24, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    Symbols::draw(painter, QRectF(0, 0, 24, 24), QStringLiteral("no.such.symbol"), 16, Qt::black);
    painter.end();
    // Compared with a freshly cleared image, so any single changed pixel fails.
    EXPECT_EQ(picture, [] {
        QImage empty(24, 24, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }());
}

} // namespace
} // namespace SharedUI
