#pragma once

#include <QEvent>
#include <QObject>

namespace vorlix::bench {

// Counts the paints of the widgets it filters, to wait for the next one.
class PaintCounter final : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

} // namespace vorlix::bench
