#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vorlix {

// One numbered step of the manual installation: the number in a 20-pixel disc of its colour
// (fill at 12 %, ring at 30 %) and the step's label beside it in "9d9ab0".
class SetupStepPill : public QWidget {
    Q_OBJECT

  public:
    static constexpr int discDiameter = 20;
    static constexpr int spacing = 6;

    SetupStepPill(const QString& number, const QString& label, const QColor& colour,
                  QWidget* parent = nullptr);

    const QString& number() const { return number_; }
    const QString& label() const { return label_; }
    QColor colour() const { return colour_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString number_;
    QString label_;
    QColor colour_;
};

} // namespace vorlix
