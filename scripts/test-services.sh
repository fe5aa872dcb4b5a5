#!/usr/bin/env bash
# Starts what the tests need and stops it again: a private PulseAudio daemon whose
# default sink is a null sink (its monitor is the default source), an Xvfb display, a
# second one with a compositing manager, a third of two X screens with a compositing
# manager on the first only, and a private D-Bus session bus with an unlocked
# gnome-keyring as its secret service.
# Source this file, then call start_test_services; stop_test_services undoes it.

start_test_services() {
  VORLIX_SERVICES_DIR=$(mktemp -d /tmp/vorlix-test-services.XXXXXX)
  export VORLIX_SERVICES_DIR
  export XDG_RUNTIME_DIR="$VORLIX_SERVICES_DIR/runtime"
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  export PULSE_STATE_PATH="$VORLIX_SERVICES_DIR/pulse-state"
  mkdir -p "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
  chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  export PULSE_COOKIE="$VORLIX_SERVICES_DIR/pulse-cookie"

  VORLIX_TEST_SERVICES_SCRIPT=$(realpath "${BASH_SOURCE[0]}")
  export VORLIX_TEST_SERVICES_SCRIPT
  if ! start_test_audio_server; then
    echo "warning: the private PulseAudio server did not start; device tests will fail" >&2
    cat "$VORLIX_SERVICES_DIR/pulseaudio.log" >&2 || true
  fi

  # Xvfb picks a free display number itself: choosing one from the lock files races with
  # another test run starting at the same moment, and two runs would share one display.
  if ! start_xvfb "$VORLIX_SERVICES_DIR/display" "$VORLIX_SERVICES_DIR/xvfb.log"; then
    echo "warning: the test display did not start; window tests will fail" >&2
  fi
  VORLIX_XVFB_PID=$XVFB_STARTED_PID
  export VORLIX_XVFB_PID
  export DISPLAY=$XVFB_STARTED_DISPLAY

  start_test_composited_display
  start_test_two_screen_display
  start_test_keyring
}

# The private sound server on the services folder's socket, with the null sink as default
# sink and its monitor as default source. Its process id is kept in the folder as well, so
# that a test may end it and start it again (kill_test_audio_server, then this; run them with
# `bash -c 'source "$VORLIX_TEST_SERVICES_SCRIPT" && kill_test_audio_server'`) and
# stop_test_services still ends the one that runs.
start_test_audio_server() {
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --log-target=file:"$VORLIX_SERVICES_DIR/pulseaudio.log" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$PULSE_RUNTIME_PATH/native" \
    --load="module-null-sink sink_name=vorlix_test rate=44100 channels=2 sink_properties=device.description=VorlixTest" \
    --load="module-always-sink" \
    >/dev/null 2>&1 &
  VORLIX_PULSE_PID=$!
  export VORLIX_PULSE_PID
  echo "$VORLIX_PULSE_PID" >"$VORLIX_SERVICES_DIR/pulseaudio.pid"
  # Its end is kill_test_audio_server's to see to, not a job's whose death the shell reports.
  disown "$VORLIX_PULSE_PID"
  for _ in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    return 1
  fi
  pactl set-default-sink vorlix_test >/dev/null
  pactl set-default-source vorlix_test.monitor >/dev/null
  export VORLIX_TEST_AUDIO_SERVER=1
}

# Ends the private sound server at once, as a crash does, and returns once it has gone.
kill_test_audio_server() {
  local pid
  pid=$(cat "$VORLIX_SERVICES_DIR/pulseaudio.pid" 2>/dev/null) || return 0
  kill -KILL "$pid" 2>/dev/null || true
  # A server this shell did not start stays a zombie until its own parent reaps it, and its
  # pid file would tell the next server that one runs already.
  while kill -0 "$pid" 2>/dev/null; do
    case "$(ps -o stat= -p "$pid" 2>/dev/null)" in Z*) break ;; esac
    sleep 0.05
  done
  rm -f "$PULSE_RUNTIME_PATH/pid"
}

