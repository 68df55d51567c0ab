# Bringing up a world from a build folder: the steps scripts/run and scripts/screenshots share. Sourced from the
# repository's top folder. TBX_ROOT names the world; BUILD is the build folder (programs in bin/, bundles in
# dist/).

# Configures BUILD when it never was, and builds the world's programs, the driver, the editor bundle, System
# Preferences and the preference pane.
velkora_build_world() {
  local build="$1"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target tbx ioregd velkora_kext osascript editor_bundle \
    system_preferences_bundle velkora_prefpane >/dev/null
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
  # the world's preferences application and the pane (tbx open /Library/PreferencePanes/Velkora.prefPane)
  rm -rf "$TBX_ROOT/Applications/System Preferences.app" "$TBX_ROOT/Library/PreferencePanes/Velkora.prefPane"
  mkdir -p "$TBX_ROOT/Library/PreferencePanes"
  cp -a "$build/dist/System Preferences.app" "$TBX_ROOT/Applications/"
  cp -a "$build/dist/Velkora.prefPane" "$TBX_ROOT/Library/PreferencePanes/"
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
