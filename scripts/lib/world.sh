# Bringing up a world from a build folder: the steps scripts/run and scripts/screenshots share. Sourced from the
# repository's top folder. TBX_ROOT names the world; BUILD is the build folder (programs in bin/, bundles in
# dist/). Every wait here has a bound and says what it waited for when it gives up.

# Shows ninja's output while it builds: progress on one line on a terminal (a line every tenth of the way
# otherwise), every other line (compiler errors and warnings) as it comes.
velkora_build_progress() {
  local line tty=0 step=-1
  [ -t 1 ] && tty=1
  while IFS= read -r line; do
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]]; then
      local done_=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
      if [ $tty -eq 1 ]; then
        printf '\r\033[K[%s/%s] %.90s' "$done_" "$total" "${BASH_REMATCH[3]}"
      elif [ "$done_" -gt 0 ] && [ $((done_ * 10 / total)) -gt $step ]; then
        step=$((done_ * 10 / total))
        echo "   built $done_ of $total steps"
      fi
    else
      [ $tty -eq 1 ] && printf '\r\033[K'
      printf '%s\n' "$line"
    fi
  done
  [ $tty -eq 1 ] && printf '\r\033[K'
  return 0
}

# Configures BUILD when it never was, and builds the world's programs, the driver, the editor bundle, System
# Preferences, the preference pane, the installer and the installation disc, showing the progress; on failure the errors are on the screen and the status is 1.
velkora_build_world() {
  local build="$1" log
  if [ ! -f "$build/build.ninja" ]; then
    echo "-- configuring the build in $build"
    log=$(mktemp)
    if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
      cat "$log" >&2
      rm -f "$log"
      echo "scripts: configuring the build failed (the messages are above)" >&2
      return 1
    fi
    rm -f "$log"
  fi
  echo "-- building the world's programs, the driver, the editor, the installer and its disc in $build (the first build takes minutes)"
  local status
  set +e
  cmake --build "$build" -j "$(nproc)" --target tbx ioregd velkora_kext osascript editor_bundle \
    system_preferences_bundle velkora_prefpane installer disc_image 2>&1 |
    velkora_build_progress
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    echo "scripts: the build failed (the errors are above); fix them and run again" >&2
    return 1
  fi
}

# Runs a command of the world with a bound: one that has not finished within SECONDS (a registry daemon that
# does not answer, say) is ended with a message saying what it was.
velkora_bounded() {
  local seconds="$1" status=0
  shift
  timeout "$seconds" "$@" || status=$?
  if [ $status -eq 124 ]; then
    echo "scripts: '${*##*/}' did not finish within $seconds s; the world's logs are in" \
         "$TBX_ROOT/private/var/log/tbx" >&2
  fi
  return $status
}

# Installs the keyboard driver Velkora.kext as the installer would, then starts the I/O Registry daemon (or has
# the running one load the driver again).
velkora_install_driver() {
  local build="$1" tbx="$1/bin/tbx"
  rm -rf "$TBX_ROOT/System/Library/Extensions/Velkora.kext"
  cp -a "$build/dist/Velkora.kext" "$TBX_ROOT/System/Library/Extensions/"
  if velkora_bounded 20 "$tbx" kernel status >/dev/null 2>&1; then
    velkora_bounded 30 "$tbx" kernel reload
  else
    velkora_bounded 30 "$tbx" kernel start
  fi
}

# Plugs in one simulated keyboard of the model (PRODUCT 0x65 US, 0x68 JIS) and prints its device id.
velkora_plug_keyboard() {
  local build="$1" product="$2"
  velkora_bounded 20 "$build/bin/tbx" usb plug --vendor 0x7A5C --product "$product" --serial "VK-0001"
}

# The stand-in AppleScript tool (the agent registers its login item through it) and the editor in
# /Applications/Utilities.
velkora_install_editor() {
  local build="$1" tbx="$1/bin/tbx"
  "$tbx" osascript install >/dev/null
  mkdir -p "$TBX_ROOT/Applications/Utilities"
  rm -rf "$TBX_ROOT/Applications/Utilities/Velkora for X.app"
  cp -a "$build/dist/Velkora for X.app" "$TBX_ROOT/Applications/Utilities/"
  # the world's preferences application and the pane (tbx open /Library/PreferencePanes/Velkora.prefPane)
  rm -rf "$TBX_ROOT/Applications/System Preferences.app" "$TBX_ROOT/Library/PreferencePanes/Velkora.prefPane"
  mkdir -p "$TBX_ROOT/Library/PreferencePanes"
  cp -a "$build/dist/System Preferences.app" "$TBX_ROOT/Applications/"
  cp -a "$build/dist/Velkora.prefPane" "$TBX_ROOT/Library/PreferencePanes/"
}

# The world's console log, where the programs it starts write their output.
velkora_console_log() { echo "$TBX_ROOT/private/var/log/tbx/console.log"; }

