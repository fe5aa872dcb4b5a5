#pragma once

#include "Vorlix/kit/LabelButton.h"

namespace vorlix {

// The setup screen's two button styles (the accent-filled buttons are drawn by their cards):
// a dark outlined button for a secondary action, dimmed to 0.8 while held, and a dim text
// button for skipping, dimmed to 0.6.
struct SetupButtonStyles {
    static LabelButton::Look secondary();
    static LabelButton::Look skip();
};

} // namespace vorlix
