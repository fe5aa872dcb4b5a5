#include "Vorlix/deck/ImportPanel.h"

#include "Vorlix/deck/TrackRowView.h"
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/deck/YouTubeDownloaderCard.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/FadingPicture.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/LaterTurns.h"
#include "Vorlix/kit/NumberFormat.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TintedSlider.h"
#include "Vorlix/kit/TuningPulseHighlight.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace vorlix {

ImportPanel::ImportPanel(VorlixViewModel& model, VorlixDeckView& deck, QWidget* parent)
    : QWidget(parent), model_(model) {
    card_ = new YouTubeDownloaderCard(model, deck.ytDlpLookupPaths(), &deck.youtubeFieldFocused());

    trackList_ = new QWidget;
    trackListLayout_ = new QVBoxLayout(trackList_);
    trackListLayout_->setContentsMargins(0, 0, 0, 0);
    trackListLayout_->setSpacing(rowSpacing);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(blockSpacing);
    column->addWidget(header());
    column->addWidget(card_);
    column->addWidget(trackList_);
    column->addWidget(
        vorlixTuningPulse(importVolumeSection(), VorlixViewModel::TuningPulseTarget::importLevel, model));
    // While the list shrinks, the panel is laid out once more in its old height before it is
    // given the new one: the room left over goes here rather than to the card above the list,
    // which would push every row down and back.
    column->addStretch(1);

    connect(&model, &VorlixViewModel::libraryChanged, this, &ImportPanel::showLibrary);
    connect(&model, &VorlixViewModel::playbackChanged, this, &ImportPanel::showPlayback);
    connect(&model, &VorlixViewModel::trackPositionsChanged, this, &ImportPanel::showPlayback);
    connect(&model, &VorlixViewModel::mixChanged, this, &ImportPanel::showImportVolume);
    showLibrary();
    showImportVolume();
}

QWidget* ImportPanel::header() {
    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new SymbolView(QStringLiteral("music.note.list"), Color::named(NamedColor::green), 13));
    title->addWidget(new TextLabel(QStringLiteral("IMPORT & REMIX"),
                                   Fonts::system(11, QFont::Bold, FontDesign::standard, 2),
                                   Color::named(NamedColor::gray)));
    row->addLayout(title);
    row->addStretch(1);

    LabelButton::Look look;
    look.symbol = QStringLiteral("plus.circle.fill");
    look.symbolPixelSize = 13;
    look.titleFont = Fonts::system(10, QFont::Bold);
    look.foreground = Color::named(NamedColor::black);
    look.padding = QMargins(16, 8, 16, 8);
    look.spacing = 6;
    look.cornerRadius = 6.0;
    look.fill = Color::named(NamedColor::green);
    look.glow = Color::named(NamedColor::green, 0.5);
    look.glowRadius = 8.0;
    addAudioButton_ =
        new LabelButton(QStringLiteral("ADD AUDIO"), look, [this] { model_.pickImportFiles(); });
    row->addWidget(addAudioButton_);
    return widget;
}

