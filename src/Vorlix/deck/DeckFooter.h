#pragma once

#include <QWidget>

namespace vorlix {

class StatusLamp;
class SymbolView;
class TextLabel;
class VorlixViewModel;

// The bar along the bottom of the deck: the READY/PLAYING lamp of the import deck, the
// product caption midway, and the engine badge. The badge tells the truth, as the engine's
// state changes: "FX ENGINE ACTIVE" only while the audio engine plays out, a lost output
// in orange while it reconnects, and so a desk waiting for a first sound server, a failure
// in red (the reason of each in the tool tip).
class DeckFooter : public QWidget {
    Q_OBJECT

  public:
    static inline const QString caption =
        QStringLiteral("Vorlix PRO - Multi-track | YouTube | System Audio FX");

    explicit DeckFooter(VorlixViewModel& model, QWidget* parent = nullptr);

    TextLabel* lampText() const { return lampText_; }
    TextLabel* engineBadge() const { return engineText_; }
    bool lampLit() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showLamp();
    void showEngineState();

    VorlixViewModel& model_;
    StatusLamp* lamp_ = nullptr;
    TextLabel* lampText_ = nullptr;
    SymbolView* engineSymbol_ = nullptr;
    TextLabel* engineText_ = nullptr;
};

} // namespace vorlix
