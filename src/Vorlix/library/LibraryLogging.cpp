/*
 * Gives the declared vorlixLibrary category its one definition.
 */
#include "Vorlix/library/LibraryLogging.h"

namespace vorlix {

Q_LOGGING_CATEGORY(vorlixLibrary, "vorlix.library")

} // namespace vorlix
