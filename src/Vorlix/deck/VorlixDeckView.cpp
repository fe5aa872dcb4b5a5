#include "Vorlix/deck/VorlixDeckView.h"

#include "Vorlix/deck/DeckControlPanel.h"
#include "Vorlix/deck/DeckFooter.h"
#include "Vorlix/deck/DeckHeader.h"
#include "Vorlix/deck/EffectsRackPanel.h"
#include "Vorlix/deck/ImportPanel.h"
#include "Vorlix/deck/MixerPanel.h"
#include "Vorlix/deck/PadsPanel.h"
#include "Vorlix/deck/SequencerPanel.h"
#include "Vorlix/deck/WaveformPanel.h"
#include "Vorlix/keyboard/ShortcutGate.h"
#include "Vorlix/kit/Alert.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/GridPattern.h"
#include "Vorlix/kit/KeptScrollBar.h"
#include "Vorlix/kit/LaterTurns.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/trainer/VorlixKeyboardTrainerView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <iterator>

namespace vorlix {

namespace {

std::chrono::nanoseconds nanoseconds(double seconds) {
    return std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9));
}

// Lets the deck's background show through a layer between it and the sections.
void seeThrough(QWidget* widget) {
    widget->setAutoFillBackground(false);
}

} // namespace

VorlixDeckView::VorlixDeckView(VorlixViewModel::Environment environment, QWidget* parent)
    : QWidget(parent), ytDlpLookupPaths_(environment.ytDlpSearchPaths),
      model_(std::make_unique<VorlixViewModel>(flashGate_.gate(std::move(environment)))),
      seenShortcutsEnabled_(model_->keyboardShortcutsEnabled), seenFocusTick_(model_->youtubeFocusTick),
      seenTrainerRequest_(model_->keyboardTrainerRequested) {
    setPalette(Color::deskPalette());
    setAttribute(Qt::WA_OpaquePaintEvent);
    VorlixViewModel& model = *model_;
    // The library's start-up save (a durable write) waits for the first frame, and its restore
    // until the deck has appeared.
    model.holdManifestSaves();
    model.holdLibraryRestore();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new DeckHeader(model, *this);
    stack->addWidget(header_);

    auto* sections = new QWidget;
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(sectionSpacing);
    // The sections above the fold at the desk's starting size; the rest wait for the first
    // frame (buildLaterSections()).
    QWidget* contents[] = {new ImportPanel(model, *this), new DeckControlPanel(model), new MixerPanel(model),
                           new EffectsRackPanel(model)};
    for (int index = 0; index < 7; ++index) {
        sections_[index] =
            new GlassPanel(index < static_cast<int>(std::size(contents)) ? contents[index] : nullptr);
        column->addWidget(sections_[index]);
    }
    column->addStretch(1);

    column_ = new QScrollArea;
    column_->setVerticalScrollBar(new KeptScrollBar(Qt::Vertical));
    column_->setFrameShape(QFrame::NoFrame);
    column_->setWidgetResizable(true);
    column_->setFocusPolicy(Qt::NoFocus);
    column_->setMinimumHeight(smallestColumnHeight);
    // As wide as the deck's own width leaves beside the vertical bar: a window that wide or
    // wider never scrolls sideways; a narrower one scrolls the column, not the window.
    sections->setMinimumWidth(minimumWidth - column_->verticalScrollBar()->sizeHint().width());
    seeThrough(column_);
    seeThrough(column_->viewport());
    column_->setWidget(sections);
    // Set after setWidget(), which gives the widget a filled background.
    seeThrough(sections);
    stack->addWidget(column_, 1);

    footer_ = new DeckFooter(model);
    stack->addWidget(footer_);

    connect(&model, &VorlixViewModel::keyboardChanged, this, &VorlixDeckView::handleKeyboardChange);
    connect(&model, &VorlixViewModel::downloadChanged, this, &VorlixDeckView::handleDownloadChange);
    // Clicks land on the widget under the pointer, never on the deck: only an application
    // filter sees them all.
    qApp->installEventFilter(this);
}

