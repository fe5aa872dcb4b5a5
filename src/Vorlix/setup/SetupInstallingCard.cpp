/*
 * Builds the view shown while an installation runs. A violet glass card holds a status row
 * (spinner, title, hint) and, under it, a log box. The box stays hidden until setLog receives
 * text, and it then shows the log's latest lines, green on a dark rounded background.
 */
#include "Vorlix/setup/SetupInstallingCard.h"

#include "Vorlix/kit/ActivitySpinner.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/setup/SetupGlassCard.h"
#include "Vorlix/setup/SetupLogLines.h"
#include "Vorlix/setup/SetupStatusRow.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// The log's dark box, rounded 8, with the text padded 10.
class LogBox : public QWidget {
  public:
    // The box paints its own rounded background behind a label padded 10 pixels on every side. The
    // translucent attribute leaves the area outside the corners unpainted.
    explicit LogBox(TextLabel* text) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(text);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::hex(u"07060b"));
        painter.drawRoundedRect(QRectF(rect()), 8.0, 8.0);
    }
};

} // namespace

SetupInstallingCard::SetupInstallingCard(QWidget* parent) : QWidget(parent) {
    const QColor accent = Color::hex(u"a78bfa");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(new SetupStatusRow(
        new ActivitySpinner(accent), QStringLiteral("Installing yt-dlp…"), Fonts::system(16, QFont::Bold),
        new TextLabel(QStringLiteral("This may take a minute. Do not close the app."), Fonts::system(13),
                      Color::hex(u"9d9ab0")),
        3));

    logText_ = new TextLabel(QString(), Fonts::system(11, QFont::Normal, FontDesign::monospaced),
                             Color::hex(u"19d59e"));
    // Long lines never widen the card.
    logText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Four lines fit the box, and showing the last lines keeps the newest output in view.
    logText_->setMaximumLines(logLines);
    logText_->setShowsLastLines(true);
    logBox_ = new LogBox(logText_);
    // Hidden until setLog receives a non-empty log.
    logBox_->hide();
    column->addWidget(logBox_);

    // The glass card takes ownership of the column's widget.
    card_ = new SetupGlassCard(content, accent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);
}

void SetupInstallingCard::setLog(const QString& log) {
    // A few lines more than fit: wrapped, they fill the box from its end.
    logText_->setText(setupLogLines(log, logLines * 4));
    // Visibility goes by the log as passed in, not by the trimmed text.
    logBox_->setVisible(!log.isEmpty());
}

} // namespace vorlix
