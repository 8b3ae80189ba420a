#!/usr/bin/env bash
# Starts an X server and a D-Bus session with the accessibility bus and walks the kiosk in them.
# Exits 77 (CTest's skip) only when a tool the walk needs is not installed.
set -uo pipefail
kiosk="$1"
here="$(cd "$(dirname "$0")" && pwd)"

# The system's Python, where python3-pyatspi installs, before any other on the path.
python=/usr/bin/python3
[[ -x $python ]] || python="$(command -v python3 || true)"

missing=()
command -v xvfb-run >/dev/null || missing+=(xvfb)
command -v dbus-run-session >/dev/null || missing+=(dbus)
[[ -n $python ]] || missing+=(python3)
[[ -x /usr/libexec/at-spi-bus-launcher || -x /usr/lib/at-spi2-core/at-spi-bus-launcher ]] ||
  missing+=(at-spi2-core)
[[ -z $python ]] || "$python" -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "SKIP: not installed: ${missing[*]}"
  exit 77
fi

# The test's own bus: not the desktop's, and nothing the kiosk announces leaks out.
exec dbus-run-session -- xvfb-run -a -s "-screen 0 ${VN_SCREEN:-1366x768}x24" \
  "$python" "$here/atspi_walk.py" "$kiosk" "${@:2}"