VorlixDeckView::~VorlixDeckView() {
    qApp->removeEventFilter(this);
    // Nothing presented may outlive the model it acts on.
    delete resetAlert_;
    delete installAlert_;
    delete keyboardTrainer_;
    focusPasses_.clear();
}

VorlixViewModel::Environment
VorlixDeckView::FirstFrameFlashGate::gate(VorlixViewModel::Environment environment) {
    presenter_ = environment.flashPresenter;
    if (presenter_ != nullptr) {
        environment.flashPresenter = this;
    }
    return environment;
}

void VorlixDeckView::FirstFrameFlashGate::flash(const QString& title, const QString& subtitle, double meter,
                                                const QString& keyCaption, quint64 holdNanoseconds) {
    presenter_->flash(title, subtitle, meter, keyCaption, holdNanoseconds);
}

void VorlixDeckView::FirstFrameFlashGate::dismissAll() {
    presenter_->dismissAll();
}

void VorlixDeckView::FirstFrameFlashGate::prepare() {
    if (frameShown_) {
        presenter_->prepare();
    } else {
        preparationWanted_ = true;
    }
}

void VorlixDeckView::FirstFrameFlashGate::firstFrameShown() {
    frameShown_ = true;
    if (preparationWanted_ && presenter_ != nullptr) {
        preparationWanted_ = false;
        presenter_->prepare();
    }
}

QColor VorlixDeckView::padColor(int index) {
    static constexpr NamedColor colours[] = {NamedColor::red,    NamedColor::orange, NamedColor::yellow,
                                             NamedColor::green,  NamedColor::cyan,   NamedColor::blue,
                                             NamedColor::purple, NamedColor::pink};
    constexpr int count = static_cast<int>(std::size(colours));
    return Color::named(colours[((index % count) + count) % count]);
}

void VorlixDeckView::setEraseCueMode(bool on) {
    if (on != eraseCueMode_) {
        eraseCueMode_ = on;
        emit eraseCueModeChanged(on);
    }
}

void VorlixDeckView::setShowResetConfirm(bool show) {
    const bool rises = show && !showResetConfirm_;
    showResetConfirm_ = show;
    if (rises) {
        presentResetAlert();
    }
}

void VorlixDeckView::setShowKeyboardTrainer(bool show) {
    const bool rises = show && !showKeyboardTrainer_;
    showKeyboardTrainer_ = show;
    if (rises) {
        presentKeyboardTrainer();
    }
}

void VorlixDeckView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance of the screen.
    if (!event->spontaneous() && !appearPending_) {
        appearPending_ = true;
        // A window tall enough to show them has them in its first frame.
        if (!laterSectionsBelowTheFold()) {
            buildLaterSections();
        }
        // Should no frame come (a window the display never exposes), appear all the same.
        QTimer::singleShot(appearAfterFrameMilliseconds, this, &VorlixDeckView::appear);
    }
}

void VorlixDeckView::appear() {
    if (!appearPending_) {
        return;
    }
    appearPending_ = false;
    appearQueued_ = false;
    // A window the display never exposed has its flashes made ready all the same.
    flashGate_.firstFrameShown();
    model_->prepareAudioEngineIfNeeded();
    model_->installKeyboardMonitorIfNeeded();
    clearStartupYouTubeFieldFocusIfNeeded();
    model_->releaseManifestSaves();
    // After the engine and the keys: a pad played as the window shows waits for neither.
    buildLaterSections();
    // The restore of a large library is work of its own: not in the same stretch as the engine's.
    runOnALaterTurn(this, [this] { model_->releaseLibraryRestore(); });
    emit appeared();
}