# The number of lines the console log has now (0 when there is none yet).
velkora_console_mark() {
  local log
  log=$(velkora_console_log)
  if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi
}

# Prints, indented, the last (at most 15) lines the console log got after MARK; nothing when it got none.
velkora_console_since() {
  local mark="$1" log
  log=$(velkora_console_log)
  [ -f "$log" ] || return 0
  local lines
  lines=$(tail -n +"$((mark + 1))" "$log" | tail -n 15)
  [ -n "$lines" ] || return 0
  echo "   the world's console log ($log) ends with:"
  sed 's/^/     | /' <<<"$lines"
}

# "PID SERIAL" of the running process with SIGNATURE, or nothing.
velkora_process() {
  local tbx="$1" signature="$2"
  "$tbx" ps --json 2>/dev/null | python3 -c '
import json, sys
for p in json.load(sys.stdin):
    if p["signature"] == sys.argv[1]:
        print(p["pid"], p["serial"])
        break' "$signature" 2>/dev/null || true
}

# Opens the installed editor without waiting for it, then waits until it is ready, saying what it waits for. It
# is ready when it is idle with its windows up (the layout window, or the switch dialog of a first run). It gives
# up at once when the editor ends (printing the end of the console log) or stops at an alert (printing the
# alert's text), and after VELKORA_EDITOR_WAIT seconds (default 45) when it never gets there.
# Sets VELKORA_EDITOR_PID, VELKORA_EDITOR_SERIAL, VELKORA_EDITOR_STATE (window, dialog or alert: see
# scripts/lib/editor_state.py) and VELKORA_EDITOR_DETAILS (the window's title or the alert's text).
# Status 0 ready, 1 it ended or did not get ready in time, 3 it stopped at an alert.
velkora_open_editor() {
  local tbx="$1/bin/tbx" limit="${VELKORA_EDITOR_WAIT:-45}" mark start state="" windows process
  VELKORA_EDITOR_PID="" VELKORA_EDITOR_SERIAL="" VELKORA_EDITOR_STATE="" VELKORA_EDITOR_DETAILS=""
  mark=$(velkora_console_mark)
  "$tbx" open --async "/Applications/Utilities/Velkora for X.app" || return 1
  echo "-- waiting up to $limit s for Velkora for X to show its window"
  start=$SECONDS
  while :; do
    process=$(velkora_process "$tbx" PCxp)
    if [ -n "$process" ]; then
      read -r VELKORA_EDITOR_PID VELKORA_EDITOR_SERIAL <<<"$process"
      # Idle, or busy (an alert's modal loop may never be idle): either way the window list tells what is up.
      local idle=0
      "$tbx" gui "$VELKORA_EDITOR_PID" --timeout 1 wait-idle >/dev/null 2>&1 && idle=1
      if windows=$("$tbx" gui "$VELKORA_EDITOR_PID" --timeout 2 windows --json 2>/dev/null) &&
         state=$(python3 scripts/lib/editor_state.py <<<"$windows"); then
        VELKORA_EDITOR_STATE=${state%%$'\n'*}
        VELKORA_EDITOR_DETAILS=$(tail -n +2 <<<"$state")
        if [ "$VELKORA_EDITOR_STATE" = alert ]; then
          echo "-- Velkora for X stopped at an alert:"
          sed 's/^/   | /' <<<"$VELKORA_EDITOR_DETAILS"
          return 3
        fi
        if [ $idle -eq 1 ] && [ "$VELKORA_EDITOR_STATE" != none ]; then return 0; fi
      fi
    elif [ -n "$VELKORA_EDITOR_PID" ]; then
      echo "Velkora for X (pid $VELKORA_EDITOR_PID) ended before it was ready" >&2
      velkora_console_since "$mark" >&2
      return 1
    fi
    if [ $((SECONDS - start)) -ge "$limit" ]; then
      if [ -z "$VELKORA_EDITOR_PID" ]; then
        echo "Velkora for X did not start within $limit s (it never entered the world's process table)" >&2
      elif [ -z "$VELKORA_EDITOR_STATE" ]; then
        echo "Velkora for X (pid $VELKORA_EDITOR_PID) did not answer on its control channel within $limit s" >&2
      else
        echo "Velkora for X (pid $VELKORA_EDITOR_PID) did not become idle with a window up within $limit s" \
             "(last seen: $VELKORA_EDITOR_STATE ${VELKORA_EDITOR_DETAILS%%$'\n'*})" >&2
      fi
      velkora_console_since "$mark" >&2
      return 1
    fi
    sleep 0.2
  done
}

# Starts the I/O Registry daemon (or has the running one load the kexts again).
velkora_start_kernel() {
  local tbx="$1/bin/tbx"
  if velkora_bounded 20 "$tbx" kernel status >/dev/null 2>&1; then
    velkora_bounded 30 "$tbx" kernel reload >/dev/null
  else
    velkora_bounded 30 "$tbx" kernel start
  fi
}

