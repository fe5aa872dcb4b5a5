// The eight drum pads.
#include "Vorlix/model/DrumPads.h"

#include "Vorlix/model/DeskAudio.h"
#include "Vorlix/model/VorlixFlashPresenter.h"

#include "audio/nodes/PlayerNode.h"

#include <algorithm>
#include <utility>

namespace vorlix {

DrumPads::DrumPads(std::function<void()> prepareAudioEngine, DeskAudio& audio, VorlixFlashPresenter& flashes)
    : prepareAudioEngine_(std::move(prepareAudioEngine)), audio_(audio), flashes_(flashes) {}

const QStringList& DrumPads::labels() {
    static const QStringList names = {
        QStringLiteral("Kick"), QStringLiteral("Snare"), QStringLiteral("Hat"),  QStringLiteral("Clap"),
        QStringLiteral("Bass"), QStringLiteral("Riser"), QStringLiteral("Chop"), QStringLiteral("Horn")};
    return names;
}

void DrumPads::trigger(int index, bool showPerformOverlay, const QString& keyCaption) {
    // The engine is readied before the bounds check, so even a rejected index prepares it.
    prepareAudioEngine_();
    const auto& players = audio_.nodes().padPlayers;
    const auto& buffers = audio_.padBuffers();
    // The index must fit both the built pads and the loaded buffers; before build() there are no
    // players, so every hit is ignored.
    if (index < 0 || index >= static_cast<int>(players.size()) || index >= static_cast<int>(buffers.size())) {
        return;
    }
    const auto& player = players[static_cast<std::size_t>(index)];
    if (!player->isPlaying()) {
        // Does nothing while the engine is stopped after a failed start.
        player->play();
    }
    // Queued behind the hit still playing on this pad; never cuts it.
    player->scheduleBuffer(buffers[static_cast<std::size_t>(index)]);

    // The size of the labels list also guards the label lookup below.
    if (showPerformOverlay && index < labels().size()) {
        const QString number = QString::number(index + 1);
        // An empty caption falls back to the pad number: index 2 gives "Pad 3".
        const QString caption = keyCaption.isEmpty() ? QStringLiteral("Pad ") + number : keyCaption;
        const QString title = QStringLiteral("PAD · ") + labels()[index].toUpper();
        const QString subtitle = QStringLiteral("One-shot · slot ") + number;
        // The meter rises with the pad: 0.52 for pad 0 and 0.52 + 0.045 × 7 = 0.835 for pad 7, so
        // the cap at 1.0 is never reached with eight pads.
        const double meter = std::min(1.0, 0.52 + 0.045 * index);
        flashes_.flash(title, subtitle, meter, caption);
    }
}

} // namespace vorlix