void VorlixDeckView::handleKeyboardChange() {
    VorlixViewModel& model = *model_;
    if (model.keyboardShortcutsEnabled != seenShortcutsEnabled_) {
        seenShortcutsEnabled_ = model.keyboardShortcutsEnabled;
        model.installKeyboardMonitorIfNeeded();
    }
    if (model.youtubeFocusTick != seenFocusTick_) {
        seenFocusTick_ = model.youtubeFocusTick;
        youtubeFieldFocused_.setFocused(true);
    }
    if (model.keyboardTrainerRequested != seenTrainerRequest_) {
        seenTrainerRequest_ = model.keyboardTrainerRequested;
        if (seenTrainerRequest_) {
            setShowKeyboardTrainer(true);
            model.keyboardTrainerRequested = false;
        }
    }
}

void VorlixDeckView::handleDownloadChange() {
    const bool wanted = model_->showYTDLPInstallAlert;
    if (wanted && installAlert_ == nullptr) {
        presentInstallAlert();
    } else if (!wanted && installAlert_ != nullptr) {
        installAlert_->close();
    }
}

void VorlixDeckView::clearStartupYouTubeFieldFocusIfNeeded() {
    // One task per appearance, never cancelled: a pass after 120 ms, another 350 ms later.
    auto first = model_->clock().makeTimer();
    first->start(nanoseconds(firstFocusPassSeconds), false, [this] {
        clearStartupTextFocusPass(false);
        if (didClearStartupTextFocus_) {
            return;
        }
        auto second = model_->clock().makeTimer();
        second->start(nanoseconds(secondFocusPassSeconds), false,
                      [this] { clearStartupTextFocusPass(true); });
        focusPasses_.push_back(std::move(second));
    });
    focusPasses_.push_back(std::move(first));
}

void VorlixDeckView::clearStartupTextFocusPass(bool last) {
    if (didClearStartupTextFocus_) {
        return;
    }
    clearTextFocus();
    if (last) {
        didClearStartupTextFocus_ = true;
    }
}

void VorlixDeckView::clearTextFocus() {
    youtubeFieldFocused_.setFocused(false);
    QWidget* window = QApplication::activeWindow();
    if (window == nullptr) {
        window = this->window();
    }
    if (window != nullptr && ShortcutGate::isTextInput(window->focusWidget())) {
        window->focusWidget()->clearFocus();
    }
}

