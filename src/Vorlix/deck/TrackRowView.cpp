/*
 * Builds one library row and keeps it in step with the model. showPlayback derives a State from
 * the track's membership in the playing and paused sets, and also refreshes the position, duration
 * and volume. A state change goes through showState, which drives the play button, the waveform
 * pulse and the activeness value between 0 and 1. showLook then maps activeness onto the label
 * colours, the seek bar's opacity, the volume group's presentation and the row's fill and border.
 * User input reaches the model only through calls keyed by this track's id.
 */
#include "Vorlix/deck/TrackRowView.h"

#include "Vorlix/deck/TrackSeekBar.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TintedSlider.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace vorlix {

namespace {

QColor named(NamedColor colour, double opacity = 1.0) {
    return Color::named(colour, opacity);
}

// The colour `fraction` of the way between the idle and the active look, exact at both ends.
LabelButton::Look removeLook(bool opaque) {
    LabelButton::Look look;
    look.symbol = QStringLiteral("trash");
    look.symbolPixelSize = 12;
    look.titleFont = Fonts::system(12);
    // Called with the seek bar's hover state: the icon alpha is 0.7 while the pointer is over the
    // seek bar and 0.35 otherwise.
    look.foreground = named(NamedColor::red, 0.7 * (opaque ? 1.0 : 0.5));
    look.padding = QMargins(4, 4, 4, 4);
    return look;
}

} // namespace

TrackRowView::TrackRowView(const VorlImportedTrack& track, VorlixViewModel& model, QWidget* parent)
    : QWidget(parent), track_(track), model_(model) {
    // As tall as its content, always: a list laid out in a passing height never stretches rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    playButton_ = new TrackPlayButton([this] {
        // The flag is true only for the length of this synchronous call. If the model calls
        // showPlayback from inside toggleTrackPlayback, the row can then tell its own click apart
        // from changes made elsewhere.
        playClicked_ = true;
        model_.toggleTrackPlayback(track_.id);
        playClicked_ = false;
    });

    nameLabel_ = new TextLabel(track.name, Fonts::system(14, QFont::DemiBold), named(NamedColor::white));
    nameLabel_->setElidesWhenNarrow(true);
    const QFont timeFont = Fonts::system(10, QFont::Normal, FontDesign::monospaced);
    // These "0:00" texts are placeholders; showPlayback at the end of the constructor replaces
    // them with the model's values.
    positionLabel_ = new TextLabel(formatTime(0), timeFont, named(NamedColor::gray));
    durationLabel_ = new TextLabel(formatTime(0), timeFont, named(NamedColor::gray));
    auto* times = new QHBoxLayout;
    times->setSpacing(4);
    times->addWidget(positionLabel_);
    times->addWidget(new TextLabel(QStringLiteral("/"), Fonts::system(10), named(NamedColor::gray)));
    times->addWidget(durationLabel_);
    times->addStretch(1);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    nameBlock->addWidget(nameLabel_);
    nameBlock->addLayout(times);

    volumeGroup_ = new QWidget;
    auto* volume = new QHBoxLayout(volumeGroup_);
    volume->setContentsMargins(0, 0, 0, 0);
    volume->setSpacing(6);
    volume->addWidget(new SymbolView(QStringLiteral("speaker.fill"), named(NamedColor::gray), 10));
    volumeSlider_ = new TintedSlider(0.0, 1.0, 0.0, named(NamedColor::cyan));
    volumeSlider_->setFixedWidth(60);
    volume->addWidget(volumeSlider_);
    volumePresentation_ = new GlowEffect(volumeGroup_);
    volumeGroup_->setGraphicsEffect(volumePresentation_);
    // The volume group starts hidden; showState shows it when the track becomes active, and
    // showLook hides it again once it has faded out.
    volumeGroup_->hide();
    look_.setDuration(lookMilliseconds);
    look_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&look_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Setting up the next run announces values too; only a running ease moves the look.
        if (look_.state() != QAbstractAnimation::Running) {
            return;
        }
        activeness_ = value.toDouble();
        showLook();
    });

    waveformMark_ = new SymbolView(QStringLiteral("waveform"), named(NamedColor::gray, 0.5), 12);
    pulse_ = new QVariantAnimation(this);
    // The pulse dims the mark from opacity 1.0 down to 0.35 at the half-second and back to 1.0,
    // and a loop count of -1 repeats it without end.
    pulse_->setDuration(1000);
    pulse_->setKeyValueAt(0.0, 1.0);
    pulse_->setKeyValueAt(0.5, 0.35);
    pulse_->setKeyValueAt(1.0, 1.0);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pulseOpacity_ = value.toDouble();
        showWaveformMark();
    });

    removeButton_ = new LabelButton(QString(), removeLook(false), [this] {
        // removing is emitted before the model drops the track, so its listeners still see this
        // row and its track.
        emit removing();
        model_.removeImport(track_.id);
    });

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    controls->addWidget(playButton_, 0, Qt::AlignVCenter);
    controls->addLayout(nameBlock, 1);
    controls->addWidget(volumeGroup_, 0, Qt::AlignVCenter);
    controls->addWidget(waveformMark_, 0, Qt::AlignVCenter);
    controls->addWidget(removeButton_, 0, Qt::AlignVCenter);

    seekBar_ = new TrackSeekBar;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 10, 12, 10);
    stack->setSpacing(8);
    stack->addLayout(controls);
    stack->addWidget(seekBar_);

    connect(volumeSlider_, &TintedSlider::valueMoved, this,
            [this](double value) { model_.setTrackVolume(track_.id, value); });
    connect(seekBar_, &TrackSeekBar::seekRequested, this,
            [this](double fraction) { model_.seekTrack(track_.id, fraction); });
    // Hovering the seek bar brightens the remove button; the signal's bool is dropped because
    // showRemoveButton asks the seek bar itself.
    connect(seekBar_, &TrackSeekBar::hoveringChanged, this, &TrackRowView::showRemoveButton);
    // At this point stateShown_ and timesShown_ are false, so this first showPlayback always shows
    // a state, without motion, and always fills in the times.
    setTrack(track);
    showPlayback();
}

