#pragma once

#include <QWidget>

namespace vorlix {

class StatusLamp;
class SymbolView;
class TextLabel;
class VorlixViewModel;

// The bar along the bottom of the deck: the READY/PLAYING lamp of the import deck, the
// product caption midway, and the engine badge. The badge tells the truth: "FX ENGINE
// ACTIVE" only while the audio engine runs, a failure in red (its reason in the tool
// tip) when it could not start.
class DeckFooter : public QWidget {
    Q_OBJECT

  public:
    static inline const QString caption =
        QStringLiteral("Vorlix PRO - Multi-track | YouTube | System Audio FX");

    explicit DeckFooter(VorlixViewModel& model, QWidget* parent = nullptr);

    // Reads the engine's state again; the deck calls it once the engine has been prepared.
    void showEngineState();

    TextLabel* lampText() const { return lampText_; }
    TextLabel* engineBadge() const { return engineText_; }
    bool lampLit() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showLamp();

    VorlixViewModel& model_;
    StatusLamp* lamp_ = nullptr;
    TextLabel* lampText_ = nullptr;
    SymbolView* engineSymbol_ = nullptr;
    TextLabel* engineText_ = nullptr;
};

} // namespace vorlix
