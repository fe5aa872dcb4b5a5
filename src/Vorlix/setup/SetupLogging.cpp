/*
 * Defines the "vorlix.setup" category that setup diagnostics are logged under.
 */
#include "Vorlix/setup/SetupLogging.h"

namespace vorlix {

Q_LOGGING_CATEGORY(vorlixSetup, "vorlix.setup")

} // namespace vorlix
