#pragma once

// The tray popover's components: its titled container and the tray icon view, the
// setting rows, statistic rows and the shortcut badge.
#include "SharedUI/ActionRow.h"
#include "SharedUI/Binding.h"
#include "SharedUI/MenuBarIconView.h"
#include "SharedUI/MenuPopoverContainer.h"
#include "SharedUI/SettingsRow.h"
#include "SharedUI/ShortcutBadge.h"
#include "SharedUI/SliderRow.h"
#include "SharedUI/StatColumn.h"
#include "SharedUI/StatRow.h"
