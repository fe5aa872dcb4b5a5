#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vorlix {

// A 40-pixel disc of `colour` at 15 % with a 22-pixel symbol in `colour` on it: the mark of
// the not-installed card's header and of the success card.
class SetupIconBadge : public QWidget {
    Q_OBJECT

  public:
    static constexpr int diameter = 40;
    static constexpr int symbolSize = 22;

    SetupIconBadge(const QString& symbol, const QColor& colour, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {diameter, diameter}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    QColor colour_;
};

} // namespace vorlix
