#pragma once

#include <QDialog>

namespace vorlix {

// The keyboard trainer sheet, opened by the header's KEYS button and the L shortcut. The
// shortcuts keep working while it is open, since its lessons ask for the keys. For now it
// shows its heading and a Close button; the lesson and shortcut pages go in here.
class VorlixKeyboardTrainerView : public QDialog {
    Q_OBJECT

  public:
    explicit VorlixKeyboardTrainerView(QWidget* parent = nullptr);
};

} // namespace vorlix
