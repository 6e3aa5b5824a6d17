#!/usr/bin/env bash
# Runs a command on a small private Linux desktop, the kind the program meets
# on KDE, GNOME with AppIndicator, Xfce or a Wayland bar: a private D-Bus
# session with a StatusNotifier watcher and tray host and a notification
# server (dunst), on a virtual X screen (Xvfb) or a headless Wayland
# compositor (weston). Everything is torn down afterwards.
#
#   with-desktop-env.sh [--no-watcher] [--no-notifications] [--wayland] command...
#
# --no-watcher: no StatusNotifier watcher or host, and no XEmbed tray either.
# --no-notifications: nothing owns org.freedesktop.Notifications.
# --wayland: weston instead of Xvfb, and Qt's Wayland platform.
#
# The session bus has no service folders, so nothing is started on demand:
# what is absent stays absent.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${CORVANE_DESKTOP_ENV:-} != inner ]]; then
  watcher=1 notifications=1 wayland=0
  while [[ $# -gt 0 ]]; do
    case $1 in
      --no-watcher) watcher=0 ;;
      --no-notifications) notifications=0 ;;
      --wayland) wayland=1 ;;
      *) break ;;
    esac
    shift
  done
  workdir=$(mktemp -d)
  pids=()
  cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$workdir"
  }
  trap cleanup EXIT

  export HOME="$workdir/home" XDG_RUNTIME_DIR="$workdir/run" XDG_CONFIG_HOME="$workdir/home/.config"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY DISPLAY

  if [[ $wayland == 1 ]]; then
    weston --backend=headless-backend.so --socket=wayland-corvane --idle-time=0 --width=1024 --height=768 \
      >"$workdir/weston.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [[ -S $XDG_RUNTIME_DIR/wayland-corvane ]] && break; sleep 0.1; done
    [[ -S $XDG_RUNTIME_DIR/wayland-corvane ]] || { cat "$workdir/weston.log" >&2; echo "weston did not start" >&2; exit 1; }
    export WAYLAND_DISPLAY=wayland-corvane QT_QPA_PLATFORM=wayland
  else
    exec 3>"$workdir/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$workdir/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [[ -s $workdir/display ]] && break; sleep 0.1; done
    exec 3>&-
    export DISPLAY=":$(cat "$workdir/display")" QT_QPA_PLATFORM=xcb
  fi

  cat >"$workdir/session.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  set +e
  CORVANE_DESKTOP_ENV=inner CORVANE_DESKTOP_WATCHER=$watcher CORVANE_DESKTOP_NOTIFICATIONS=$notifications \
    CORVANE_DESKTOP_LOGS="$workdir" dbus-run-session --config-file="$workdir/session.conf" -- "$0" "$@"
  status=$?
  exit $status
fi

# Inside the private session bus.
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

name_owned() {
  [[ $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null) == "(true,)" ]]
}
wait_for() {
  local what=$1; shift
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  echo "with-desktop-env: $what did not come up" >&2
  tail -n 20 "$CORVANE_DESKTOP_LOGS"/*.log >&2 || true
  exit 1
}
host_registered() {
  [[ $(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
        IsStatusNotifierHostRegistered 2>/dev/null) == "(<true>,)" ]]
}

logs=$CORVANE_DESKTOP_LOGS
if [[ $CORVANE_DESKTOP_WATCHER == 1 ]]; then
  status-notifier-watcher >"$logs/watcher.log" 2>&1 &
  pids+=($!)
  wait_for "the StatusNotifier watcher" name_owned org.kde.StatusNotifierWatcher
  if [[ -n ${DISPLAY:-} ]]; then
    gtk-sni-tray-standalone --bottom --end --size 32 >"$logs/sni-tray.log" 2>&1 &
    pids+=($!)
    wait_for "the StatusNotifier tray host" host_registered
  fi
fi
if [[ $CORVANE_DESKTOP_NOTIFICATIONS == 1 && -n ${DISPLAY:-} ]]; then
  dunst >"$logs/dunst.log" 2>&1 &
  pids+=($!)
  wait_for "the notification server (dunst)" name_owned org.freedesktop.Notifications
fi

set +e
"$@"
