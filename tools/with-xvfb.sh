#!/usr/bin/env bash
# Runs a command with an X display: the current one when it answers, otherwise a
# private Xvfb (GLX on, Mesa llvmpipe) that is stopped again afterwards.
set -u
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { disp=":$n"; break; }
done
Xvfb "$disp" -screen 0 2560x1600x24 +extension GLX -nolisten tcp -noreset >/tmp/xvfb-$$.log 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null' EXIT
export DISPLAY="$disp"
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
if ! xdpyinfo >/dev/null 2>&1; then
  echo "with-xvfb: Xvfb did not start on $disp" >&2; cat /tmp/xvfb-$$.log >&2; exit 1
fi
"$@"
