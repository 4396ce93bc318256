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

# The environment the suites and the headless tools run in: no display and
# no sound device, software GL drawing on the calling thread (the pictures
# are small and several suites already run side by side), and none of the
# player's own settings or folders.
brakmoor_headless_env() {
  export SDL_VIDEODRIVER=offscreen
  export SDL_AUDIODRIVER=dummy
  export ALSOFT_DRIVERS=null
  export LIBGL_ALWAYS_SOFTWARE=1
  export LP_NUM_THREADS=0
  unset TOVL_OPTIONS TOVL_LOGFILE TOVL_LOGFILE_FLAGS QZ_HOME || true
}

# The sanitizer runtime's options for the programs of build-sanitize/.
# intercept_tls_get_addr=0: the runtime of GCC 12 (and earlier) intercepts
# __tls_get_addr to learn where each dynamic TLS block lies, and takes a block
# whose start falls at one particular offset in its page for one with an old
# glibc's block header in front: it reads garbage from there as an address,
# and the leak checker's thread stopper dies with signal 11 at the exit of a
# test that passed. Where the blocks fall follows what the process allocated
# before them, paths among it, so the test it struck changed with the length
# of the clone's folder. Without the interception the leak checker still
# reaches the blocks: glibc takes them from the heap and points to them from
# the thread's static TLS.
brakmoor_sanitizer_env() {
  export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$BRAKMOOR_ROOT/scripts/lsan.supp:print_suppressions=0"
}