# Restarts the registry daemon with the keyboard bridge, so that the host's real keyboards of the model type through
# the driver (the driver must be installed: a keyboard the daemon found without it stays unbridged until replugged),
# and shows the bridge's status with what keeps keyboards from being bridged.
velkora_start_bridge() {
  local tbx="$1/bin/tbx"
  velkora_bounded 30 "$tbx" kernel stop >/dev/null
  velkora_bounded 30 "$tbx" kernel start --bridge
  velkora_bounded 20 "$tbx" usb bridge status
  if ! velkora_bounded 20 "$tbx" usb bridge status --json | grep -q '"grabbed":true'; then
    echo "   no real keyboard is bridged yet: plug it in, or set the machine up first (README, \"A real keyboard\")"
  fi
}

# The world's preferences application, in /Applications as on the Mac (the installed pane opens in it).
velkora_install_system_preferences() {
  local build="$1"
  rm -rf "$TBX_ROOT/Applications/System Preferences.app"
  mkdir -p "$TBX_ROOT/Applications"
  cp -a "$build/dist/System Preferences.app" "$TBX_ROOT/Applications/"
}

# Waits (up to 45 s: a loaded machine starts programs slowly) until the GUI program with the signature answers on
# its control channel and is idle; else says whether it runs at all.
velkora_wait_gui() {
  local tbx="$1" signature="$2"
  for _ in $(seq 450); do
    "$tbx" gui "$signature" wait-idle >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  if "$tbx" ps 2>/dev/null | awk -v s="$signature" '$3 == s { found = 1 } END { exit !found }'; then
    echo "the program '$signature' runs but does not answer on its control channel within 45 s" >&2
  else
    echo "the program '$signature' is not running: it ended or never started (tbx notices may say why)" >&2
  fi
  return 1
}

# Installs the system as a person does: the installation disc inserted, Velkora Installer opened from it with
# its install choice taken, the system's package installer answered (Install, then Close; the administrator
# prompt answered by the world's authorization setting "allow"), then the disc ejected. The windows are real
# (SDL when there is a display, else headless). Fails with a message when a step does not come in time; status 3
# when the installer refuses the world with an alert (its text is printed).
velkora_install_from_disc() {
  local build="$1" tbx="$1/bin/tbx" image mount display=headless outcome=""
  image=$(ls "$build"/dist/Velkora-*.iso 2>/dev/null | head -n 1)
  if [ -z "$image" ]; then echo "no installation disc in $build/dist" >&2; return 1; fi
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${TBX_DISPLAY:-}" != headless ]; then display=sdl; fi
  "$tbx" installer install >/dev/null
  "$tbx" osascript install >/dev/null
  "$tbx" disc list | cut -f1 | while IFS= read -r name; do "$tbx" disc eject "$name" >/dev/null; done
  mount=$("$tbx" disc insert "$image") || return 1
  "$tbx" auth allow >/dev/null || { echo "the world's authorization setting cannot be made" >&2; return 1; }
  TBX_DISPLAY=$display "$tbx" open --async "$mount/Velkora Installer.app"
  velkora_wait_gui "$tbx" PCxi || return 1
  # An installer that refuses this world (a system older than it accepts) shows its alert: say what it says,
  # answer it, and let the caller decide.
  local windows state
  if windows=$(velkora_bounded 10 "$tbx" gui PCxi windows --json 2>/dev/null) &&
     state=$(python3 scripts/lib/editor_state.py <<<"$windows") && [ "${state%%$'\n'*}" = alert ]; then
    echo "-- Velkora Installer stopped at an alert:"
    tail -n +2 <<<"$state" | sed 's/^/   | /'
    "$tbx" gui PCxi key return >/dev/null 2>&1 || true
    "$tbx" disc eject "$(basename "$mount")" >/dev/null
    return 3
  fi
  "$tbx" gui PCxi key return >/dev/null        # install is the initial choice
  velkora_wait_gui "$tbx" tbxi || return 1
  "$tbx" gui tbxi key return >/dev/null        # Install
  for _ in $(seq 600); do
    outcome=$("$tbx" gui tbxi windows --json 2>/dev/null | grep -o 'The installation [^".]*' | head -n 1)
    [ -n "$outcome" ] && break
    sleep 0.1
  done
  "$tbx" gui tbxi key return >/dev/null 2>&1 || true   # Close
  "$tbx" disc eject "$(basename "$mount")" >/dev/null
  case "$outcome" in
    "The installation was successful") echo "installed from $(basename "$image")" ;;
    "") echo "the package installer did not finish within 60 s" >&2; return 1 ;;
    *) echo "$outcome" >&2; return 1 ;;
  esac
}
