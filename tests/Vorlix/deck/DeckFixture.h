#pragma once

#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/support/FakeKeyboardHost.h"
#include "Vorlix/support/ModelFixture.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace vorlix::test {

// A deck screen whose model runs on the offline device and the hand-moved clock, with
// key monitors that only count. Not shown until a test shows it.
struct DeckFixture {
    explicit DeckFixture(const ModelFixture::Adjust& adjust = {}) {
        deck = std::make_unique<VorlixDeckView>(
            desk.environment(256, [&](VorlixViewModel::Environment& environment) {
                environment.keyboardHost = &keys;
                if (adjust) {
                    adjust(environment);
                }
            }));
    }

    VorlixViewModel& model() { return deck->model(); }
    // Shows the deck at its own size, or at `size`, and waits until it has appeared (its
    // first frame painted, the engine prepared, the monitors installed, the lower sections
    // built).
    void show(QSize size = QSize(VorlixDeckView::minimumWidth, VorlixDeckView::minimumHeight)) {
        QSignalSpy appeared(deck.get(), &VorlixDeckView::appeared);
        deck->resize(size);
        deck->show();
        ASSERT_TRUE(appeared.wait(20000)) << "the deck never appeared";
    }
    // Scrolls the section column to its end.
    void scrollToEnd() {
        QScrollBar* bar = deck->sectionColumn()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    ManualClock& clock() { return *desk.clock; }
    // How often the shortcut monitors were installed (each install adds a global and a
    // local monitor).
    int monitorInstalls() const { return static_cast<int>((keys.next - 1) / 2); }

    ModelFixture desk{ModelFixture::WithoutModel{}};
    FakeKeyboardHost keys;
    std::unique_ptr<VorlixDeckView> deck;
};

} // namespace vorlix::test
