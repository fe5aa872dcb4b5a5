#!/usr/bin/env bash
# Installs every Debian package the desk needs to build, run, test and benchmark.
# Idempotent: returns quickly when everything is present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config ninja-build clang-format
  # application
  qt6-base-dev qt6-base-dev-tools libgl-dev
  librtaudio-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  librubberband-dev
  libpulse-dev
  fonts-noto-color-emoji fonts-material-design-icons-iconfont
  # system-services library: data models, event taps, libFuzzer (the keychain speaks D-Bus
  # to the Secret Service through Qt itself)
  libqt6sql6-sqlite libx11-dev libxi-dev libxtst-dev libxkbcommon-dev clang libclang-rt-14-dev
  # outside tools the desk starts
  yt-dlp ffmpeg espeak-ng pulseaudio-utils
  # tests and benchmarks (util-linux: flock(1), whose lock file the settings tests leave)
  googletest libgtest-dev libgmock-dev pulseaudio xvfb xauth xdotool sox util-linux
  # ALSA's plugin for the sound server: the output tests make it ALSA's default device
  libasound2-plugins
  # a compositing manager on a second test display: overlays blend only where one runs
  xcompmgr
  # the keychain tests' secret service, its prompter (gcr) and its command-line client, and
  # the accessibility bus that tells the tests' user when the prompt takes keys
  dbus dbus-bin dbus-daemon gnome-keyring gcr libsecret-tools at-spi2-core
  libbenchmark-dev hyperfine python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
