#pragma once

#include "BenchSupport.h"

#include "Vorlix/deck/VorlixDeckView.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace vorlix::bench {

// The deck shown at its minimum size on the offscreen platform and laid out, so each section
// has the size it has on screen; its output on `makeOutputDevice` (an offline device when
// none is given).
struct ShownDeck {
    explicit ShownDeck(std::function<std::unique_ptr<audio::AudioDevice>()> makeOutputDevice = {})
        : deck(offlineDeskEnvironment(documents.path(), std::move(makeOutputDevice))) {
        deck.resize(VorlixDeckView::minimumWidth, VorlixDeckView::minimumHeight);
        deck.show();
        QCoreApplication::processEvents();
    }

    // Scrolls the deck's column until `widget` is in view, and lays it out there.
    void bringIntoView(QWidget* widget) {
        deck.sectionColumn()->ensureWidgetVisible(widget, 0, 0);
        QCoreApplication::processEvents();
    }

    QTemporaryDir documents;
    VorlixDeckView deck;
};

} // namespace vorlix::bench
