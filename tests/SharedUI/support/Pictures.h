#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

namespace SharedUI::test {

// The widget (with its children) drawn offscreen at its own size, one pixel per point.
QImage renderWidget(QWidget& widget);
// The widget (with its children) drawn over `background`, without its own window background.
QImage renderOnto(QWidget& widget, const QColor& background);
// Saves the picture as build/tests/SharedUI/pictures/<name>.png for people to look at;
// returns the path, or an empty text when it could not be written.
QString savePicture(const QImage& picture, const QString& name);

// Mean colour of the pixels in `area`.
QColor averageColour(const QImage& picture, const QRect& area);
// Perceived lightness, 0 to 255.
double lightness(const QColor& colour);

} // namespace SharedUI::test
