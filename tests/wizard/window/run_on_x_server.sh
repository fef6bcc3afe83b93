#!/usr/bin/env bash
# Runs a test program on a real X server under a real window manager, as a user's desktop
# runs the wizard: a virtual X server (Xvfb) and openbox of its own, on a display number
# the server picks, both ended with the test.
#   run_on_x_server.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
skipped=77
for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing (test.sh installs xvfb, openbox and x11-utils), so the" \
      "wizard's window was not tried on an X server"
    exit $skipped
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Room for the wizard at a display scaling of 2.
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
# The server writes its display number once it takes clients.
for ((i = 0; i < 300; ++i)); do
  [[ -s $work/display ]] && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY

# openbox in a home of its own, without the user's settings; it is ready once it names
# itself on the root window.
HOME="$work" openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for ((i = 0; i < 300; ++i)); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' ||
  { echo "openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }

QT_QPA_PLATFORM=xcb "$@"
