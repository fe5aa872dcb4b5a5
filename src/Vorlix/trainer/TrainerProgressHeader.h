#pragma once

#include "Vorlix/kit/Spring.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <vector>

namespace vorlix {

class TextLabel;

// The trainer's progress header: one capsule per page sharing the width, lit up to the
// page shown and dim after it, over the page's title in capitals. Each capsule changes
// its fill on its own spring whenever the page changes; at rest nothing moves.
class TrainerProgressHeader : public QWidget {
    Q_OBJECT

  public:
    static constexpr int capsuleHeight = 4;
    static constexpr int capsuleSpacing = 6;
    static constexpr int horizontalPadding = 24;
    static constexpr int topPadding = 16;
    static constexpr int bottomPadding = 8;
    static constexpr int spacing = 10;
    static constexpr Spring capsuleSpring{0.45, 0.82};

    TrainerProgressHeader(int stepCount, QWidget* parent = nullptr);
    ~TrainerProgressHeader() override;

    // Lights the capsules 0 to `step` (each changed capsule on its spring unless
    // `animated` is false) and shows `title`.
    void setStep(int step, const QString& title, bool animated);

    int capsuleCount() const { return static_cast<int>(capsules_.size()); }
    // Where capsule `index` lies, and its fill now (mid-way while its spring runs).
    QRectF capsuleRect(int index) const;
    QColor capsuleColour(int index) const;
    bool isAnimating() const;
    TextLabel* title() const { return title_; }

    static QColor litColour();
    static QColor dimColour();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<std::unique_ptr<SpringAnimation>> capsules_;
    std::vector<bool> lit_;
    TextLabel* title_;
};

} // namespace vorlix
