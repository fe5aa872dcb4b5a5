#pragma once

// Cards, the animated gradient background, the spring button and status badges.
#include "SharedUI/AnimatedButton.h"
#include "SharedUI/Material.h"
#include "SharedUI/MeshGradientBackground.h"
#include "SharedUI/StatusBadge.h"

#include <QImage>
#include <QList>
#include <QMargins>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

namespace SharedUI {

// A frosted-glass card around any content: a translucent material (a blurred copy of
// what lies behind), a faint white gradient, an optional gradient border and a soft
// shadow. The widget keeps room around the card for the shadow, which a widget could not
// draw outside itself.
class ModernCardView final : public QWidget {
    Q_OBJECT

  public:
    enum class Layer { Material, GradientFill, Border };

    struct Options {
        double cornerRadius = 20;
        // Kept for hosts that pass it; the material's blur is the material's own.
        double blurRadius = 20;
        double opacity = 0.15;
        bool showBorder = true;
        double shadowRadius = 10;
    };

    using ContentBuilder = std::function<std::unique_ptr<QWidget>()>;

    static constexpr double fillTopOpacity = 0.1;
    static constexpr double fillBottomOpacity = 0.05;
    static constexpr double borderTopOpacity = 0.3;
    static constexpr double borderBottomOpacity = 0.1;
    static constexpr double borderWidth = 1;
    static constexpr double shadowOpacity = 0.15;
    static constexpr double shadowOffset = 4;

    // `content` is called once, here; the card owns what it returns.
    explicit ModernCardView(const ContentBuilder& content, QWidget* parent = nullptr);
    ModernCardView(const Options& options, const ContentBuilder& content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    double cornerRadius() const { return options_.cornerRadius; }
    double blurRadius() const { return options_.blurRadius; }
    double opacity() const { return options_.opacity; }
    bool showBorder() const { return options_.showBorder; }
    double shadowRadius() const { return options_.shadowRadius; }

    // The layers drawn behind the content, bottom to top.
    QList<Layer> layers() const;
    // The card itself inside the widget, without the room kept for the shadow.
    QRectF cardRect() const;
    QMargins shadowMargins() const;
    // How many times the material's blurred picture was made.
    int materialRenderCount() const { return material_.renderCount(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Makes the shadow and the face (fill and border) again when the card's size changes.
    void updateSprites(const QSizeF& card, qreal devicePixelRatio);

    Options options_;
    QWidget* content_ = nullptr;
    MaterialLayer material_;
    QSizeF spriteSize_;
    QImage shadow_;
    QImage face_;
};

} // namespace SharedUI
