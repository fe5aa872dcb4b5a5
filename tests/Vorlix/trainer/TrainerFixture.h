#pragma once

#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/MarkdownText.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/trainer/VorlixKeyboardTrainerView.h"

#include "Vorlix/support/ManualAnimationDriver.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <memory>

namespace vorlix::test {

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
