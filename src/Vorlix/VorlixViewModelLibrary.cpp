// The track library: restore, folder scan and manifest, file picker and removal.
#include "Vorlix/VorlixViewModel.h"

namespace vorlix {

void VorlixViewModel::loadSavedDownloads() {}

} // namespace vorlix
