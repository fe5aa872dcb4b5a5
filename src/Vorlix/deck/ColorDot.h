#pragma once

#include <QColor>
#include <QWidget>

namespace vorlix {

// A filled circle of one colour in a square box, such as the downloader's yt-dlp badge dot.
class ColorDot : public QWidget {
    Q_OBJECT

  public:
    explicit ColorDot(int diameter, const QColor& colour, QWidget* parent = nullptr);

    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor colour_;
};

} // namespace vorlix
