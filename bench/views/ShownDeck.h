#pragma once

#include "BenchSupport.h"

#include "Vorlix/deck/VorlixDeckView.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace vorlix::bench {

// The deck shown at its minimum size on the offscreen platform, laid out and appeared (its
// start-up run), so each section has its content and the size it has on screen; its output
// on `makeOutputDevice` (an offline device when none is given), its surroundings changed by
// `adjust` when one is given.
struct ShownDeck {
    explicit ShownDeck(std::function<std::unique_ptr<audio::AudioDevice>()> makeOutputDevice = {},
                       const std::function<void(VorlixViewModel::Environment&)>& adjust = {})
        : deck(adjusted(offlineDeskEnvironment(documents.path(), std::move(makeOutputDevice)), adjust)) {
        deck.resize(VorlixDeckView::minimumWidth, VorlixDeckView::minimumHeight);
        QEventLoop appeared;
        QObject::connect(&deck, &VorlixDeckView::appeared, &appeared, &QEventLoop::quit);
        QTimer::singleShot(5000, &appeared, &QEventLoop::quit);
        deck.show();
        appeared.exec();
        QCoreApplication::processEvents();
    }

    // Scrolls the deck's column until `widget` is in view, and lays it out there.
    void bringIntoView(QWidget* widget) {
        deck.sectionColumn()->ensureWidgetVisible(widget, 0, 0);
        QCoreApplication::processEvents();
    }

    static VorlixViewModel::Environment
    adjusted(VorlixViewModel::Environment environment,
             const std::function<void(VorlixViewModel::Environment&)>& adjust) {
        if (adjust) {
            adjust(environment);
        }
        return environment;
    }

    QTemporaryDir documents;
    VorlixDeckView deck;
};

} // namespace vorlix::bench
