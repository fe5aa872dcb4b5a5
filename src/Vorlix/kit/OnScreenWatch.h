#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace vorlix {

// Whether a widget can be seen: shown, its window neither hidden nor minimised, and not
// scrolled or clipped out of view by the widgets around it. It looks again at every show,
// hide, move, resize and window-state change of the widget and the widgets it lies in (a
// scroll area scrolls by moving its content), so a clock that only animates can run
// exactly while there is something to see, with no polling.
class OnScreenWatch : public QObject {
    Q_OBJECT

  public:
    explicit OnScreenWatch(QWidget& widget);

    bool isOnScreen() const { return onScreen_; }

  signals:
    void changed(bool onScreen);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watchParents();
    void look();

    QWidget& widget_;
    QList<QPointer<QWidget>> watched_;
    // A window the window system unmapped (minimised) keeps its widgets "visible" to Qt;
    // they hear of it as hide events of their own.
    bool unmapped_ = false;
    bool onScreen_ = false;
};

} // namespace vorlix
