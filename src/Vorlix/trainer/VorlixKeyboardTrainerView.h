#pragma once

#include "Vorlix/kit/Spring.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>

#include <array>

class QScrollArea;
class QStackedWidget;

namespace vorlix {

class GlowEffect;
class LabelButton;
class MarkdownText;
class TrainerProgressHeader;

// The keyboard trainer sheet, opened by the header's KEYS button and the L shortcut: six
// pages shown one at a time between a progress header and a bottom bar with Back and
// Next (Done on the last page), under a bar with the title and Close. Four lessons
// (tuning, the shared effects path, imports, a hands-on checklist), the shortcut map and
// every monitored key. It holds nothing of the desk and changes nothing outside itself;
// the shortcuts keep working while it is open, since its lessons ask for the keys.
// Each opening is a new sheet, so it always starts on the first page.
class VorlixKeyboardTrainerView : public QDialog {
    Q_OBJECT

  public:
    static constexpr int stepCount = 6;
    static constexpr int minimumSheetWidth = 560;
    static constexpr int minimumSheetHeight = 620;
    static constexpr int pagePadding = 24;
    // The checklist rows of the hands-on page come in one after another on one spring.
    static constexpr Spring checklistSpring{0.5, 0.85};
    static constexpr double checklistStaggerSeconds = 0.05;

    explicit VorlixKeyboardTrainerView(QWidget* parent = nullptr);
    ~VorlixKeyboardTrainerView() override;

    // The page shown, 0 to stepCount - 1.
    int step() const { return step_; }
    // The title of a page; empty outside 0 to stepCount - 1.
    static QString stepTitle(int step);

    LabelButton* closeButton() const { return closeButton_; }
    LabelButton* backButton() const { return backButton_; }
    LabelButton* nextButton() const { return nextButton_; }
    LabelButton* doneButton() const { return doneButton_; }
    TrainerProgressHeader* progressHeader() const { return progressHeader_; }
    QWidget* bottomBar() const { return bottomBar_; }
    // A page's scroll area once the page has been shown (pages are built when first
    // shown), else null.
    QScrollArea* page(int step) const;
    // The checklist rows' entrance, running for a while after the hands-on page appears.
    const QVariantAnimation& checklistEntrance() const { return checklistEntrance_; }
    // How each checklist row is drawn now (offset and opacity), top to bottom.
    QList<const GlowEffect*> checklistRows() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct ChecklistRow {
        QWidget* row;
        GlowEffect* effect;
        double delay;
    };

    void setStep(int step);
    QScrollArea* buildPage(int step);
    void startChecklistEntrance();
    void presentChecklist(double seconds);

    // The pages.
    QWidget* tuningIntroStep();
    QWidget* signalPathStep();
    QWidget* effectsAndImportsStep();
    QWidget* handsOnStep();
    QWidget* shortcutMapStep();
    QWidget* allKeysStep();

    // The pieces the pages are built from.
    static QWidget* heroTitle(const QString& title, const QString& subtitle);
    static QWidget* tipCard(const QString& icon, const QString& title, const QString& body);
    static QWidget* pathCard(const QString& title, const QColor& tint, QStringList items,
                             const QString& symbol);
    QWidget* trainingStepAnimated(const QString& number, const QString& text, double delay);
    static MarkdownText* markdownText(const QString& source, const QFont& font, const QColor& colour);
    // A text key looked up in the application's translations, its key glyphs named as
    // this desktop names them.
    static QString localized(const char* key);

    int step_ = 0;
    TrainerProgressHeader* progressHeader_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::array<QScrollArea*, stepCount> builtPages_{};
    QWidget* bottomBar_ = nullptr;
    LabelButton* closeButton_ = nullptr;
    LabelButton* backButton_ = nullptr;
    LabelButton* nextButton_ = nullptr;
    LabelButton* doneButton_ = nullptr;
    QList<ChecklistRow> checklist_;
    QVariantAnimation checklistEntrance_;
};

} // namespace vorlix
