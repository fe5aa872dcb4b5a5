#pragma once

#include "SharedUI/Material.h"

#include <QAbstractButton>
#include <QImage>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace SharedUI {

// The titled panel that frames a tray popover's content: a header with the title and a
// close button over a translucent band, a divider, and the content below. It is 320
// wide and as tall as its content; it never scrolls. The widget keeps room around the
// panel for its shadow.
class MenuPopoverContainer final : public QWidget {
    Q_OBJECT

  public:
    using ContentBuilder = std::function<std::unique_ptr<QWidget>()>;

    static constexpr int panelWidth = 320;
    static constexpr double titleSize = 13;
    static constexpr double closeIconSize = 16;
    static constexpr double cornerRadius = 12;
    static constexpr double shadowOpacity = 0.2;
    static constexpr double shadowRadius = 20;
    static constexpr double shadowOffset = 10;

    // `content` is called once, here; the container owns what it returns. The title is
    // shown verbatim; clicking the close button calls `onClose` and nothing else.
    MenuPopoverContainer(const QString& title, std::function<void()> onClose, const ContentBuilder& content,
                         QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    QWidget* content() const { return content_; }
    QAbstractButton* closeButton() const { return closeButton_; }

    // The 320-wide panel inside the widget, and its header band (title row with padding).
    QRectF panelRect() const;
    QRect headerRect() const;
    QMargins shadowMargins() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString title_;
    std::function<void()> onClose_;
    QWidget* header_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace SharedUI
