/*
 * Defines the logging category for library messages, named vorlix.library.
 */
#include "Vorlix/LibraryLogging.h"

namespace vorlix {

Q_LOGGING_CATEGORY(vorlixLibrary, "vorlix.library")

} // namespace vorlix
