/*
 * Builds the popover as a column inside margins kept for the shadow: a header with a translucent
 * material band and a close button, a one-pixel divider, then the built content inside default
 * padding. The header lays out only the button, pushed right by a stretch, and paints the title
 * itself in the space left of it. paintEvent draws the shadow and the rounded panel background
 * inside those margins, and the children draw over them.
 */
#include "SharedUI/MenuPopoverContainer.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/SoftBlur.h"
#include "SharedUI/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace SharedUI {

namespace {

// A button that is its symbol alone: no bezel, no background.
class SymbolButton final : public QAbstractButton {
  public:
    SymbolButton(const QString& symbol, double pixelSize, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol), pixelSize_(pixelSize) {
        // Without focus the button takes none on a click and stays out of tab order; the size is
        // the symbol's pixel size truncated, so 16 gives 16 × 16.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setFixedSize(static_cast<int>(pixelSize), static_cast<int>(pixelSize));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // With no bezel, dimming to 60% while pressed is the only pressed feedback.
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        Symbols::draw(painter, QRectF(rect()), symbol_, pixelSize_, secondaryColour(this));
    }

  private:
    QString symbol_;
    double pixelSize_;
};

// The header: the title and the close button on a translucent band.
class PopoverHeader final : public QWidget {
  public:
    PopoverHeader(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(Metrics::defaultPadding, Metrics::defaultPadding, Metrics::defaultPadding,
                                Metrics::defaultPadding);
        row->setSpacing(Metrics::defaultSpacing);
        // The stretch pushes the button to the right end; the title is no child widget but is
        // painted in paintEvent.
        row->addStretch(1);
        closeButton_ =
            new SymbolButton(QStringLiteral("xmark.circle.fill"), MenuPopoverContainer::closeIconSize, this);
        row->addWidget(closeButton_, 0, Qt::AlignVCenter);
        const int titleHeight = static_cast<int>(lineHeight(titleFont()));
        // Tall enough for the taller of the title line and the close icon, with padding above and
        // below.
        setMinimumHeight(std::max(titleHeight, static_cast<int>(MenuPopoverContainer::closeIconSize)) +
                         2 * Metrics::defaultPadding);
        // Ignored horizontally with a zero-width hint, so a long title never widens the popover;
        // the container's fixed width decides.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QAbstractButton* closeButton() const { return closeButton_; }
    QSize sizeHint() const override { return {0, minimumHeight()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath band;
        band.addRect(QRectF(rect()));
        // The material fills the whole band at full opacity, blurred from the nearest backdrop
        // source above the header or else from the parent's painting.
        material_.paint(painter, this, band, QRectF(rect()), 1.0);
        const double left = Metrics::defaultPadding;
        // The title gets the room from the left padding to one spacing before the button; max
        // clamps it to zero width when the header is too narrow.
        const double right = closeButton_->geometry().left() - Metrics::defaultSpacing;
        drawTextLine(painter, QRectF(left, 0, std::max(0.0, right - left), height()), title_, titleFont(),
                     primaryColour(this));
    }

  private:
    static QFont titleFont() { return systemFont(MenuPopoverContainer::titleSize, QFont::DemiBold); }

    QString title_;
    QAbstractButton* closeButton_ = nullptr;
    MaterialLayer material_;
};

class Divider final : public QWidget {
  public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        // Ignored horizontally so the line spans whatever width the column gives it.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), separatorColour(this));
    }
};

} // namespace

MenuPopoverContainer::MenuPopoverContainer(const QString& title, std::function<void()> onClose,
                                           const ContentBuilder& content, QWidget* parent)
    : QWidget(parent), title_(title), onClose_(std::move(onClose)) {
    auto* column = new QVBoxLayout(this);
    // Margins the size of the shadow's extent let the shadow be painted inside the widget.
    column->setContentsMargins(shadowMargins());
    column->setSpacing(0);

    auto* header = new PopoverHeader(title_, this);
    header_ = header;
    closeButton_ = header->closeButton();
    // A null onClose makes the click do nothing.
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (onClose_) {
            onClose_();
        }
    });
    column->addWidget(header_);
    column->addWidget(new Divider(this));

    auto* holder = new QWidget(this);
    auto* padded = new QVBoxLayout(holder);
    padded->setContentsMargins(Metrics::defaultPadding, Metrics::defaultPadding, Metrics::defaultPadding,
                               Metrics::defaultPadding);
    if (content) {
        // The builder is called once; a null builder or result leaves the padded holder empty, and
        // the built widget becomes a child through the layout.
        if (std::unique_ptr<QWidget> built = content()) {
            content_ = built.release();
            padded->addWidget(content_);
        }
    }
    column->addWidget(holder);

    const QMargins room = shadowMargins();
    // Fixing the width to the panel plus the shadow margins keeps the panel 320 wide; the height
    // follows the layout.
    setFixedWidth(panelWidth + room.left() + room.right());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QMargins MenuPopoverContainer::shadowMargins() const {
    return SharedUI::shadowMargins(shadowRadius, shadowOffset);
}

QRectF MenuPopoverContainer::panelRect() const {
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

QRect MenuPopoverContainer::headerRect() const {
    return header_->geometry();
}

void MenuPopoverContainer::paintEvent(QPaintEvent*) {
    const QRectF panel = panelRect();
    // The panel is empty when the widget is no larger than the shadow margins.
    if (panel.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow goes down first and the panel fill covers it, so it shows only around the panel.
    drawRoundedRectShadow(painter, panel, cornerRadius, shadowRadius, shadowOffset,
                          withOpacity(Qt::black, shadowOpacity), devicePixelRatioF());
    QPainterPath shape;
    shape.addRoundedRect(panel, cornerRadius, cornerRadius);
    painter.fillPath(shape, windowBackgroundColour(this));
}

} // namespace SharedUI