QString TrackRowView::formatTime(double seconds) {
    // Beyond this no whole number of seconds is exact; such a time is no playback time.
    constexpr double largest = 9007199254740992.0;
    // Example: 125.9 truncates to 125 and reads "2:05"; -0.4 truncates to 0 and reads "0:00" with
    // no sign.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= largest) {
        return QStringLiteral("-:--");
    }
    const auto whole = static_cast<qint64>(std::trunc(seconds));
    const qint64 magnitude = whole < 0 ? -whole : whole;
    return QString::asprintf("%s%lld:%02lld", whole < 0 ? "-" : "", static_cast<long long>(magnitude / 60),
                             static_cast<long long>(magnitude % 60));
}

void TrackRowView::setTrack(const VorlImportedTrack& track) {
    track_ = track;
    nameLabel_->setText(track.name);
    waveformMark_->setVisible(track.waveformData.has_value());
}

void TrackRowView::showPlayback() {
    const QUuid& id = track_.id;
    State state = State::idle;
    if (model_.playingTrackIds->contains(id)) {
        state = State::playing;
    } else if (model_.pausedTrackIds->contains(id)) {
        state = State::paused;
    }
    // The first call passes even when the state is idle, because stateShown_ starts false.
    if (state != state_ || !stateShown_) {
        // The model moves a track between its sets in steps (a pause leaves it in neither for
        // a moment): the motion follows from the state before the first step of this turn.
        if (!changingState_) {
            changingState_ = true;
            stateBeforeChange_ = state_;
            // The zero-delay timer clears the flag after the current event-loop turn, so every
            // step within one turn compares against the same earlier state. Example: playing, then
            // neither set, then paused in one turn. The first step compares idle with playing and
            // eases toward 0. The second compares paused with playing, so active does not change;
            // it stops that ease and sets activeness back to 1 (a spring, if the click came from
            // this row's button).
            QTimer::singleShot(0, this, [this] { changingState_ = false; });
        }
        using Motion = TrackPlayButton::Motion;
        const bool activeChanges = (state != State::idle) != (stateBeforeChange_ != State::idle);
        // A change of active eases the whole row; play and pause from the button spring it.
        Motion motion = Motion::none;
        // Before anything has been shown, nothing animates, so a row appears directly in its
        // current look.
        if (stateShown_ && activeChanges) {
            motion = Motion::ease;
        } else if (stateShown_ && playClicked_) {
            motion = Motion::spring;
        }
        state_ = state;
        stateShown_ = true;
        showState(motion);
    }
    // A track missing from a table reads as 0 seconds.
    const double position = model_.trackPositions->value(id, 0.0);
    const double duration = model_.trackDurations->value(id, 0.0);
    // Every row hears every playback change of the library: one whose times stand still does
    // nothing more.
    if (!timesShown_ || position != shownPosition_ || duration != shownDuration_) {
        timesShown_ = true;
        shownPosition_ = position;
        shownDuration_ = duration;
        positionLabel_->setText(formatTime(position));
        durationLabel_->setText(formatTime(duration));
        // A duration of zero or less gives progress 0 rather than a division by zero; 30 s of 120
        // s gives 0.25.
        seekBar_->setProgress(duration > 0.0 ? position / duration : 0.0);
    }
    if (state_ != State::idle) {
        // The slider is only updated while the group can be visible; a track with no volume entry
        // shows 0.8.
        volumeSlider_->setValue(model_.trackVolumes->value(id, defaultVolume));
    }
}

