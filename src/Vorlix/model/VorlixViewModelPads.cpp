// The eight drum pads.
#include "Vorlix/model/VorlixViewModel.h"

#include "audio/nodes/PlayerNode.h"

#include <algorithm>

namespace vorlix {

void VorlixViewModel::triggerPad(int index, bool showPerformOverlay, const QString& keyCaption) {
    prepareAudioEngineIfNeeded();
    if (index < 0 || index >= static_cast<int>(nodes_.padPlayers.size()) ||
        index >= static_cast<int>(padBuffers_.size())) {
        return;
    }
    const auto& player = nodes_.padPlayers[static_cast<std::size_t>(index)];
    if (!player->isPlaying()) {
        // Does nothing while the engine is stopped after a failed start.
        player->play();
    }
    // Queued behind the hit still playing on this pad; never cuts it.
    player->scheduleBuffer(padBuffers_[static_cast<std::size_t>(index)]);

    if (showPerformOverlay && index < padLabels().size()) {
        const QString number = QString::number(index + 1);
        const QString caption = keyCaption.isEmpty() ? QStringLiteral("Pad ") + number : keyCaption;
        const QString title = QStringLiteral("PAD · ") + padLabels()[index].toUpper();
        const QString subtitle = QStringLiteral("One-shot · slot ") + number;
        const double meter = std::min(1.0, 0.52 + 0.045 * index);
        flashPresenter().flash(title, subtitle, meter, caption);
    }
}

} // namespace vorlix
