#!/usr/bin/env bash
# Runs one test program in a desktop session of its own: a private session bus
# (dbus-run-session) with a real gnome-keyring-daemon on it holding an unlocked login keyring,
# and a home, data and configuration folder of its own in which a recording program is the
# default handler of web links and folders. When a piece cannot be had, the program still
# runs, told why in QM_SESSION_UNAVAILABLE, and its cases skip with that reason; in CI
# (CI=true) a missing piece fails the program's run instead, so a broken set-up cannot pass.
set -u

unavailable() {
  if [ "${CI:-}" = true ]; then
    echo "with_session: desktop session unavailable: $1" >&2
    exit 1
  fi
  export QM_SESSION_UNAVAILABLE="$1"
}

if [ "${QM_IN_SESSION:-}" != 1 ]; then
  missing=""
  for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
  done
  if [ -n "$missing" ]; then
    unavailable "not installed:$missing (scripts/setup installs them)"
    exec "$@"
  fi
  if ! dbus-run-session -- true >/dev/null 2>&1; then
    unavailable "dbus-run-session cannot start a session bus here"
    exec "$@"
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
  export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" \
    "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export QM_OPENED_LOG="$work/opened.log"
  # The recorder writes each argument it was given on a line of its own.
  cat >"$work/recorder" <<EOF
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a" >>"$QM_OPENED_LOG"; done
EOF
  chmod +x "$work/recorder"
  cat >"$XDG_DATA_HOME/applications/qm-recorder.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$work/recorder %u
MimeType=x-scheme-handler/https;x-scheme-handler/http;inode/directory;
NoDisplay=true
EOF
  cat >"$XDG_CONFIG_HOME/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/https=qm-recorder.desktop
x-scheme-handler/http=qm-recorder.desktop
inode/directory=qm-recorder.desktop
EOF
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
  export QM_IN_SESSION=1
  dbus-run-session -- "$0" "$@"
  exit $?
fi

# Inside the private bus: a keyring daemon whose login keyring is made and unlocked with a
# test password, ended when the program is done.
printf 'qm-test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
keyring=$!
owned=""
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
       grep -q "boolean true"; then
    owned=1
    break
  fi
  kill -0 "$keyring" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$owned" ]; then
  unavailable "gnome-keyring-daemon did not start: $(tr '\n' ' ' <"$XDG_RUNTIME_DIR/keyring.log" | cut -c1-300)"
fi
"$@"
status=$?
kill "$keyring" 2>/dev/null
wait "$keyring" 2>/dev/null
exit $status
