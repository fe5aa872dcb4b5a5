#pragma once

#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/support/FakeKeyboardHost.h"
#include "Vorlix/support/ModelFixture.h"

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
    // Shows the deck at its minimum size and waits until it has appeared (its first
    // frame painted, the engine prepared, the monitors installed).
    void show() {
        QSignalSpy appeared(deck.get(), &VorlixDeckView::appeared);
        deck->resize(VorlixDeckView::minimumWidth, VorlixDeckView::minimumHeight);
        deck->show();
        ASSERT_TRUE(appeared.wait(5000)) << "the deck never appeared";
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
