#pragma once

#include <QWidget>

namespace vorlix {

class VorlixViewModel;
class VorlixDeckView;

// The content of the deck's "IMPORT & REMIX" section: the add-audio button, the YouTube downloader, the
// library's tracks and the import volume; the deck frames it in a GlassPanel. It holds its title; its
// controls join it here.
class ImportPanel : public QWidget {
    Q_OBJECT

  public:
    ImportPanel(VorlixViewModel& model, VorlixDeckView& deck, QWidget* parent = nullptr);

  private:
    VorlixViewModel& model_;
    VorlixDeckView& deck_;
};

} // namespace vorlix