void TrackRowView::showState(TrackPlayButton::Motion motion) {
    const bool active = state_ != State::idle;
    playButton_->showPlaying(state_ == State::playing, motion);
    if (state_ == State::playing) {
        pulse_->start();
    } else {
        pulse_->stop();
        // Resetting the pulse value returns the mark to its full colour instead of freezing it
        // mid-dim.
        pulseOpacity_ = 1.0;
    }
    const double target = active ? 1.0 : 0.0;
    volumeEntering_ = active;
    if (active) {
        // The group is shown before the ease begins so it can scale and fade in. Hiding is left to
        // showLook, which waits until it has faded out.
        volumeGroup_->show();
    }
    look_.stop();
    // Only an ease motion that still has distance to cover animates; otherwise the look jumps
    // straight to the target.
    if (motion == TrackPlayButton::Motion::ease && activeness_ != target) {
        look_.setStartValue(activeness_);
        look_.setEndValue(target);
        look_.start();
    } else {
        activeness_ = target;
        showLook();
    }
}

void TrackRowView::showLook() {
    const double a = activeness_;
    const QColor lit = named(NamedColor::cyan);
    nameLabel_->setColour(Color::between(named(NamedColor::white), lit, a));
    positionLabel_->setColour(Color::between(named(NamedColor::gray), lit, a));
    // Opacity runs linearly from 0.3 when idle to 1.0 when active; an activeness of 0.5 gives
    // 0.65.
    seekBar_->setOpacity(0.3 * (1.0 - a) + 1.0 * a);
    volumePresentation_->setPresentation(a, QPointF(), volumeEntering_ ? a : 1.0);
    // The group leaves once it has faded out.
    if (!volumeEntering_ && !(a > 0.0) && !volumeGroup_->isHidden()) {
        volumeGroup_->hide();
    }
    showWaveformMark();
    update();
}

void TrackRowView::showWaveformMark() {
    // An idle mark is half-opaque gray; an active one is green whose alpha follows the pulse.
    waveformMark_->setBrush(
        Color::between(named(NamedColor::gray, 0.5), named(NamedColor::green, pulseOpacity_), activeness_));
}

bool TrackRowView::isMoving() const {
    // The looping pulse is left out, since it never finishes while the track plays.
    return look_.state() == QAbstractAnimation::Running || playButton_->isMoving() || seekBar_->isMoving();
}

QColor TrackRowView::fillColour() const {
    return Color::between(named(NamedColor::white, 0.03), named(NamedColor::cyan, 0.08), activeness_);
}

QColor TrackRowView::borderColour() const {
    // The border is fully transparent when idle, and paintEvent then skips the stroke altogether.
    return Color::between(QColor(Qt::transparent), named(NamedColor::cyan, 0.3), activeness_);
}

void TrackRowView::showRemoveButton() {
    removeButton_->setLook(removeLook(seekBar_->isHovering()));
}

void TrackRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor border = borderColour();
    painter.setPen(border.alpha() > 0 ? QPen(border, 1.0) : QPen(Qt::NoPen));
    painter.setBrush(fillColour());
    // The half-pixel inset keeps the 1-pixel border inside the widget's rectangle.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

} // namespace vorlix
