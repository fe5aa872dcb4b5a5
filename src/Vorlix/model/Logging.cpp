/*
 * Defines the vorlixAudio logging category, under the name "vorlix.audio", that Logging.h
 * declares.
 */
#include "Vorlix/model/Logging.h"

namespace vorlix {

Q_LOGGING_CATEGORY(vorlixAudio, "vorlix.audio")

} // namespace vorlix
