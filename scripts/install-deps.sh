#!/usr/bin/env bash
# Installs what building, running and testing Orvel needs, when it is missing: Debian packages
# (one apt-get update first) and the npm packages of the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake ninja-build g++ pkg-config nodejs npm
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libx11-dev
  libxcb1-dev libxcb-present-dev libxcb-res0-dev libxcb-damage0-dev libglib2.0-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libudev-dev
  # the second compiler and its sanitizer runtimes
  clang libclang-rt-14-dev
  # tests: a display, a window manager, a compositor, window and screen tools, a browser, namespaces
  xvfb openbox xcompmgr x11-utils xdotool wmctrl imagemagick chromium iproute2 util-linux procps
  python3 python3-pytest python3-dbusmock dbus-daemon python3-xlib fonts-dejavu-core
  # tests and benchmarks of the frame-rate capture: OpenGL and Vulkan programs on software rendering
  mesa-utils vulkan-tools mesa-vulkan-drivers
  # benchmarks: the reference monitor the application's processor time is set beside, and a
  # load for the frame benchmark's busy-machine runs
  btop stress-ng
)

missing=()
for p in "${packages[@]}"; do
  # node and npm may come from elsewhere than Debian; only their commands matter.
  case $p in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, exactly as the lock file gives them, whenever the lock file changed.
stamp=node_modules/.orvel-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
