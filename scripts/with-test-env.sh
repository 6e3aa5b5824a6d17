#!/usr/bin/env bash
# Runs a command inside what the tests need: a private X server (Xvfb) with a
# system tray (trayer), and a private D-Bus session with an unlocked
# gnome-keyring as the Secret Service. Everything is torn down afterwards.
set -euo pipefail

if [[ ${CORVANE_TEST_ENV:-} != inner ]]; then
  workdir=$(mktemp -d)
  cleanup() {
    [[ -n ${tray_pid:-} ]] && kill "$tray_pid" 2>/dev/null || true
    [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$workdir"
  }
  trap cleanup EXIT

  # Xvfb picks a free display itself and tells us which one.
  exec 3>"$workdir/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$workdir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s $workdir/display ]] && break; sleep 0.1; done
  exec 3>&-
  export DISPLAY=":$(cat "$workdir/display")"
  trayer --edge bottom --align right --widthtype pixel --width 200 \
         --heighttype pixel --height 32 >"$workdir/trayer.log" 2>&1 &
  tray_pid=$!
  # The real-tray test replaces the tray once, to see the icon come back.
  export CORVANE_TRAY_PID=$tray_pid

  export HOME="$workdir/home" XDG_RUNTIME_DIR="$workdir/run"
  mkdir -p "$HOME/.local/share/keyrings" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  set +e
  CORVANE_TEST_ENV=inner dbus-run-session -- "$0" "$@"
  status=$?
  exit $status
fi

echo -n test | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null
exec "$@"
