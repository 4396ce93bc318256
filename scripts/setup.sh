# Shared set-up for scripts/play and scripts/test: installs the Debian packages
# the build needs (only those missing), then configures and builds.
# Sourced, not run: it sets BUILD_DIR and leaves the build ready.

BRAKMOOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

BRAKMOOR_PACKAGES=(
  build-essential cmake pkg-config
  libode-dev libpng-dev zlib1g-dev
  libsdl2-dev libopenal-dev
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  libgtest-dev libbenchmark-dev
  povray
)

brakmoor_missing_packages() {
  local p status
  for p in "${BRAKMOOR_PACKAGES[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)"
    if [ "$status" != "install ok installed" ]; then
      printf '%s\n' "$p"
    fi
  done
}

brakmoor_install() {
  local missing
  missing="$(brakmoor_missing_packages | tr '\n' ' ')"
  missing="${missing% }"
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Brakmoor needs these Debian packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
    return 1
  fi
  echo "Installing: $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $missing
}

# brakmoor_build <build-dir> [extra cmake arguments...]
# BRAKMOOR_TARGETS, when set, names the only targets to build (the game and
# its data for scripts/play); otherwise everything is built.
brakmoor_build() {
  local dir="$1"; shift
  local jobs targets=()
  jobs="$(nproc 2>/dev/null || echo 4)"
  if [ -n "${BRAKMOOR_TARGETS:-}" ]; then
    # shellcheck disable=SC2206
    targets=(--target $BRAKMOOR_TARGETS)
  fi
  cmake -S "$BRAKMOOR_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
}
