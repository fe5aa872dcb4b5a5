#pragma once

#include <QRectF>
#include <QStringList>
#include <QWidget>

namespace SharedUI {

// A row of segments of which exactly one is chosen, like a segmented picker. A click on
// a segment chooses it and announces the choice; choosing by program announces nothing.
class SegmentedControl final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double fontSize = 12;
    static constexpr double segmentPadding = 12;
    static constexpr double height = 22;
    static constexpr double cornerRadius = 6;

    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    const QStringList& titles() const { return titles_; }
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    QRectF segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void segmentChosen(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    double segmentWidth() const;

    QStringList titles_;
    int selectedIndex_ = 0;
};

} // namespace SharedUI
