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
      model_(std::make_unique<VorlixViewModel>(std::move(environment))),
      seenShortcutsEnabled_(model_->keyboardShortcutsEnabled), seenFocusTick_(model_->youtubeFocusTick),
      seenTrainerRequest_(model_->keyboardTrainerRequested),
      startup_(*this, model_->clock(), startupSteps()) {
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
    // The sections above the fold at the desk's starting size; the lower ones get their
    // content once the first frame is up (makeLowerSections()).
    importSection_ = new GlassPanel(new ImportPanel(model, *this));
    mainDeckSection_ = new GlassPanel(new DeckControlPanel(model));
    mixerStripSection_ = new GlassPanel(new MixerPanel(model));
    effectsRackSection_ = new GlassPanel(new EffectsRackPanel(model));
    waveformSection_ = new GlassPanel(nullptr);
    padsSection_ = new GlassPanel(nullptr);
    sequencerSection_ = new GlassPanel(nullptr);
    for (GlassPanel* section : {importSection_, mainDeckSection_, mixerStripSection_, effectsRackSection_,
                                waveformSection_, padsSection_, sequencerSection_}) {
        column->addWidget(section);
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

    connect(&startup_, &DeckStartup::appeared, this, &VorlixDeckView::appeared);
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

std::vector<DeckStartup::Step> VorlixDeckView::startupSteps() {
    return {
        // First: a pad played as the window shows waits for nothing else.
        {appearanceStep, [this] { appear(); }, true},
        {lowerSectionsStep, [this] { makeLowerSections(); }},
        // Making the flash windows costs a frame tens of milliseconds.
        {flashWindowsStep, [this] { model_->prepareFlashes(); }},
        // The library's restore ends with a durable save; no frame waits on the disk.
        {librarySaveStep, [this] { model_->releaseManifestSaves(); }},
        // Restoring a large library never lengthens the turns that bring the desk up.
        {libraryRestoreStep, [this] { model_->releaseLibraryRestore(); }},
    };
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
    if (!event->spontaneous()) {
        // A window tall enough to show them has them in its first frame.
        if (!lowerSectionsBelowTheFold()) {
            buildLowerSections();
        }
        startup_.screenShown();
    }
}

void VorlixDeckView::appear() {
    model_->prepareAudioEngineIfNeeded();
    model_->installKeyboardMonitorIfNeeded();
    clearStartupYouTubeFieldFocusIfNeeded();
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

bool VorlixDeckView::lowerSectionsBelowTheFold() const {
    // The sections above are laid out in full, so the first lower section already stands
    // where its content will.
    column_->widget()->layout()->activate();
    const int top = waveformSection_->mapTo(column_->viewport(), QPoint(0, 0)).y();
    return top >= column_->viewport()->height();
}

void VorlixDeckView::buildLowerSections() {
    startup_.runNow(lowerSectionsStep);
}

// The waveform, pads and sequencer sections lie below the fold at the desk's starting size;
// building them (their widgets, fonts and layout) costs the first frame about 9 ms.
void VorlixDeckView::makeLowerSections() {
    VorlixViewModel& model = *model_;
    waveformSection_->setContent(new WaveformPanel(model, *this));
    padsSection_->setContent(new PadsPanel(model));
    sequencerSection_->setContent(new SequencerPanel(model));
    if (isVisible()) {
        // Shown and laid out before this returns, as if built with the rest, rather than on
        // later turns of the event loop.
        for (GlassPanel* section : {waveformSection_, padsSection_, sequencerSection_}) {
            section->content()->show();
        }
        column_->widget()->layout()->activate();
        // The column's scroll range counts them too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

void VorlixDeckView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A window manager may make the window taller between its showing and its first frame.
    if (isVisible() && startup_.phase() == DeckStartup::Phase::made &&
        waveformSection_->content() == nullptr && !lowerSectionsBelowTheFold()) {
        buildLowerSections();
    }
}

void VorlixDeckView::paintBackdrop(QPainter& painter) const {
    GridPattern::paintBackdrop(painter, rect(), Color::hex(u"0a0a0f"), Color::hex(u"1a1a2e"),
                               Color::hex(u"0f0f1a"), 0.03);
}

void VorlixDeckView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    backdrop_.paint(
        painter, event->region(), size(), devicePixelRatioF(),
        [this](QPainter& picture) { paintBackdrop(picture); }, this);
}

} // namespace vorlix
