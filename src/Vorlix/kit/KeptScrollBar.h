#pragma once

#include "Vorlix/kit/KeptPicture.h"

#include <QScrollBar>
#include <QString>

namespace vorlix {

// A scroll bar drawn by the style as usual, but kept as a picture while it stands still:
// a full repaint of the window behind it (a meter, a flash) then copies the bar instead of
// filling its groove anew. Under the mouse or held, it draws directly, as the style's hover
// and press looks change with every move.
class KeptScrollBar : public QScrollBar {
    Q_OBJECT

  public:
    explicit KeptScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString stateKey() const;

    KeptPicture picture_;
    QString pictureKey_;
};

} // namespace vorlix
