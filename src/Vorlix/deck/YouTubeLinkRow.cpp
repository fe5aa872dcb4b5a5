/*
 * Builds the link row: a line edit and a LabelButton, both bound to the model. An edit flows from
 * the field into model_.youtubeURL and out through linkEdited. The model's downloadChanged flows
 * back through showModel, which syncs the text, locks the field and switches the button's look
 * once per transition. The spinner is a child of the button, placed by hand by placeSpinner on
 * each resize and each change of look.
 */
#include "Vorlix/deck/YouTubeLinkRow.h"

#include "Vorlix/kit/ActivitySpinner.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/NeonTextFieldStyle.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>

namespace vorlix {

namespace {

// One scale sets both the spinner's size and the padding kept free for it.
constexpr qreal spinnerScale = 0.6;

// While downloading, the left padding grows to 12 + spinner diameter + 4. With a natural diameter
// of 20, qRound(12.0) gives 12, so the padding is 28. The leading 12 matches the x that
// placeSpinner uses, and the trailing 4 is the gap before the title.
LabelButton::Look buttonLook(bool downloading) {
    LabelButton::Look look;
    look.titleFont = Fonts::system(9, QFont::Bold);
    look.foreground = Color::named(NamedColor::black);
    look.spacing = 4;
    look.cornerRadius = 6.0;
    look.padding = QMargins(12, 8, 12, 8);
    if (downloading) {
        // The spinner, a child of the button, stands where the symbol stood.
        const int spinner = qRound(ActivitySpinner::naturalDiameter * spinnerScale);
        look.padding.setLeft(12 + spinner + 4);
        look.fill = Color::named(NamedColor::orange);
    } else {
        look.symbol = QStringLiteral("arrow.down.circle.fill");
        look.fill = Color::named(NamedColor::red);
    }
    return look;
}

} // namespace

YouTubeLinkRow::YouTubeLinkRow(VorlixViewModel& model, const QString& placeholder, QWidget* parent)
    : QWidget(parent), model_(model) {
    field_ = new QLineEdit;
    applyNeonTextFieldStyle(field_);
    field_->setPlaceholderText(placeholder);
    field_->setFixedHeight(fieldHeight);
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Taken by a click or the focus request only: a window coming to the front must not put
    // the keys into the field, where they would no longer play the desk.
    field_->setFocusPolicy(Qt::ClickFocus);

    // The click passes no link. The model downloads from its own youtubeURL, which the field keeps
    // current.
    button_ = new LabelButton(QStringLiteral("DOWNLOAD"), buttonLook(false),
                              [this] { model_.downloadYouTubeAudio(); });
    // As a child of the button, the spinner draws over it in the button's coordinates. It stays
    // hidden until a download starts.
    spinner_ = new ActivitySpinner(Color::named(NamedColor::white), spinnerScale, button_);
    spinner_->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(field_, 1);
    row->addWidget(button_, 0, Qt::AlignVCenter);

    // textEdited fires only for user edits, not for setText, so showModel's sync never writes back
    // into the model or emits linkEdited.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.youtubeURL = text;
        emit linkEdited();
    });
    connect(&model, &VorlixViewModel::downloadChanged, this, &YouTubeLinkRow::showModel);
    showModel();
}

void YouTubeLinkRow::showModel() {
    const bool downloading = model_.isDownloading;
    // The field is rewritten only when its text differs, so a matching field keeps its cursor. The
    // blocker silences the field's other signals during the write.
    if (field_->text() != model_.youtubeURL.get()) {
        const QSignalBlocker quiet(field_);
        field_->setText(model_.youtubeURL);
    }
    field_->setEnabled(!downloading);
    // shownDownloading_ starts false, matching the idle look built in the constructor. The look,
    // text and spinner change only on a real transition.
    if (downloading != shownDownloading_) {
        shownDownloading_ = downloading;
        button_->setText(downloading ? QStringLiteral("DOWNLOADING") : QStringLiteral("DOWNLOAD"));
        button_->setLook(buttonLook(downloading));
        spinner_->setVisible(downloading);
        placeSpinner();
    }
    // The button is enabled only when no download runs and the link is non-empty. A link of spaces
    // still counts as text.
    button_->setEnabled(!downloading && !model_.youtubeURL->isEmpty());
}

void YouTubeLinkRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSpinner();
}

void YouTubeLinkRow::placeSpinner() {
    const QSize size = spinner_->sizeHint();
    // The spinner sits at x 12 and is centred vertically: a button 32 high with a spinner hint 12
    // high places it at y 10.
    spinner_->setGeometry(12, (button_->height() - size.height()) / 2, size.width(), size.height());
}

} // namespace vorlix
