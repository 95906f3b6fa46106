#!/usr/bin/env bash
# Runs a window test on a virtual display of its own, with a private session bus. The web
# process sandbox cannot start as root, so it is switched off there (tests only).
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
export GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1
# xvfb-run -a picks a free display by looking, so two started together can pick the same one and
# the loser waits for ever: window tests take turns on one lock instead.
exec flock "${TMPDIR:-/tmp}/quillmere-display.lock" \
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$@"
