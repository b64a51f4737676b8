#!/usr/bin/env bash
# Runs a command in a private session of its own: a virtual X display
# (Xvfb), a session bus, and XDG runtime, cache, config and data folders in a
# scratch folder. Afterwards, whatever the command's outcome, the Wine
# prefixes it used are shut down, every process it started and left behind
# is ended, and the scratch folder is removed: nothing keeps running and
# nothing is written into the user's own folders.
set -uo pipefail

session=$(mktemp -d "${TMPDIR:-/tmp}/tarvena-session.XXXXXX") || exit 1
# Every process the command starts inherits this mark, whoever its parent
# is by then (a bus-activated service, a Wine service): that is how they are
# found at the end. A run inside a run adds its own; the outer one's stays,
# so the outer run still finds what an inner one left.
export TARVENA_SESSIONS="${TARVENA_SESSIONS:-}:$session:"

# The user's folders stay untouched: the tests' lock files and sockets, the
# toolkit's caches and settings go here. Short paths, as a Unix socket's
# must be.
for sub in runtime cache config data; do
  mkdir -m 700 "$session/$sub"
done
export XDG_RUNTIME_DIR=$session/runtime XDG_CACHE_HOME=$session/cache
export XDG_CONFIG_HOME=$session/config XDG_DATA_HOME=$session/data
# Nor do the test scripts leave Python's byte code beside them in the tree.
export PYTHONDONTWRITEBYTECODE=1

# The Wine prefixes under the build tree the caller names, as an absolute
# path: wineserver refuses a relative WINEPREFIX and would be left running.
prefix_root=""
if [ -n "${TARVENA_PREFIX_ROOT:-}" ]; then
  prefix_root=$(cd "$TARVENA_PREFIX_ROOT" 2>/dev/null && pwd) || prefix_root=""
  [ -n "$prefix_root" ] && export TARVENA_PREFIX_ROOT=$prefix_root
fi

display=""
xvfb=""
bus=""

# The processes that carry this run's mark, other than this script.
marked=()
find_marked() {
  marked=()
  local environ pid entry
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    # Builtins only: a process started here to read the list would carry
    # the mark itself.
    while IFS= read -r -d '' entry; do
      if [[ $entry == TARVENA_SESSIONS=*":$session:"* ]]; then
        marked+=("$pid")
        break
      fi
    done 2>/dev/null <"$environ"
  done
}

finish() {
  local rc=$?
  trap - EXIT INT TERM HUP
  # Wine first, in its own way: its server ends its services.
  if [ -n "${TARVENA_WINEPREFIX:-}" ] && [ -d "$TARVENA_WINEPREFIX" ]; then
    WINEPREFIX=$(cd "$TARVENA_WINEPREFIX" && pwd) wineserver -k >/dev/null 2>&1 </dev/null || true
  fi
  # Only under the build tree the caller names: another build's Wine, tested
  # at the same time, must live on.
  if [ -n "$prefix_root" ]; then
    local prefix
    while IFS= read -r prefix; do
      WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 </dev/null || true
    done < <(find "$prefix_root" -maxdepth 3 -name '.update-timestamp' -path '*wineprefix*' -printf '%h\n' 2>/dev/null)
  fi
  # Whatever else the command left: asked to end, then, after a grace of a
  # few seconds for those that do not, stopped.
  find_marked
  if [ ${#marked[@]} -gt 0 ]; then
    kill -TERM "${marked[@]}" 2>/dev/null
    local _
    for _ in $(seq 1 50); do
      find_marked
      [ ${#marked[@]} -eq 0 ] && break
      sleep 0.1
    done
    [ ${#marked[@]} -gt 0 ] && kill -KILL "${marked[@]}" 2>/dev/null
  fi
  if [ -n "$bus" ]; then
    kill "$bus" 2>/dev/null
    wait "$bus" 2>/dev/null
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$session"
  exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A number no other display uses. Two runs started at the same moment may
# both find one free: the one whose server does not come up moves on.
for n in $(seq 90 140); do
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
    continue
  fi
  # Xvfb inherits no pipes of ours: a server holding ctest's output open
  # would keep the caller waiting. Without -noreset it starts afresh each
  # time its last client leaves, and a program connecting in that moment
  # (just after a check that the display is up) finds no display.
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 </dev/null &
  xvfb=$!
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  # Still running with its socket there: the display is ours.
  if kill -0 "$xvfb" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    display=":$n"
    break
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=""
done
[ -n "$display" ] || { echo "with-display: no free display" >&2; exit 1; }
export DISPLAY="$display"

# A session bus of our own. Without one, the first program that asks for
# the bus (the toolkit's accessibility bridge, GIO) has dbus-launch start one
# for the display, which outlives the run and leaves its socket in /tmp and
# its address in ~/.dbus.
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$session/bus" \
    >/dev/null 2>&1 </dev/null &
  bus=$!
  for _ in $(seq 1 50); do
    [ -S "$session/bus" ] && break
    kill -0 "$bus" 2>/dev/null || break
    sleep 0.1
  done
  if [ -S "$session/bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$session/bus"
  else
    echo "with-display: the session bus did not start" >&2
    exit 1
  fi
fi

# In the background, so that a signal to this script ends the run at once
# (a trap waits for a command in the foreground to end first).
"$@" <&0 &
wait $!