# Starts an Xvfb display on a number it picks; sets XVFB_STARTED_PID and XVFB_STARTED_DISPLAY.
# Further arguments give its screens (one of 1920 × 1080 unless given).
start_xvfb() {
  local number_file=$1 log=$2
  shift 2
  local screens=("$@")
  if [ ${#screens[@]} -eq 0 ]; then screens=(-screen 0 1920x1080x24); fi
  Xvfb -displayfd 3 "${screens[@]}" -nolisten tcp 3>"$number_file" >"$log" 2>&1 &
  XVFB_STARTED_PID=$!
  XVFB_STARTED_DISPLAY=
  for _ in $(seq 1 50); do
    if [ -s "$number_file" ]; then break; fi
    sleep 0.1
  done
  if [ ! -s "$number_file" ]; then
    return 1
  fi
  XVFB_STARTED_DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
}

# A second display with a compositing manager (exported as VORLIX_COMPOSITED_DISPLAY):
# translucent overlays blend with what lies beneath only where one runs, so their tests
# look at both displays.
start_test_composited_display() {
  start_composited_xvfb composited || return 0
  VORLIX_COMPOSITED_XVFB_PID=$XVFB_STARTED_PID
  export VORLIX_COMPOSITED_XVFB_PID
  VORLIX_COMPOSITED_DISPLAY=$XVFB_STARTED_DISPLAY
  export VORLIX_COMPOSITED_DISPLAY
  VORLIX_XCOMPMGR_PID=$XCOMPMGR_STARTED_PID
  export VORLIX_XCOMPMGR_PID
}

# A display of two X screens, a compositing manager on screen 0 only (exported as
# VORLIX_TWO_SCREEN_DISPLAY): overlays must ask each screen on its own.
start_test_two_screen_display() {
  start_composited_xvfb two-screen -screen 0 1600x900x24 -screen 1 1280x1024x24 || return 0
  VORLIX_TWO_SCREEN_XVFB_PID=$XVFB_STARTED_PID
  export VORLIX_TWO_SCREEN_XVFB_PID
  VORLIX_TWO_SCREEN_DISPLAY=$XVFB_STARTED_DISPLAY
  export VORLIX_TWO_SCREEN_DISPLAY
  VORLIX_TWO_SCREEN_XCOMPMGR_PID=$XCOMPMGR_STARTED_PID
  export VORLIX_TWO_SCREEN_XCOMPMGR_PID
}

# Starts an Xvfb display named `name` (further arguments give its screens) with a compositing
# manager on its first screen; sets XVFB_STARTED_PID, XVFB_STARTED_DISPLAY and
# XCOMPMGR_STARTED_PID, or warns and fails.
start_composited_xvfb() {
  local name=$1
  shift
  if ! start_xvfb "$VORLIX_SERVICES_DIR/$name-display" "$VORLIX_SERVICES_DIR/xvfb-$name.log" "$@"; then
    echo "warning: the $name test display did not start; overlay tests will fail" >&2
    return 1
  fi
  DISPLAY="$XVFB_STARTED_DISPLAY.0" xcompmgr >"$VORLIX_SERVICES_DIR/xcompmgr-$name.log" 2>&1 &
  XCOMPMGR_STARTED_PID=$!
}

# The keychain tests talk to the secret service over the session bus; its keyring files
# live in the services folder, never in the user's home.
start_test_keyring() {
  local bus="$VORLIX_SERVICES_DIR/session-bus"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" \
    >"$VORLIX_SERVICES_DIR/dbus.log" 2>&1 &
  VORLIX_DBUS_PID=$!
  export VORLIX_DBUS_PID
  for _ in $(seq 1 50); do
    if [ -S "$bus" ]; then break; fi
    sleep 0.1
  done
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
  mkdir -p "$VORLIX_SERVICES_DIR/keyring-data"
  printf 'vorlix-test-keyring' | XDG_DATA_HOME="$VORLIX_SERVICES_DIR/keyring-data" \
    gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$VORLIX_SERVICES_DIR/keyring.log" 2>&1 &
  VORLIX_KEYRING_PID=$!
  export VORLIX_KEYRING_PID
  for _ in $(seq 1 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      break
    fi
    sleep 0.1
  done
}

stop_test_services() {
  if [ -n "${VORLIX_KEYRING_PID:-}" ]; then kill "$VORLIX_KEYRING_PID" 2>/dev/null || true; wait "$VORLIX_KEYRING_PID" 2>/dev/null || true; fi
  if [ -n "${VORLIX_DBUS_PID:-}" ]; then kill "$VORLIX_DBUS_PID" 2>/dev/null || true; wait "$VORLIX_DBUS_PID" 2>/dev/null || true; fi
  if [ -n "${VORLIX_SERVICES_DIR:-}" ]; then kill_test_audio_server; fi
  if [ -n "${VORLIX_XVFB_PID:-}" ]; then kill "$VORLIX_XVFB_PID" 2>/dev/null || true; wait "$VORLIX_XVFB_PID" 2>/dev/null || true; fi
  if [ -n "${VORLIX_XCOMPMGR_PID:-}" ]; then kill "$VORLIX_XCOMPMGR_PID" 2>/dev/null || true; wait "$VORLIX_XCOMPMGR_PID" 2>/dev/null || true; fi
  if [ -n "${VORLIX_COMPOSITED_XVFB_PID:-}" ]; then kill "$VORLIX_COMPOSITED_XVFB_PID" 2>/dev/null || true; wait "$VORLIX_COMPOSITED_XVFB_PID" 2>/dev/null || true; fi
  if [ -n "${VORLIX_TWO_SCREEN_XCOMPMGR_PID:-}" ]; then kill "$VORLIX_TWO_SCREEN_XCOMPMGR_PID" 2>/dev/null || true; wait "$VORLIX_TWO_SCREEN_XCOMPMGR_PID" 2>/dev/null || true; fi
  if [ -n "${VORLIX_TWO_SCREEN_XVFB_PID:-}" ]; then kill "$VORLIX_TWO_SCREEN_XVFB_PID" 2>/dev/null || true; wait "$VORLIX_TWO_SCREEN_XVFB_PID" 2>/dev/null || true; fi
  if [ -n "${VORLIX_SERVICES_DIR:-}" ]; then rm -rf "$VORLIX_SERVICES_DIR"; fi
}
