#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace vorlix {

class TextLabel;

// The row the setup cards open with: a mark (spinner, symbol or badge), then a white title
// over a second line of detail, pushed to the card's leading edge; 14 pixels between the
// mark and the texts.
class SetupStatusRow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int spacing = 14;

    // Takes ownership of `mark` and `detail`.
    SetupStatusRow(QWidget* mark, const QString& title, const QFont& titleFont, QWidget* detail,
                   int textSpacing, QWidget* parent = nullptr);

    TextLabel* title() const { return title_; }

  private:
    TextLabel* title_;
};

} // namespace vorlix
