#pragma once

#include "Vorlix/model/VorlixViewModel.h"

namespace vorlix {

// The model's environment as the desk runs it: the system's services, with flashes
// on the overlay presenter, the application's key monitors, the disco lights, the open
// panel for audio files and the desktop's opener.
VorlixViewModel::Environment appEnvironment();

// The open panel: several audio files, no folders, modal to the active window without
// blocking the event loop.
// `picked` runs with the chosen paths unless `context` is gone by then.
void pickAudioFilesWithDialog(QObject* context, std::function<void(QStringList picked)> picked);

} // namespace vorlix
