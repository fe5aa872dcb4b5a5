#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>

#include <functional>

namespace vorlix {

// A button in the plain style: a label of an optional symbol and a title in one colour,
// padded, on a rounded rectangle that may be filled, outlined and glowing. The desk's
// pill buttons (BOLD PA, TEST TONE, ADD AUDIO, RESET FX, the sequencer's PLAY and CLEAR)
// are all this with another Look. Takes no keyboard focus; a disabled one shows dimmed.
class LabelButton : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr qreal disabledOpacity = 0.4;

    struct Look {
        QString symbol; // empty: none
        // The symbol's size; 0 takes the title's.
        int symbolPixelSize = 0;
        QFont titleFont;
        QColor foreground;
        QMargins padding;
        int spacing = 6;
        qreal cornerRadius = 6.0;
        QColor fill = Qt::transparent;
        QColor stroke = Qt::transparent;
        qreal strokeWidth = 1.0;
        QColor glow = Qt::transparent;
        qreal glowRadius = 0.0;
        // The whole button's opacity while it is held down.
        qreal pressedOpacity = 0.7;
    };

    LabelButton(const QString& title, const Look& look, std::function<void()> action = {},
                QWidget* parent = nullptr);

    // Replaces the look (a button whose colours follow a state, such as PLAY/STOP).
    void setLook(const Look& look);
    const Look& look() const { return look_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int symbolSize() const;

    Look look_;
};

} // namespace vorlix
