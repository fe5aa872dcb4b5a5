#pragma once

#include "Vorlix/model/KeyboardEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vorlix {

// The control a key last nudged, which the tuning pulse lights.
enum class TuningPulseTarget { master, bpm, importLevel, postFX };

// A row of the shortcut catalogue: the key as the dispatcher reads it (lower case,
// " " for Space), what it does, its modifiers and its caption ("Ctrl+A", "Space").
struct ShortcutEntry {
    QString key;
    QString action;
    KeyModifiers modifiers;
    QString caption;
};

// A row of the trainer's shortcut map; its texts name keys as this desktop does.
struct ShortcutTrainerRow {
    QString keys;
    QString title;
    QString detail;
};

// The keyboard's tables and the texts its banner shows; the model offers them to the screens.
struct KeyboardShortcuts {
    // The digit and the letter key of each pad, in pad order.
    static const QStringList& padKeyDigits();
    static const QStringList& padKeyLetters();
    // Every monitored key, and the shortcut map.
    static const QList<ShortcutEntry>& allShortcuts();
    static const QList<ShortcutTrainerRow>& trainerRows();
    // A level of 0...1 as whole per cent, rounded as printf's "%.0f%%" rounds.
    static QString levelPercentText(double level);
    // The rack's make-up gain as "%.2f×" ("1.00×").
    static QString makeupGainText(double gain);
};

} // namespace vorlix
