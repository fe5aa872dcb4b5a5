#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace SharedUI {

// Blurs and soft shadows for pictures drawn at frame rate: blur once at the size needed,
// keep the result, draw it many times. A blur "radius" r reaches about r points: it is a
// Gaussian of standard deviation r / 2, made of three box passes.

double blurSigma(double radius);
// How far past a shape its blur reaches (three standard deviations), in points.
int blurExtent(double radius);

// Blurs a premultiplied ARGB image in place by a Gaussian of `sigma` pixels. What lies
// outside the image counts as transparent, so edges fade out.
void blurImage(QImage& image, double sigma);

// The soft shadow of a rounded rectangle of `size` points: a premultiplied picture
// `blurExtent(blurRadius)` points larger than the shape on every side, at `devicePixelRatio`.
// Made once per size, radius, colour and ratio and then served from a cache.
QImage roundedRectShadow(const QSizeF& size, double cornerRadius, double blurRadius, const QColor& colour,
                         qreal devicePixelRatio);

// The room a widget keeps around a shape for its shadow, moved `offset` points down.
QMargins shadowMargins(double blurRadius, double offset);
// Draws the shadow of the rounded rectangle `shape`, `offset` points below it.
void drawRoundedRectShadow(QPainter& painter, const QRectF& shape, double cornerRadius, double blurRadius,
                           double offset, const QColor& colour, qreal devicePixelRatio);

} // namespace SharedUI
