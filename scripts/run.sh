#!/usr/bin/env bash
# Installs what is missing, builds and starts the desk.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
app=build/src/Vorlix/vorlix
if [ ! -x "$app" ]; then
  echo "The build did not produce $app." >&2
  exit 1
fi
# Overlay windows are placed on every screen, which needs X11 (XWayland on Wayland desktops).
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
exec "$app" "$@"
