#!/usr/bin/env bash
# with-openbox.sh FIRST_DISPLAY COMMAND...
# Runs COMMAND in an X server of its own under a real window manager: starts
# Xvfb on the first free display from FIRST_DISPLAY upward, then openbox on
# it, waits until each is ready (by polling the server, not by sleeping a
# fixed time), runs COMMAND with DISPLAY set and stops both afterwards.
# COMMAND's exit code is the script's.
set -uo pipefail

first=$1
shift
screen="1280x1024x24"
log=$(mktemp -d)
xvfb_pid=""
wm_pid=""

cleanup() {
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Polls `check` every 20 ms for at most 10 s while `pid` lives.
wait_until() {
  local pid=$1
  shift
  for _ in $(seq 500); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

# The server takes its display's lock file itself, so two runs that try the
# same number at once cannot both have it: the loser exits and tries the next.
display=""
for ((n = first; n < first + 100; n++)); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -noreset >"$log/xvfb" 2>&1 &
  xvfb_pid=$!
  if wait_until "$xvfb_pid" xprop -display ":$n" -root _NET_SUPPORTED; then
    display=":$n"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
done
if [[ -z "$display" ]]; then
  echo "with-openbox: no free X display from :$first" >&2
  cat "$log/xvfb" >&2
  exit 1
fi
export DISPLAY=$display

# The program's users type French on a French keyboard, where "à" and "é"
# have keys of their own.
setxkbmap fr 2>/dev/null || true

# The window manager is ready once it has named itself on the root window
# (the check window of _NET_SUPPORTING_WM_CHECK).
openbox --sm-disable >"$log/openbox" 2>&1 &
wm_pid=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
if ! wait_until "$wm_pid" wm_ready; then
  echo "with-openbox: openbox did not start on $display" >&2
  cat "$log/openbox" >&2
  exit 1
fi

"$@"
