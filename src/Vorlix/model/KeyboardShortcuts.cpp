// The keyboard's tables: the pads' keys, the shortcut catalogue, the trainer's map and the
// banner's texts.
#include "Vorlix/model/KeyboardShortcuts.h"

#include "Vorlix/model/KeyCaptions.h"
#include "Vorlix/model/NumberText.h"

#include <array>
#include <tuple>

namespace vorlix {

// Built once on the first call and handed out by reference. The eight entries are "1" to "8", and
// entry n is the digit key of pad n+1.
const QStringList& KeyboardShortcuts::padKeyDigits() {
    static const QStringList digits{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                    QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                    QStringLiteral("7"), QStringLiteral("8")};
    return digits;
}

// Kept index-aligned with padKeyDigits(), so "1" and "q" both belong to the first pad and "8" and
// "i" to the last.
const QStringList& KeyboardShortcuts::padKeyLetters() {
    static const QStringList letters{QStringLiteral("q"), QStringLiteral("w"), QStringLiteral("e"),
                                     QStringLiteral("r"), QStringLiteral("t"), QStringLiteral("y"),
                                     QStringLiteral("u"), QStringLiteral("i")};
    return letters;
}

// Built once by the lambda below and kept in row order. A key alone does not identify a row. "y"
// and "r" each appear twice: plain they hit pads 6 and 4, and with Ctrl they focus the YouTube
// field and reset effects. Only the key together with its modifiers tells the rows apart.
const QList<ShortcutEntry>& KeyboardShortcuts::allShortcuts() {
    static const QList<ShortcutEntry> entries = [] {
        // Empty flags mean the shortcut wants no modifier at all. Ctrl is the only command
        // modifier these rows use.
        const KeyModifiers none;
        const KeyModifiers command = KeyModifier::ctrl;
        // The size 29 must match the number of rows. Listing more rows than the size fails to
        // compile, so adding a shortcut means raising this count too.
        const std::array<std::tuple<const char*, const char*, KeyModifiers>, 29> rows{{
            {"1", "Pad 1 - Kick", none},       {"2", "Pad 2 - Snare", none},
            {"3", "Pad 3 - Hat", none},        {"4", "Pad 4 - Clap", none},
            {"5", "Pad 5 - Bass", none},       {"6", "Pad 6 - Riser", none},
            {"7", "Pad 7 - Chop", none},       {"8", "Pad 8 - Horn", none},
            {"q", "Pad 1 - Kick", none},       {"w", "Pad 2 - Snare", none},
            {"e", "Pad 3 - Hat", none},        {"r", "Pad 4 - Clap", none},
            {"t", "Pad 5 - Bass", none},       {"y", "Pad 6 - Riser", none},
            {"u", "Pad 7 - Chop", none},       {"i", "Pad 8 - Horn", none},
            {" ", "Play/Pause", none},         {"s", "Stop All", none},
            {"a", "Add Audio File", command},  {"y", "Focus YouTube URL", command},
            {"r", "Reset Effects", command},   {"m", "Toggle Metronome", none},
            {"[", "Decrease BPM", none},       {"]", "Increase BPM", none},
            {"-", "Master Volume Down", none}, {"=", "Master Volume Up", none},
            {"b", "Bold PA mix", none},        {"j", "Test tone", none},
            {"l", "Keyboard training", none},
        }};
        QList<ShortcutEntry> list;
        for (const auto& [key, action, modifiers] : rows) {
            // Converted once because the same string serves both as the entry's key and as the
            // input to its caption.
            const QString keyString = QString::fromUtf8(key);
            // Each caption is derived from the row's own key and modifiers, so a caption and the
            // key it names cannot disagree.
            list.push_back({keyString, QString::fromUtf8(action), modifiers,
                            KeyCaptions::shortcutKeyLabel(keyString, modifiers)});
        }
        return list;
    }();
    return entries;
}

// Built once and returned by reference, like the catalogue above.
const QList<ShortcutTrainerRow>& KeyboardShortcuts::trainerRows() {
    static const QList<ShortcutTrainerRow> rows = [] {
        // Each row holds its keys, its title and its detail text. Sixteen rows must match the
        // size, as with the catalogue.
        const std::array<std::array<const char*, 3>, 16> texts{{
            {"—", "Waveform tags",
             "Chips over the wave list import speed, rack FX, master tone, and pans for uploaded + YouTube "
             "tracks."},
            {"1–8  Q–I", "Pads", "Drum pads; only when a text field is not focused."},
            {"Space", "Transport", "Play / pause transport clock."},
            {"S", "Stop", "Stop imports, multi-track, sequencer, transport."},
            {"M", "Metronome blend", "Same as transport play/pause for beat."},
            {"[  ]", "BPM", "Down / up by 5 BPM."},
            {"-  =", "Master", "Lower / raise main output."},
            {"⌘A", "Import", "Open file picker — same FX rack as YouTube downloads."},
            {"⌘Y", "YouTube", "Focus the download URL field."},
            {"⌘R", "Reset FX", "Reset creative rack + master tone."},
            {"B", "Bold PA", "Pump mix bus for music + imports."},
            {"J", "Test tone", "Short beep on the master bus."},
            {"L", "Training", "Open this keyboard lesson."},
            {"↑  ↓", "Fine nudge",
             "After almost any key, within ~1.2s: ↑ / ↓ nudge master (or T / [ / ] = tempo, I = import, E = "
             "rack makeup)."},
            {"⌥↑ ⌥↓", "BPM ±1", "Hold Option with arrows — no chord needed."},
            {"⇧↑ ⇧↓", "Import ±", "Shift + arrows nudges import bus level."},
        }};
        QList<ShortcutTrainerRow> list;
        for (const auto& [keys, title, detail] : texts) {
            // Only the keys and the detail text go through platformText; titles are used as
            // written. The arrow row's "~1.2s" sits beside fineAdjustArmSeconds, but nothing here
            // ties the text to that value.
            list.push_back({KeyCaptions::platformText(QString::fromUtf8(keys)), QString::fromUtf8(title),
                            KeyCaptions::platformText(QString::fromUtf8(detail))});
        }
        return list;
    }();
    return rows;
}

// No clamping happens here: a level of 1.5 reads 150%, and 0.5 reads 50%.
QString KeyboardShortcuts::levelPercentText(double level) {
    // "%.0f%%": rounded as printf rounds, so 0.825 (82.5 per cent) reads 82%.
    return NumberText::fixed(level * 100.0, 0) + QLatin1Char('%');
}

// Two decimals and then the multiplication sign U+00D7, so a gain of 0.5 reads "0.50×".
QString KeyboardShortcuts::makeupGainText(double gain) {
    // "%.2f×".
    return NumberText::fixed(gain, 2) + QChar(0x00D7);
}

} // namespace vorlix
