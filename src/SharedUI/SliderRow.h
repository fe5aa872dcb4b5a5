#pragma once

#include "SharedUI/Binding.h"

#include <QRectF>
#include <QString>
#include <QWidget>

class QSlider;

namespace SharedUI {

// Both ends included.
struct ValueRange {
    double lower = 0.0;
    double upper = 1.0;
};

// A tray popover row: an icon, a title and the formatted current value above a slider
// bound to the host's value.
class SliderRow final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double iconSize = 12;
    static constexpr double titleSize = 12;
    static constexpr double valueSize = 11;
    static constexpr double valueWidth = 40;
    static constexpr double spacing = 8;
    static constexpr double verticalPadding = 4;
    // A range too fine for its step to count (or without a usable step) moves smoothly
    // through this many positions.
    static constexpr int smoothPositions = 10'000;
    static constexpr int largestPositionCount = 1'000'000;
    // Longest field and most digits a caller's format may ask for.
    static constexpr int largestFieldWidth = 32;
    static constexpr int largestPrecision = 20;
    static const QString defaultFormat;

    // `format` is a printf-style pattern with one floating conversion (such as "%.1f dB").
    SliderRow(const QString& icon, const QString& title, Binding<double> value, ValueRange range,
              double step = 1.0, const QString& format = defaultFormat, QWidget* parent = nullptr);

    // The value as `format` shows it. The format is read, never handed to printf: its
    // first conversion becomes one floating conversion built here (flags, width and
    // precision kept, within limits), and a conversion that is not a floating one ("%s",
    // "%d", "%n", "*" widths) shows the value as "%.0f" does. Later conversions and all
    // other text are shown as written, "%%" as "%". Infinities and NaN still give a text.
    static QString formatValue(double value, const QString& format);

    const QString& icon() const { return icon_; }
    const QString& title() const { return title_; }
    ValueRange range() const { return range_; }
    double step() const { return step_; }
    const QString& format() const { return format_; }

    // The bound value, read and written through the binding.
    double value() const { return value_.get(); }
    void setValue(double value);
    const Binding<double>& valueBinding() const { return value_; }
    QString valueText() const { return formatValue(value(), format_); }

    QSlider* slider() const { return slider_; }
    // The slider's positions 0...positionCount(): the lower bound plus whole steps.
    int positionCount() const { return positionCount_; }
    double valueAtPosition(int position) const;
    int positionOf(double value) const;

    QRectF iconRect() const;
    QRectF titleRect() const;
    QRectF valueRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  public slots:
    // Shows the bound value again; bindings that announce changes call it themselves.
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    double headerHeight() const;

    QString icon_;
    QString title_;
    Binding<double> value_;
    ValueRange range_;
    double step_;
    QString format_;
    bool smooth_ = false;
    int positionCount_ = 0;
    QSlider* slider_ = nullptr;
};

} // namespace SharedUI
