/*
 * Holds helpers the picture tests share. They render a widget into a premultiplied ARGB image at
 * the widget's own size and save it as a PNG in the build's picture folder. They also measure an
 * area by its mean colour and its weighted lightness.
 */
#include "SharedUI/support/Pictures.h"

#include <QDir>
#include <QPainter>
#include <QWidget>

namespace SharedUI::test {

QImage renderWidget(QWidget& widget) {
    QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // Starts transparent, so pixels the widget leaves unpainted keep alpha 0.
    picture.fill(Qt::transparent);
    widget.render(&picture);
    return picture;
}

QImage renderOnto(QWidget& widget, const QColor& background) {
    QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(background);
    // Passing only DrawChildren leaves out DrawWindowBackground, so the chosen colour shows
    // wherever the widget itself paints nothing.
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

QString savePicture(const QImage& picture, const QString& name) {
    const QString folder = QStringLiteral(SHAREDUI_PICTURES_DIR);
    if (!QDir().mkpath(folder)) {
        return {};
    }
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return picture.save(path) ? path : QString();
}

QColor averageColour(const QImage& picture, const QRect& area) {
    const QRect inside = area.intersected(picture.rect());
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            red += pixel.redF();
            green += pixel.greenF();
            blue += pixel.blueF();
            alpha += pixel.alphaF();
        }
    }
    // An area wholly outside the image has no pixels. The divisor stays at least 1, giving
    // transparent black instead of a division by zero.
    const double count = std::max(1, inside.width() * inside.height());
    return QColor::fromRgbF(static_cast<float>(red / count), static_cast<float>(green / count),
                            static_cast<float>(blue / count), static_cast<float>(alpha / count));
}

double lightness(const QColor& colour) {
    // Uses the Rec. 709 luma weights on 0–255 channels: white gives 255 and pure green about 182.
    return 0.2126 * colour.red() + 0.7152 * colour.green() + 0.0722 * colour.blue();
}

} // namespace SharedUI::test
