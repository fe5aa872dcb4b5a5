#pragma once

#include <QKeyEvent>
#include <QWidget>

#include <vector>

namespace vorlix::test {

// A widget that keeps the keys that reach it, modifier keys aside, and passes every
// one on to its parent.
class KeyRecorder : public QWidget {
  public:
    using QWidget::QWidget;
    std::vector<int> keys;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta) {
            keys.push_back(key);
        }
        event->ignore();
    }
};

} // namespace vorlix::test
