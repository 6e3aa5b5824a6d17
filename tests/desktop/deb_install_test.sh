#!/usr/bin/env bash
# The .deb as a user gets it: built from this build tree by CPack, installed
# with dpkg, started from /usr/bin as an ordinary user, and closed the way a
# session ends it (SIGTERM). Its settings must land in that user's
# ~/.config/corvane/, since /usr/bin is nobody's to write. The package is
# removed again afterwards. Needs root (dpkg); exits 77 (skipped) otherwise.
set -euo pipefail
build=$1
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a corvane package is installed on this machine already; it is left alone"
  exit 77
fi

workdir=$(mktemp -d)
user_pid=
cleanup() {
  [[ -n $user_pid ]] && kill -KILL "$user_pid" 2>/dev/null || true
  dpkg --purge corvane >/dev/null 2>&1 || true
  rm -rf "$workdir"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -B "$workdir/package" >"$workdir/cpack.log" 2>&1 || {
  cat "$workdir/cpack.log"
  exit 1
}
deb=$(ls "$workdir"/package/corvane_*.deb)
echo "built $(basename "$deb")"
dpkg-deb --field "$deb" Depends
dpkg -i "$deb"

# What the package puts where.
for file in /usr/bin/corvane \
  /usr/share/applications/io.github.corvane.Corvane.desktop \
  /usr/share/metainfo/io.github.corvane.Corvane.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/io.github.corvane.Corvane.svg \
  /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/io.github.corvane.Corvane.png \
  /usr/share/doc/corvane/copyright; do
  [[ -e $file ]] || { echo "missing from the package: $file"; exit 1; }
done
desktop-file-validate /usr/share/applications/io.github.corvane.Corvane.desktop

# An ordinary user with a home of their own and no session around.
chmod 755 "$workdir"
home="$workdir/home"
mkdir -p "$home/run"
chown -R nobody:nogroup "$home"
chmod 700 "$home/run"
run_as_user() {
  exec env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home/run" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
}
run_as_user /usr/bin/corvane >"$workdir/corvane.log" 2>&1 &
user_pid=$!
settings="$home/.config/corvane/corvane.ini"
# Started: its settings folder is there (made at start) and the lock taken.
for _ in $(seq 100); do [[ -d $home/.config/corvane ]] && break; sleep 0.1; done
sleep 1
kill -TERM "$user_pid"
for _ in $(seq 100); do kill -0 "$user_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$user_pid" 2>/dev/null; then
  echo "the installed program did not end on SIGTERM"; cat "$workdir/corvane.log"; exit 1
fi
wait "$user_pid" || true
user_pid=
if [[ ! -s $settings ]] || ! grep -q '^\[Corvane\]' "$settings"; then
  echo "no settings in $settings"; ls -laR "$home"; cat "$workdir/corvane.log"; exit 1
fi
[[ $(stat -c %U "$settings") == nobody ]] || { echo "settings not the user's own"; exit 1; }
[[ ! -e /usr/bin/corvane.ini ]] || { echo "settings written beside the installed program"; exit 1; }
echo "settings saved to ~/.config/corvane/corvane.ini:"
cat "$settings"
