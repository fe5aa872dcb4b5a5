#pragma once

#include <QPixmap>
#include <QWidget>

namespace vorlix {

// A still picture of a widget, taking the widget's place and size in its layout, drawn at an
// opacity (a row on its way out). Fading a picture costs a copy a frame; fading the widget
// would render all its parts at every frame.
class FadingPicture : public QWidget {
    Q_OBJECT

  public:
    // A picture of `source` as it shows now, as large as `source`, in `parent`.
    FadingPicture(QWidget& source, QWidget* parent);

    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
    double opacity_ = 1.0;
};

} // namespace vorlix
