#pragma once

#include <QColor>
#include <QWidget>

namespace vorlix {

// A 1-pixel line in a stack: vertical (of `length`) in a row, horizontal in a column.
class DividerLine : public QWidget {
    Q_OBJECT

  public:
    DividerLine(Qt::Orientation orientation, int length, const QColor& colour, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor colour_;
};

} // namespace vorlix
