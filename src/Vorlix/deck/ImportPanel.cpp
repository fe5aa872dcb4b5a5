#include "Vorlix/deck/ImportPanel.h"

#include "Vorlix/deck/TrackRowView.h"
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/deck/YouTubeDownloaderCard.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/NumberFormat.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TintedSlider.h"
#include "Vorlix/kit/TuningPulseHighlight.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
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

    connect(&model, &VorlixViewModel::libraryChanged, this, &ImportPanel::showLibrary);
    connect(&model, &VorlixViewModel::playbackChanged, this, &ImportPanel::showPlayback);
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
    for (int index = 0; index < trackListLayout_->count(); ++index) {
        auto* row = qobject_cast<TrackRowView*>(trackListLayout_->itemAt(index)->widget());
        if (row != nullptr && !leaving_.contains(row)) {
            rows << row;
        }
    }
    return rows;
}

void ImportPanel::showLibrary() {
    const QList<VorlImportedTrack>& tracks = model_.importedTracks;
    QSet<QUuid> present;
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
    for (int index = 0; index < tracks.size(); ++index) {
        const VorlImportedTrack& track = tracks[index];
        TrackRowView* row = rows_.value(track.id);
        if (row == nullptr) {
            row = new TrackRowView(track, model_);
            connect(row, &TrackRowView::removing, this, [this, id = track.id] { easedRemoval_ = id; });
            rows_.insert(track.id, row);
            trackListLayout_->insertWidget(index, row);
            continue;
        }
        if (row->track().name != track.name || row->track().waveformData != track.waveformData) {
            row->setTrack(track);
        }
        if (trackListLayout_->indexOf(row) != index) {
            trackListLayout_->removeWidget(row);
            trackListLayout_->insertWidget(index, row);
        }
    }
    easedRemoval_ = QUuid();
    trackList_->setVisible(!tracks.isEmpty() || !leaving_.isEmpty());
}

// The row fades out while its height shrinks, so the rows below close up; then it goes.
void ImportPanel::leave(TrackRowView* row) {
    leaving_.insert(row);
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* presentation = new GlowEffect(row);
    row->setGraphicsEffect(presentation);
    const int height = row->height();
    auto* ease = new QVariantAnimation(this);
    ease->setDuration(removalMilliseconds);
    ease->setEasingCurve(QEasingCurve::InOutQuad);
    ease->setStartValue(1.0);
    ease->setEndValue(0.0);
    const QPointer<TrackRowView> guarded(row);
    connect(ease, &QVariantAnimation::valueChanged, this,
            [guarded, presentation, height](const QVariant& value) {
                if (guarded.isNull()) {
                    return;
                }
                const double left = value.toDouble();
                presentation->setPresentation(left, QPointF());
                guarded->setFixedHeight(static_cast<int>(std::lround(height * left)));
            });
    connect(ease, &QVariantAnimation::finished, this, [this, guarded, row] {
        leaving_.remove(row);
        delete guarded.data();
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
