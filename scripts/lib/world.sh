# Bringing up a world from a build folder: the steps scripts/run and scripts/screenshots share. Sourced from the
# repository's top folder. TBX_ROOT names the world; BUILD is the build folder (programs in bin/, bundles in
# dist/).

# Configures BUILD when it never was, and builds the world's programs, the driver and the editor bundle.
velkora_build_world() {
  local build="$1"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target tbx ioregd velkora_kext osascript editor_bundle installer \
    disc_image >/dev/null
}

# Installs the keyboard driver Velkora.kext as the installer would, then starts the I/O Registry daemon (or has
# the running one load the driver again).
velkora_install_driver() {
  local build="$1" tbx="$1/bin/tbx"
  rm -rf "$TBX_ROOT/System/Library/Extensions/Velkora.kext"
  cp -a "$build/dist/Velkora.kext" "$TBX_ROOT/System/Library/Extensions/"
  if "$tbx" kernel status >/dev/null 2>&1; then "$tbx" kernel reload; else "$tbx" kernel start; fi
}

# Plugs in one simulated keyboard of the model (PRODUCT 0x65 US, 0x68 JIS) and prints its device id.
velkora_plug_keyboard() {
  local build="$1" product="$2"
  "$build/bin/tbx" usb plug --vendor 0x7A5C --product "$product" --serial "VK-0001"
}

# The stand-in AppleScript tool (the agent registers its login item through it) and the editor in
# /Applications/Utilities.
velkora_install_editor() {
  local build="$1" tbx="$1/bin/tbx"
  "$tbx" osascript install >/dev/null
  mkdir -p "$TBX_ROOT/Applications/Utilities"
  rm -rf "$TBX_ROOT/Applications/Utilities/Velkora for X.app"
  cp -a "$build/dist/Velkora for X.app" "$TBX_ROOT/Applications/Utilities/"
}

# Opens the installed editor without waiting for it and waits (up to 10 s) until it answers on its control
# channel; fails when it never does.
velkora_open_editor() {
  local tbx="$1/bin/tbx"
  "$tbx" open --async "/Applications/Utilities/Velkora for X.app"
  for _ in $(seq 100); do
    "$tbx" gui PCxp wait-idle >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Velkora for X does not answer on its control channel" >&2
  return 1
}

# Starts the I/O Registry daemon (or has the running one load the kexts again).
velkora_start_kernel() {
  local tbx="$1/bin/tbx"
  if "$tbx" kernel status >/dev/null 2>&1; then "$tbx" kernel reload >/dev/null; else "$tbx" kernel start; fi
}

# Waits (up to 20 s) until the GUI program with the signature answers on its control channel and is idle.
velkora_wait_gui() {
  local tbx="$1" signature="$2"
  for _ in $(seq 200); do
    "$tbx" gui "$signature" wait-idle >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the program '$signature' does not answer on its control channel" >&2
  return 1
}

# Installs the system as a person does: the installation disc inserted, Velkora Installer opened from it with
# its install choice taken, the system's package installer answered (Install, then Close; the administrator
# prompt answered by the world's authorization setting "allow"), then the disc ejected. The windows are real
# (SDL when there is a display, else headless). Fails with a message when a step does not come in time.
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
