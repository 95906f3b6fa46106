#!/usr/bin/env bash
# Runs a window test on a virtual display of its own, with a private session bus. The web
# process sandbox cannot start as root, so it is switched off there (tests only).
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
export GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$@"
