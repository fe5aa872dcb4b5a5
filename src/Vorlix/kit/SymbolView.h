#pragma once

#include <QBrush>
#include <QString>
#include <QWidget>

namespace vorlix {

// One symbol (Symbols) as a widget, sized for text of `textPixelSize`.
class SymbolView : public QWidget {
    Q_OBJECT

  public:
    SymbolView(const QString& name, const QBrush& brush, int textPixelSize, QWidget* parent = nullptr);

    void setName(const QString& name);
    const QString& name() const { return name_; }
    void setBrush(const QBrush& brush);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString name_;
    QBrush brush_;
    int textPixelSize_;
};

} // namespace vorlix
