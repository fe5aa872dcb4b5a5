#pragma once

#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/MarkdownText.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/trainer/VorlixKeyboardTrainerView.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <memory>

namespace vorlix::test {

// Animation time that moves only when a test moves it, in frames of 1/60 s: the springs
// and entrances of a screen run the same on a busy machine as on an idle one.
class ManualAnimationDriver : public QAnimationDriver {
  public:
    ManualAnimationDriver() {
        connect(this, &QAnimationDriver::started, this, [this] { startedAt_ = now_; });
        install();
    }
    ~ManualAnimationDriver() override { uninstall(); }

    qint64 elapsed() const override { return now_ - startedAt_; }

    void advanceBy(int milliseconds) {
        // Animations started since the last frame join at the next one.
        QCoreApplication::processEvents();
        for (int passed = 0; passed < milliseconds;) {
            const int frame = std::min(16, milliseconds - passed);
            now_ += frame;
            passed += frame;
            advance();
        }
        QCoreApplication::processEvents();
    }

  private:
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
};

// A trainer sheet on its own (it holds nothing of the desk), shown at its smallest size.
struct TrainerFixture {
    explicit TrainerFixture(QSize size = {VorlixKeyboardTrainerView::minimumSheetWidth,
                                          VorlixKeyboardTrainerView::minimumSheetHeight}) {
        sheet->resize(size);
        sheet->show();
        QCoreApplication::processEvents();
    }

    void click(LabelButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Long enough for every spring of the sheet to come to rest.
    void settle() { animations.advanceBy(2000); }
    // Pages forward with Next up to `step`, then lets everything come to rest.
    void goTo(int step) {
        while (sheet->step() < step) {
            click(sheet->nextButton());
        }
        settle();
    }
    QWidget* pageContent(int step) const { return sheet->page(step)->widget(); }

    ManualAnimationDriver animations;
    std::unique_ptr<VorlixKeyboardTrainerView> sheet = std::make_unique<VorlixKeyboardTrainerView>();
};

// The widgets of type T under `parent`, top to bottom and left to right as they show.
template <typename T> QList<T*> inReadingOrder(QWidget* parent, QWidget* frame) {
    QList<T*> found = parent->findChildren<T*>();
    std::sort(found.begin(), found.end(), [frame](T* left, T* right) {
        const QPoint a = left->mapTo(frame, QPoint());
        const QPoint b = right->mapTo(frame, QPoint());
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    return found;
}

} // namespace vorlix::test
