#pragma once

#include <QBrush>
#include <QRectF>

class QPainter;

namespace vorlix {

// Qt's painter hands a fill of more than about a hundred rows to its helper threads and
// waits for them; on a virtual machine each hand-over costs more than the rows it saves.
// These fills go a band of rows at a time, each too short to be handed over, with the same
// pixels as one fill.
namespace BandedFill {

// Device rows a band holds: below the hundred rows the painter shares out.
constexpr int bandRows = 64;

// Fills `area` with `brush` as QPainter::fillRect does with a brush whose pattern is placed
// in the painter's coordinates (a gradient in its logical mode, a texture from the origin).
// Under a transform other than scaling and moving, one fill.
void fillRect(QPainter& painter, const QRectF& area, const QBrush& brush);

// The brush of a linear gradient from `area`'s top-left to its bottom-right corner in the
// area's own proportions (as QGradient::ObjectMode would place it for a fill of `area`),
// for fills of parts of `area` that shade as one fill of the whole.
QBrush diagonalGradient(const QRectF& area, const QGradientStops& stops);

} // namespace BandedFill

} // namespace vorlix
