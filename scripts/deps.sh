#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by test.sh, run.sh and scripts/screenshots.sh.
plotkit_packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsimpleini-dev
  python3 python3-dbf python3-dbfread libdbd-xbase-perl
  xvfb xdotool openbox at-spi2-core python3-pyatspi dbus x11-xkb-utils xclip
  unrtf imagemagick
)

plotkit_install_deps() {
  local missing=()
  local p
  for p in "${plotkit_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}
