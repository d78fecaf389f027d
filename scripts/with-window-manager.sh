#!/usr/bin/env bash
# with-window-manager.sh WM FIRST_DISPLAY COMMAND...
# Runs COMMAND on an X display of its own under a real window manager, as a
# user of one of the big desktops has it. WM is one of:
#   openbox         openbox on Xvfb
#   xfwm4           Xfce's xfwm4 on Xvfb
#   mutter-x11      GNOME's mutter as an X11 window manager on Xvfb
#   kwin            KDE's kwin as an X11 window manager on Xvfb
#   wayland-only    mutter as a headless Wayland compositor without X11 at
#                   all, COMMAND on its Wayland display (WAYLAND_DISPLAY) and
#                   no DISPLAY, as a Wayland session without XWayland
#   mutter-wayland  mutter as a headless Wayland compositor, COMMAND on the
#                   XWayland display it announces (as a GNOME session on
#                   Wayland runs an X11 program)
# Xvfb takes the first free display from FIRST_DISPLAY upward; mutter on
# Wayland chooses its own and says which. Every wait polls, for a bounded
# time, until the server or the window manager answers; nothing sleeps a
# fixed time to let it start. COMMAND's exit code is the script's. Run it in
# a session bus of its own (dbus-run-session), as a desktop session has one.
set -uo pipefail

wm=$1
first=$2
shift 2
screen="1280x1024"
log=$(mktemp -d)
xvfb_pid=""
wm_pid=""
runtime=""

cleanup() {
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$log"
  [[ -n "$runtime" ]] && rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Whether `pid` still runs: a child that has exited but is not yet reaped
# (a zombie) still answers kill -0.
alive() {
  [[ -r /proc/$1/status ]] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Polls `check` every 20 ms for at most 60 s (a window manager starting on a
# loaded 2-core machine can take many seconds) while `pid` lives.
wait_until() {
  local pid=$1
  shift
  for _ in $(seq 3000); do
    "$@" >/dev/null 2>&1 && return 0
    alive "$pid" || return 1
    sleep 0.02
  done
  return 1
}

give_up() {
  echo "with-window-manager: $1" >&2
  for f in "$log"/*.log; do
    [[ -f "$f" ]] && { echo "--- $(basename "$f")" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}

# The server takes its display's lock file itself, so two runs that try the
# same number at once cannot both have it: the loser exits and tries the next.
# Only the winner writes its display number (-displayfd), once it accepts
# connections, so a loser never takes the winner's server for its own.
start_xvfb() {
  local n
  for ((n = first; n < first + 100; n++)); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    : >"$log/displayfd"
    Xvfb ":$n" -screen 0 "${screen}x24" -nolisten tcp -noreset -displayfd 3 \
      3>"$log/displayfd" >"$log/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if wait_until "$xvfb_pid" test -s "$log/displayfd" &&
       [[ $(tr -dc 0-9 <"$log/displayfd") == "$n" ]] &&
       wait_until "$xvfb_pid" xprop -display ":$n" -root _NET_SUPPORTED; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  done
  give_up "no free X display from :$first"
}

# mutter on Wayland starts XWayland on a display it chooses and names in its
# log; the display answers with its own authorization file.
start_mutter_wayland() {
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR=$runtime
  unset DISPLAY WAYLAND_DISPLAY
  mutter --wayland --headless --virtual-monitor "$screen" >"$log/mutter.log" 2>&1 &
  wm_pid=$!
  announced() { grep -q 'Using public X11 display' "$log/mutter.log" && compgen -G "$runtime/.mutter-Xwaylandauth.*"; }
  wait_until "$wm_pid" announced || give_up "mutter announced no X11 display"
  DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log/mutter.log" | head -n 1)
  XAUTHORITY=$(compgen -G "$runtime/.mutter-Xwaylandauth.*" | head -n 1)
  export DISPLAY XAUTHORITY
}

# mutter without X11 answers on the Wayland socket it makes in the runtime
# folder, once it listens there.
start_wayland_only() {
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR=$runtime
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
  mutter --wayland --no-x11 --headless --virtual-monitor "$screen" >"$log/mutter.log" 2>&1 &
  wm_pid=$!
  socket() { compgen -G "$runtime/wayland-*" | grep -v '\.lock$' | head -n 1; }
  listening() { local path; path=$(socket) && [[ -n "$path" ]] && ss -xlH | grep -qF "$path"; }
  wait_until "$wm_pid" listening || give_up "mutter made no Wayland socket"
  WAYLAND_DISPLAY=$(basename "$(socket)")
  export WAYLAND_DISPLAY
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR >/dev/null 2>&1 || true
}

case "$wm" in
  openbox | xfwm4 | mutter-x11 | kwin) start_xvfb ;;
  mutter-wayland) start_mutter_wayland ;;
  wayland-only) start_wayland_only; "$@"; exit ;;
  *) give_up "unknown window manager $wm" ;;
esac

# The program's users type French on a French keyboard, where "à" and "é"
# have keys of their own.
setxkbmap fr >/dev/null 2>&1 || true

case "$wm" in
  openbox) openbox --sm-disable >"$log/wm.log" 2>&1 & wm_pid=$! ;;
  xfwm4) xfwm4 --replace --compositor=off --sm-client-disable >"$log/wm.log" 2>&1 & wm_pid=$! ;;
  mutter-x11) mutter --x11 --replace --sm-disable >"$log/wm.log" 2>&1 & wm_pid=$! ;;
  # kwin without its compositor, as xfwm4, on a server without a GPU; kwin
  # and the services it starts on the session bus (kglobalaccel) keep
  # settings and caches under the user's folders: folders of their own,
  # removed at the end, and the display for the services too.
  kwin)
    runtime=$(mktemp -d)
    chmod 700 "$runtime"
    export XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$runtime/config XDG_CACHE_HOME=$runtime/cache \
      XDG_DATA_HOME=$runtime/data
    dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME \
      QT_QPA_PLATFORM=xcb >/dev/null 2>&1 || true
    KWIN_COMPOSE=N QT_QPA_PLATFORM=xcb kwin_x11 --replace >"$log/wm.log" 2>&1 &
    wm_pid=$!
    ;;
esac

# The window manager is ready once it has named itself on the root window
# (the check window of _NET_SUPPORTING_WM_CHECK) and says it keeps the
# active window.
wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' &&
    xprop -root _NET_SUPPORTED | grep -q '_NET_ACTIVE_WINDOW'
}
wait_until "$wm_pid" wm_ready || give_up "$wm did not start on $DISPLAY"
# kwin takes input only once it has started all of itself, its name on the
# session bus last.
kwin_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.kde.KWin | grep -q 'boolean true'
}
if [[ "$wm" == kwin ]]; then
  wait_until "$wm_pid" kwin_ready || give_up "kwin did not take its name on the session bus"
fi
# The keyboard layout again: a window manager may set its own at start.
setxkbmap fr >/dev/null 2>&1 || true

"$@"