QWidget* ImportPanel::importVolumeSection() {
    const QColor cyan = Color::named(NamedColor::cyan);
    volumeBlock_ = new QWidget;
    auto* stack = new QVBoxLayout(volumeBlock_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* labels = new QHBoxLayout;
    labels->addWidget(new SymbolView(QStringLiteral("speaker.wave.2"), cyan, 13));
    labels->addWidget(new TextLabel(QStringLiteral("IMPORT VOLUME"), Fonts::system(10, QFont::Bold),
                                    Color::named(NamedColor::gray)));
    labels->addStretch(1);
    volumeReadout_ = new TextLabel(QString(), Fonts::system(14, QFont::Bold, FontDesign::monospaced), cyan);
    labels->addWidget(volumeReadout_);
    stack->addLayout(labels);
    volumeSlider_ = new TintedSlider(0.0, 1.0, 0.01, cyan);
    stack->addWidget(volumeSlider_);
    connect(volumeSlider_, &TintedSlider::valueMoved, this,
            [this](double level) { model_.importVolume = level; });
    return volumeBlock_;
}

QList<TrackRowView*> ImportPanel::trackRows() const {
    QList<TrackRowView*> rows;
    for (const QWidget* page : pages_) {
        const QLayout* layout = page->layout();
        for (int index = 0; index < layout->count(); ++index) {
            if (auto* row = qobject_cast<TrackRowView*>(layout->itemAt(index)->widget())) {
                rows << row;
            }
        }
    }
    return rows;
}

int ImportPanel::itemCount(int page) const {
    return page < pages_.size() ? pages_[page]->layout()->count() : 0;
}

QWidget* ImportPanel::itemAt(int page, int index) const {
    if (page >= pages_.size() || index >= itemCount(page)) {
        return nullptr;
    }
    return pages_[page]->layout()->itemAt(index)->widget();
}

void ImportPanel::insertItem(int& page, int& index, QWidget* item) {
    // At the end of a full page the item opens the next page, or a new one.
    if (pages_.isEmpty() || (index >= rowsPerPage && index >= itemCount(page))) {
        if (!pages_.isEmpty()) {
            ++page;
        }
        index = 0;
        if (page >= pages_.size() || itemCount(page) >= rowsPerPage) {
            auto* fresh = new QWidget;
            auto* layout = new QVBoxLayout(fresh);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(rowSpacing);
            pages_.insert(page, fresh);
            trackListLayout_->insertWidget(page, fresh);
        }
    }
    static_cast<QVBoxLayout*>(pages_[page]->layout())->insertWidget(index, item);
}

void ImportPanel::dropEmptyPages() {
    for (qsizetype page = pages_.size() - 1; page >= 0; --page) {
        if (pages_[page]->layout()->count() == 0) {
            delete pages_.takeAt(page);
        }
    }
}

void ImportPanel::noteRowMade() {
    // Rows are made a few at a time so that a library of hundreds restored at start never holds
    // the desk for the time of making them all. The next batch waits for a turn of its own: a
    // posted event would run back to back with the waveform summaries arriving, each making
    // rows of its own.
    if (rowsMadeThisTurn_++ == 0) {
        runOnALaterTurn(this, [this] {
            rowsMadeThisTurn_ = 0;
            if (std::exchange(rowsWaiting_, false)) {
                showLibrary();
            }
        });
    }
}

void ImportPanel::showLibrary() {
    const QList<VorlImportedTrack>& tracks = model_.importedTracks;
    QSet<QUuid> present;
    present.reserve(tracks.size());
    for (const VorlImportedTrack& track : tracks) {
        present.insert(track.id);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!present.contains(it.key())) {
            TrackRowView* row = it.value();
            it = rows_.erase(it);
            if (row->track().id == easedRemoval_) {
                leave(row);
            } else {
                delete row;
            }
        } else {
            ++it;
        }
    }
    // One walk along the library and the list together, each row found by its track's id: a
    // change of one track (its waveform summary arriving) costs a glance at each row, never a
    // search of the list per row. The rows lie on pages of rowsPerPage, so that closing up the
    // list moves the pages below and the rows of one page, not every row. The pictures of rows
    // on their way out keep their places.
    int page = 0;
    int index = 0;
    auto skipLeaving = [&] {
        for (;;) {
            while (page + 1 < pages_.size() && index >= itemCount(page)) {
                ++page;
                index = 0;
            }
            if (!leaving_.contains(itemAt(page, index))) {
                return;
            }
            ++index;
        }
    };
    for (const VorlImportedTrack& track : tracks) {
        skipLeaving();
        TrackRowView* row = rows_.value(track.id);
        if (row == nullptr) {
            if (rowsMadeThisTurn_ >= rowsMadePerTurn) {
                rowsWaiting_ = true;
                continue;
            }
            row = new TrackRowView(track, model_);
            connect(row, &TrackRowView::removing, this, [this, id = track.id] { easedRemoval_ = id; });
            rows_.insert(track.id, row);
            noteRowMade();
            insertItem(page, index, row);
            ++index;
            continue;
        }
        if (row->track().name != track.name || row->track().waveformData != track.waveformData) {
            row->setTrack(track);
        }
        if (itemAt(page, index) != row) {
            row->parentWidget()->layout()->removeWidget(row);
            insertItem(page, index, row);
        }
        ++index;
    }
    dropEmptyPages();
    easedRemoval_ = QUuid();
    trackList_->setVisible(!tracks.isEmpty() || !leaving_.isEmpty());
}

// A picture of the row takes its place and fades out there, then goes, and the rows below close
// up at once: sliding them up instead would move, and repaint, every row on screen at each
// frame of the fade. The row itself goes when the event loop turns again (its own button is
// still at work).
void ImportPanel::leave(TrackRowView* row) {
    QWidget* page = row->parentWidget();
    auto* picture = new FadingPicture(*row, page);
    delete page->layout()->replaceWidget(row, picture);
    row->hide();
    row->deleteLater();
    leaving_.insert(picture);
    auto* ease = new QVariantAnimation(this);
    ease->setDuration(removalMilliseconds);
    ease->setEasingCurve(QEasingCurve::InOutQuad);
    ease->setStartValue(1.0);
    ease->setEndValue(0.0);
    const QPointer<FadingPicture> guarded(picture);
    connect(ease, &QVariantAnimation::valueChanged, this, [guarded](const QVariant& value) {
        if (!guarded.isNull()) {
            guarded->setOpacity(value.toDouble());
        }
    });
    connect(ease, &QVariantAnimation::finished, this, [this, guarded, picture] {
        leaving_.remove(picture);
        delete guarded.data();
        dropEmptyPages();
        trackList_->setVisible(!model_.importedTracks->isEmpty() || !leaving_.isEmpty());
    });
    ease->start(QAbstractAnimation::DeleteWhenStopped);
}

void ImportPanel::showPlayback() {
    for (TrackRowView* row : std::as_const(rows_)) {
        row->showPlayback();
    }
}

void ImportPanel::showImportVolume() {
    volumeReadout_->setText(NumberFormat::wholePercent(model_.importVolume));
    volumeSlider_->setValue(model_.importVolume);
}

} // namespace vorlix
