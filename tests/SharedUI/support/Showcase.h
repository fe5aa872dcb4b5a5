#pragma once

#include "SharedUI/AnimationClock.h"

#include <QList>
#include <QPalette>

#include <memory>

class QWidget;

namespace SharedUI {
class AnimatedButton;
class AppLaunchContainer;
class MenuBarIconView;
class MenuPopoverContainer;
class MeshGradientBackground;
class ModernCardView;
class StatusBadge;
} // namespace SharedUI

namespace SharedUI::test {

// A host application's window built from every component: the launch container whose
// "Control" tab holds cards, badges and the spring button on the gradient background and
// the tray popover with its rows, icons and statistics, and whose "Settings" tab holds the
// shared form and one extra setting.
struct Showcase {
    static constexpr auto appName = "SharedUI Showcase";

    AppLaunchContainer* window = nullptr;
    MeshGradientBackground* background = nullptr;
    ModernCardView* card = nullptr;
    // A card whose material is fully opaque, so its blur of the background shows plainly.
    ModernCardView* materialCard = nullptr;
    QList<StatusBadge*> badges;
    AnimatedButton* button = nullptr;
    MenuPopoverContainer* popover = nullptr;
    QList<MenuBarIconView*> icons;
};

// The dark palette the showcase is drawn in.
QPalette showcasePalette();
// Builds the showcase; its animated components run on `clock` (the system's when none).
// The caller owns `window`.
Showcase buildShowcase(std::shared_ptr<AnimationClock> clock = {});

} // namespace SharedUI::test
