# Debian packages the build, the tests and the main job need. Sourced by scripts/test and scripts/run.
VELKORA_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libpugixml-dev libarchive-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev libpng-dev libcrypt-dev libevdev-dev libudev-dev
  fonts-dejavu-core fonts-ipafont-gothic
  python3 python3-fonttools python3-openstep-plist
  imagemagick graphicsmagick netpbm xvfb xauth attr
)

# Installs the packages that are missing (needs root or sudo; nothing happens when all are there).
velkora_install_deps() {
  local missing=()
  for p in "${VELKORA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "(apt waits up to 5 minutes for another package manager to finish)"
  $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends \
    "${missing[@]}"
}