void VorlixDeckView::keyPressEvent(QKeyEvent* event) {
    // Escape in the link field, which passes it on, gives the keys back to the desk.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        ShortcutGate::isTextInput(QApplication::focusWidget()) && isAncestorOf(QApplication::focusWidget())) {
        clearTextFocus();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool VorlixDeckView::eventFilter(QObject* watched, QEvent* event) {
    // A click on anything in the deck's window but a text field takes the keys out of the
    // field, as on any desktop; the desk's controls take no focus of their own to do it.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* clicked = static_cast<QWidget*>(watched);
        QWidget* focused = QApplication::focusWidget();
        if (focused != nullptr && clicked->window() == window() && focused->window() == window() &&
            ShortcutGate::isTextInput(focused) && !withinTextInput(clicked)) {
            clearTextFocus();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool VorlixDeckView::withinTextInput(const QWidget* widget) {
    for (; widget != nullptr && !widget->isWindow(); widget = widget->parentWidget()) {
        if (ShortcutGate::isTextInput(widget)) {
            return true;
        }
    }
    return false;
}

void VorlixDeckView::presentResetAlert() {
    resetAlert_ = presentAlert(
        this, QStringLiteral("Reset Everything?"),
        QStringLiteral("This will stop all playback and reset all effects to default."),
        {{QStringLiteral("Cancel"), AlertButton::Role::cancel, {}},
         {QStringLiteral("Reset"), AlertButton::Role::destructive, [this] { model_->resetAll(); }}},
        [this] {
            resetAlert_ = nullptr;
            showResetConfirm_ = false;
        });
}

void VorlixDeckView::presentInstallAlert() {
    const QString message = QStringLiteral("To download from YouTube, you need to install yt-dlp first.\n\n"
                                           "Option 1: Click 'Auto-Install' (recommended)\n"
                                           "Option 2: Open Terminal and run: %1\n\n"
                                           "Or click 'Copy Command' to copy the command.")
                                .arg(installCommand);
    installAlert_ = presentAlert(
        this, QStringLiteral("Install yt-dlp Required"), message,
        {{QStringLiteral("Auto-Install"), AlertButton::Role::plain, [this] { model_->autoInstallYTDLP(); }},
         {QStringLiteral("Copy Command"), AlertButton::Role::plain,
          [] { QGuiApplication::clipboard()->setText(installCommand); }},
         {QStringLiteral("OK"), AlertButton::Role::cancel, {}}},
        [this] {
            installAlert_ = nullptr;
            model_->showYTDLPInstallAlert = false;
        });
}

void VorlixDeckView::presentKeyboardTrainer() {
    auto* trainer = new VorlixKeyboardTrainerView(this);
    trainer->setAttribute(Qt::WA_DeleteOnClose);
    connect(trainer, &QDialog::finished, this, [this] { showKeyboardTrainer_ = false; });
    keyboardTrainer_ = trainer;
    trainer->open();
}

GlassPanel* VorlixDeckView::laterSection(int index) const {
    // Built on first use: asking for a section is asking for what it holds.
    const_cast<VorlixDeckView*>(this)->buildLaterSections();
    return sections_[index];
}

bool VorlixDeckView::laterSectionsBelowTheFold() const {
    // The sections above are laid out in full, so the first later section already stands
    // where its content will.
    column_->widget()->layout()->activate();
    const int top = sections_[4]->mapTo(column_->viewport(), QPoint(0, 0)).y();
    return top >= column_->viewport()->height();
}

// The waveform, pads and sequencer sections lie below the fold at the desk's starting size;
// building them (their widgets, fonts and layout) costs the first frame about 9 ms.
void VorlixDeckView::buildLaterSections() {
    if (sections_[4]->content() != nullptr) {
        return;
    }
    VorlixViewModel& model = *model_;
    sections_[4]->setContent(new WaveformPanel(model, *this));
    sections_[5]->setContent(new PadsPanel(model));
    sections_[6]->setContent(new SequencerPanel(model));
    if (isVisible()) {
        // Shown and laid out before this returns, as if built with the rest, rather than on
        // later turns of the event loop.
        for (int index = 4; index < 7; ++index) {
            sections_[index]->content()->show();
        }
        column_->widget()->layout()->activate();
        // The column's scroll range counts them too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

void VorlixDeckView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A window manager may make the window taller between its showing and its first frame.
    if (isVisible() && !framePainted_ && sections_[4]->content() == nullptr && !laterSectionsBelowTheFold()) {
        buildLaterSections();
    }
}

void VorlixDeckView::paintBackdrop(QPainter& painter) const {
    GridPattern::paintBackdrop(painter, rect(), Color::hex(u"0a0a0f"), Color::hex(u"1a1a2e"),
                               Color::hex(u"0f0f1a"), 0.03);
}

void VorlixDeckView::paintEvent(QPaintEvent* event) {
    if (appearPending_ && !appearQueued_) {
        appearQueued_ = true;
        // Right after this frame, once the sections have painted too, in a turn of its own.
        runOnALaterTurn(this, [this] { appear(); });
    }
    if (!framePainted_) {
        framePainted_ = true;
        // The flash windows are made once this frame is up.
        runOnALaterTurn(this, [this] { flashGate_.firstFrameShown(); });
    }
    QPainter painter(this);
    backdrop_.paint(
        painter, event->region(), size(), devicePixelRatioF(),
        [this](QPainter& picture) { paintBackdrop(picture); }, this);
}

} // namespace vorlix
